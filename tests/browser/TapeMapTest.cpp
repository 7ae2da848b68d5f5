// The map of the tape (-m) opened in a real browser. A recording with a dropout in one block
// and a phase flip in a gap (set with -w, as the map itself suggests) is converted once; its map
// is opened in headless Chromium with a small check script added at its end, which reads what
// the page drew, clicks the defective block as a user would, and writes what it found into the
// document that Chromium hands back. Skipped only when Chromium cannot start here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/HeadlessChromium.h"
#include "tests/support/ManifestReader.h"
#include "tests/support/TempDir.h"

namespace {

const std::filesystem::path kMapTapeDir = std::filesystem::path(KASPREL_TEST_DATA_DIR) / "map";
constexpr const char* kInputName = "MAPTAPE.CSW";
constexpr const char* kMapName = "MAPTAPE.html";

// Page errors and console errors are kept from the first moment: this goes right after <head>.
constexpr const char* kErrorCatcher = R"(<script>
window.mapErrors = [];
window.addEventListener("error", function (e) { window.mapErrors.push(String(e.message)); });
(function () {
  const original = console.error;
  console.error = function () {
    window.mapErrors.push(Array.prototype.join.call(arguments, " "));
    original.apply(console, arguments);
  };
})();
</script>)";

// What the page drew, then a click on the first defective block; goes right before </body>.
constexpr const char* kCheckScript = R"(<script>
(function () {
  const found = { errors: window.mapErrors, blocks: [], phaseChanges: [], plots: [] };
  document.querySelectorAll("#lane-blocks rect.block").forEach(function (r) {
    found.blocks.push({ index: Number(r.getAttribute("data-index")),
                        state: r.getAttribute("data-state"),
                        name: r.getAttribute("data-name"),
                        number: r.getAttribute("data-number"),
                        width: Number(r.getAttribute("width")) });
  });
  document.querySelectorAll("#lane-marks line.phase-change").forEach(function (l) {
    found.phaseChanges.push(l.querySelector("title").textContent);
  });
  document.querySelectorAll("#plots .plot").forEach(function (p) {
    found.plots.push({ event: p.getAttribute("data-event"),
                       dots: (p.querySelector("path.dots").getAttribute("d").match(/M/g) || []).length,
                       text: p.textContent });
  });
  const before = document.getElementById("details").textContent;
  const bad = document.querySelector("#lane-blocks rect.block[data-state=defective]");
  if (bad) bad.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  found.detailsBefore = before;
  found.details = document.getElementById("details").textContent;
  found.selected = document.querySelectorAll("#lane-blocks rect.block.selected").length;
  const out = document.createElement("pre");
  out.id = "map-check";
  out.textContent = JSON.stringify(found);
  document.body.appendChild(out);
})();
</script>)";

struct Converted {
  EndToEnd::ConverterRun run;
  TestSupport::JsonValue manifest;
};

// One conversion for every test here: the manifest's own -w for the flip, and -m.
const Converted& MapTape() {
  static const std::unique_ptr<Converted> converted = [] {
    auto made = std::make_unique<Converted>();
    made->manifest = TestSupport::ReadJsonFile(kMapTapeDir / "map_tape.csw.manifest.json");
    std::vector<std::string> options = {"-m"};
    for (const TestSupport::JsonValue& word :
         made->manifest["converter_options"]["standard"].AsArray()) {
      options.push_back(word.AsString());
    }
    const std::vector<std::uint8_t> recording =
        TestSupport::ReadFileBytes(kMapTapeDir / "map_tape.csw");
    made->run = EndToEnd::RunConverter(EndToEnd::Edition::kStandard, recording, kInputName, options,
                                       {kMapName});
    return made;
  }();
  return *converted;
}

std::string Instrumented(std::string page) {
  page.insert(page.find("<head>") + std::string("<head>").size(), kErrorCatcher);
  page.insert(page.rfind("</body>"), kCheckScript);
  return page;
}

