// The manual pages of both launchers (docs/Kasprel.1, docs/KasprelPe.1): groff formats them
// without a single warning, and each page has an entry for exactly the options that its
// edition's help text lists, taken from the help that the launcher really prints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/LauncherRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct ManPageRow {
  const char* name;
  TestSupport::Edition edition;
  const char* page;
};

void PrintTo(const ManPageRow& row, std::ostream* out) {
  *out << row.name;
}

fs::path DocsFolder() {
  // The test data folder is tests/data of the source tree.
  return fs::path(KASPREL_TEST_DATA_DIR).parent_path().parent_path() / "docs";
}

/// groff from the search path, or an empty path.
fs::path FindGroff() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / "groff";
    std::error_code ignored;
    if (fs::is_regular_file(candidate, ignored)) return candidate;
  }
  return {};
}

/// The letters of the lines "-x ..." of a help text.
std::set<char> HelpLetters(const std::string& help) {
  static const std::regex optionLine("^-([a-z]) ");
  std::set<char> letters;
  for (const std::string& line : TestSupport::Lines(help)) {
    std::smatch match;
    if (std::regex_search(line, match, optionLine)) letters.insert(match[1].str()[0]);
  }
  return letters;
}

/// The letters that a page gives an entry of its own: a tagged paragraph (".TP") whose tag is
/// ".B \-x" or ".BI \-x ...".
std::set<char> EntryLetters(const fs::path& page) {
  static const std::regex entryTag(R"(^\.BI? \\-([a-z])( |$))");
  std::ifstream file(page);
  std::set<char> letters;
  std::string previous;
  for (std::string line; std::getline(file, line); previous = line) {
    std::smatch match;
    if (previous == ".TP" && std::regex_search(line, match, entryTag)) {
      letters.insert(match[1].str()[0]);
    }
  }
  return letters;
}

class ManPage : public ::testing::TestWithParam<ManPageRow> {};

TEST_P(ManPage, FormatsWithoutWarnings) {
  const fs::path groff = FindGroff();
  ASSERT_FALSE(groff.empty()) << "groff is not installed (Debian package groff-base)";
  const TestSupport::RunResult result = TestSupport::RunProgram(
      groff, {"-ww", "-z", "-man", (DocsFolder() / GetParam().page).string()});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError, "");
}

TEST_P(ManPage, HasAnEntryForEveryOptionOfTheHelp) {
  const TestSupport::LauncherRun run(GetParam().edition, {"-h"});
  const TestSupport::RunResult& help = run.Process();
  ASSERT_EQ(help.exitCode, 0);
  const std::set<char> helpLetters = HelpLetters(help.standardOutput);
  // Both editions list the input, output, help, beep, compression, signature and calibration.
  for (const char letter : {'i', 'o', 'h', 'b', 'c', 'g', 's'}) {
    EXPECT_TRUE(helpLetters.contains(letter)) << letter;
  }
  EXPECT_EQ(EntryLetters(DocsFolder() / GetParam().page), helpLetters);
}

INSTANTIATE_TEST_SUITE_P(
    Docs, ManPage,
    ::testing::Values(ManPageRow{"Standard", TestSupport::Edition::kStandard, "Kasprel.1"},
                      ManPageRow{"Pellino", TestSupport::Edition::kPellino, "KasprelPe.1"}),
    [](const ::testing::TestParamInfo<ManPageRow>& row) { return std::string(row.param.name); });

}  // namespace
