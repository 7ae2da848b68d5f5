// The index page of a batch (-j with several inputs) opened in a real browser: a shelf of three
// recordings in two folders, one with a space in its name, is converted with its maps; the
// index is opened in headless Chromium with a check script added at its end, which reads the
// rows and the links as the browser resolved them. Every map link must lead to that tape's map,
// which Chromium then opens in turn. Skipped only when Chromium cannot start here.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/HeadlessChromium.h"
#include "tests/support/LauncherRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kTapesynthDir = fs::path(KASPREL_TEST_DATA_DIR) / "tapesynth";

// What the page shows and where its links lead, as the browser resolved them.
constexpr const char* kCheckScript = R"(<script>
(function () {
  const found = [];
  document.querySelectorAll("#tapes tbody tr").forEach(function (row) {
    const links = {};
    row.querySelectorAll("a").forEach(function (a) { links[a.className] = a.href; });
    found.push({ tape: row.querySelector(".tape").textContent,
                 status: row.getAttribute("data-status"), links: links });
  });
  const out = document.createElement("pre");
  out.id = "index-check";
  out.textContent = JSON.stringify({ status: document.getElementById("collection-status")
                                                 .textContent, tapes: found });
  document.body.appendChild(out);
})();
</script>)";

/// A file URL turned back into a path: "file://" off, percent escapes decoded.
fs::path PathOfFileUrl(const std::string& url) {
  std::string path;
  for (std::size_t i = std::string("file://").size(); i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += url[i];
    }
  }
  return path;
}

TEST(CollectionIndex, ListsTheTapesAndItsLinksOpenEachMap) {
  const TestSupport::HeadlessChromium browser;
  if (!browser.Problem().empty()) GTEST_SKIP() << browser.Problem();
  const TestSupport::TempDir folder;
  const std::map<std::string, std::string> shelf = {
      {"shelf/side a/my tape.csw", "bbc_clean/bbc_clean.csw"},
      {"shelf/side a/dropout.csw", "dropout/dropout.csw"},
      {"shelf/side b/atom.csw", "atom/atom.csw"}};
  for (const auto& [name, recording] : shelf) {
    fs::create_directories((folder.Path() / name).parent_path());
    fs::copy_file(kTapesynthDir / recording, folder.Path() / name);
  }
  TestSupport::RunOptions options;
  options.workingDirectory = folder.Path();
  options.environment = {TestSupport::SettingsIn(folder.Path() / "settings")};
  const TestSupport::RunResult run =
      TestSupport::RunProgram(TestSupport::LauncherPath(TestSupport::Edition::kStandard),
                              {"shelf", "--recursive", "-j", "-m", "--out-dir", "out"}, options);
  ASSERT_EQ(run.exitCode, 5) << run.standardError;

  std::string page = folder.ReadText("out/index.html");
  const std::size_t bodyEnd = page.rfind("</body>");
  ASSERT_NE(bodyEnd, std::string::npos);
  page.insert(bodyEnd, kCheckScript);
  // Beside the index, so that its links resolve as the index's own do.
  const TestSupport::RunResult dumped = browser.DumpDom(folder.WriteText("out/check.html", page));
  const std::string problem = TestSupport::HeadlessChromium::StartProblem(dumped);
  if (!problem.empty()) GTEST_SKIP() << problem;
  const std::optional<std::string> text =
      TestSupport::ElementText(dumped.standardOutput, "index-check");
  ASSERT_TRUE(text.has_value()) << dumped.standardOutput;
  const Json found = Json::parse(*text);
  EXPECT_EQ(found["status"], "Collection status 5 (damage found).");

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"shelf/side a/dropout.csw", "5"},
      {"shelf/side a/my tape.csw", "0"},
      {"shelf/side b/atom.csw", "0"}};
  ASSERT_EQ(found["tapes"].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Json& tape = found["tapes"][i];
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(tape["tape"], expected[i].first);
    EXPECT_EQ(tape["status"], expected[i].second);
    for (const char* link : {"map", "report", "log", "uef"}) {
      ASSERT_TRUE(tape["links"].contains(link)) << link;
      const fs::path target = PathOfFileUrl(tape["links"][link]);
      const std::string stem = fs::path(expected[i].first).stem().string();
      EXPECT_EQ(target.parent_path().filename(),
                fs::path(expected[i].first).parent_path().filename());
      EXPECT_EQ(target.stem().string().substr(0, stem.size()), stem);
      EXPECT_TRUE(fs::is_regular_file(target)) << target;
    }
    // The map the link leads to opens, and it is this tape's.
    const TestSupport::RunResult map = browser.DumpDom(PathOfFileUrl(tape["links"]["map"]));
    EXPECT_NE(map.standardOutput.find("lane-blocks"), std::string::npos);
    EXPECT_NE(map.standardOutput.find(fs::path(expected[i].first).filename().string()),
              std::string::npos);
  }
}

}  // namespace