// The file name and block number in a BBC block's header: the sync byte, the name up to its
// zero byte, load and execution addresses, then the block number (low byte first).
struct HeaderName {
  std::string name;
  int number = -1;
};
HeaderName ReadBBCHeader(const std::vector<std::uint8_t>& block) {
  HeaderName header;
  constexpr std::size_t kAddressBytes = 8;
  std::size_t at = 1;
  while (at < block.size() && block[at] != 0) header.name += static_cast<char>(block[at++]);
  const std::size_t number = at + 1 + kAddressBytes;
  if (number + 1 < block.size()) header.number = block[number] | (block[number + 1] << 8);
  return header;
}

class TapeMapInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!browser_.Problem().empty()) GTEST_SKIP() << browser_.Problem();
    const Converted& tape = MapTape();
    ASSERT_EQ(tape.run.files.size(), 1u);
    ASSERT_NE(tape.run.files.front().find("<head>"), std::string::npos)
        << "no map written; standard error: " << tape.run.process.standardError;
    page_ = folder_.WriteText("map.html", Instrumented(tape.run.files.front()));
  }

  /// What the check script found, read from the document after the page ran. The page is
  /// opened once for all the tests that read it.
  TestSupport::JsonValue PageFindings() {
    static std::optional<TestSupport::RunResult> dumped;
    if (!dumped) dumped = browser_.DumpDom(page_);
    const TestSupport::RunResult& run = *dumped;
    const std::string problem = TestSupport::HeadlessChromium::StartProblem(run);
    if (!problem.empty()) {
      skipped_ = problem;
      return {};
    }
    const std::optional<std::string> text =
        TestSupport::ElementText(run.standardOutput, "map-check");
    if (!text) {
      ADD_FAILURE() << "the check script wrote nothing: the page's script stopped early?\n"
                    << run.standardOutput.substr(0, 2000);
      return {};
    }
    return TestSupport::ParseJson(*text);
  }

  TestSupport::HeadlessChromium browser_;
  TestSupport::TempDir folder_;
  std::filesystem::path page_;
  std::string skipped_;
};

TEST_F(TapeMapInBrowser, DrawsTheBlocksOfTheUefWithTheirStatesWithoutAnError) {
  const TestSupport::JsonValue found = PageFindings();
  if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  ASSERT_FALSE(found.IsNull());
  for (const TestSupport::JsonValue& error : found["errors"].AsArray()) {
    ADD_FAILURE() << "page error: " << error.AsString();
  }

  // One drawn block per data chunk of the UEF, in the same order. The good ones are the
  // manifest's undamaged blocks, with the names and numbers of their headers in the UEF; the
  // defective ones are what the dropout left of its block, the first named after it.
  const Converted& tape = MapTape();
  const auto chunks = TestSupport::ChunksWithId(tape.run.uef, TestSupport::kUefImplicitDataChunk);
  const std::vector<TestSupport::JsonValue>& blocks = found["blocks"].AsArray();
  ASSERT_EQ(blocks.size(), chunks.size()) << EndToEnd::ChunkSummary(tape.run.uef);
  std::vector<std::string> wholeBlocks;
  std::string damaged;
  for (const TestSupport::ManifestBlock& block : TestSupport::ManifestBlocks(tape.manifest)) {
    if (block.kind != "bbc") continue;
    const std::string label = block.file + "/" + std::to_string(block.blockNumber.value_or(-1));
    if (block.damaged) {
      damaged = label;
    } else {
      wholeBlocks.push_back(label);
    }
  }
  ASSERT_FALSE(damaged.empty());
  std::vector<std::string> goodDrawn;
  std::vector<std::string> defectiveDrawn;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    EXPECT_EQ(blocks[i]["index"].AsInt(), static_cast<int>(i));
    EXPECT_GT(blocks[i]["width"].AsNumber(), 0.0);
    const std::string label = blocks[i]["name"].AsString() + "/" + blocks[i]["number"].AsString();
    const std::string state = blocks[i]["state"].AsString();
    if (state == "defective") {
      defectiveDrawn.push_back(label);
      continue;
    }
    EXPECT_EQ(state, "good");
    goodDrawn.push_back(label);
    const HeaderName header = ReadBBCHeader(chunks[i]->payload);
    EXPECT_EQ(label, header.name + "/" + std::to_string(header.number));
  }
  EXPECT_EQ(goodDrawn, wholeBlocks);
  ASSERT_FALSE(defectiveDrawn.empty());
  EXPECT_EQ(defectiveDrawn.front(), damaged);
}

TEST_F(TapeMapInBrowser, MarksThePhaseChangeAndPlotsThePulsesAroundItAndTheBadBlock) {
  const TestSupport::JsonValue found = PageFindings();
  if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  ASSERT_FALSE(found.IsNull());
  const Converted& tape = MapTape();
  const std::string flipSample =
      std::to_string(tape.manifest["phase"]["changes"].AsArray()[0].AsArray()[0].AsInt());

  const std::vector<TestSupport::JsonValue>& changes = found["phaseChanges"].AsArray();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_NE(changes[0].AsString().find("from sample " + flipSample), std::string::npos)
      << changes[0].AsString();

  bool blockPlot = false;
  bool phasePlot = false;
  bool phaseHint = false;
  for (const TestSupport::JsonValue& plot : found["plots"].AsArray()) {
    const std::string text = plot["text"].AsString();
    // Hundreds of half waves around each event, thinned to at most the kept points.
    EXPECT_GT(plot["dots"].AsInt(), 200) << text;
    if (plot["event"].AsString() == "block") blockPlot = true;
    // After the dropout's gap no good block was read: the way out of a flipped phase there.
    if (text.find("if the phase flipped in the gap before it, type -w ") != std::string::npos) {
      phaseHint = true;
    }
    if (plot["event"].AsString() == "phase") {
      phasePlot = true;
      EXPECT_NE(text.find("-w " + flipSample + " 180"), std::string::npos) << text;
    }
  }
  EXPECT_TRUE(blockPlot);
  EXPECT_TRUE(phasePlot);
  EXPECT_TRUE(phaseHint);
}

TEST_F(TapeMapInBrowser, ClickingABlockShowsItsDetails) {
  const TestSupport::JsonValue found = PageFindings();
  if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  ASSERT_FALSE(found.IsNull());
  const std::string before = found["detailsBefore"].AsString();
  const std::string details = found["details"].AsString();
  EXPECT_EQ(before.find("HOLEY"), std::string::npos) << before;
  EXPECT_NE(details.find("HOLEY block 1 - defective"), std::string::npos) << details;
  for (const char* row : {"load address", "execution address", "data length", "check (CRC)",
                          "start sample", "end sample", "The LOG about it:"}) {
    EXPECT_NE(details.find(row), std::string::npos) << row << " in " << details;
  }
  EXPECT_EQ(found["selected"].AsInt(), 1);
}

TEST_F(TapeMapInBrowser, NeedsNothingFromOutsideItsOwnFile) {
  const std::string& page = MapTape().run.files.front();
  for (const char* outside : {" src=", "<link", "@import", "url(", "https://", "fetch("}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
}

TEST_F(TapeMapInBrowser, ScreenshotShowsTheTape) {
  const std::filesystem::path png = folder_.File("map.png");
  const TestSupport::RunResult run = browser_.Screenshot(page_, png, 1280, 900);
  const std::string problem = TestSupport::HeadlessChromium::StartProblem(run);
  if (!problem.empty()) GTEST_SKIP() << problem;
  ASSERT_TRUE(std::filesystem::exists(png)) << run.standardError;
  const std::vector<std::uint8_t> bytes = TestSupport::ReadFileBytes(png);
  const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G'};
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), bytes.begin()));
  // The IHDR chunk's width and height, big-endian.
  const auto be32 = [&bytes](std::size_t at) {
    return (static_cast<std::uint32_t>(bytes[at]) << 24) | (bytes[at + 1] << 16) |
           (bytes[at + 2] << 8) | bytes[at + 3];
  };
  EXPECT_EQ(be32(16), 1280u);
  EXPECT_EQ(be32(20), 900u);
}

}  // namespace
