// The manual pages of both launchers (docs/Kasprel.1, docs/KasprelPe.1): groff formats them
// without a single warning, and each page has an entry for exactly the options that its
// edition's help text lists, taken from the help that the launcher really prints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

/// Runs of white space as one space, none at the ends.
std::string Squeezed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\t' || c == '\n';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out.push_back(space ? ' ' : c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

/// Each option line of a help text ("-x ..." and the lines indented under it), its letter and
/// its text after the letter.
std::map<char, std::string> HelpEntries(const std::string& help) {
  static const std::regex optionLine("^-([a-z]) (.*)$");
  std::map<char, std::string> entries;
  char letter = 0;
  for (const std::string& line : TestSupport::Lines(help)) {
    std::smatch match;
    if (std::regex_match(line, match, optionLine)) {
      letter = match[1].str()[0];
      entries[letter] = match[2].str();
    } else if (letter != 0 && line.starts_with("   ")) {
      entries[letter] += " " + line;
    } else {
      letter = 0;
    }
  }
  for (auto& [key, text] : entries) text = Squeezed(text);
  return entries;
}

/// The words of a macro line's arguments, quoted ones whole.
std::vector<std::string> MacroArguments(const std::string& rest) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < rest.size()) {
    if (rest[at] == ' ') {
      ++at;
    } else if (rest[at] == '"') {
      const std::size_t end = rest.find('"', at + 1);
      words.push_back(rest.substr(at + 1, end == std::string::npos ? end : end - at - 1));
      at = end == std::string::npos ? rest.size() : end + 1;
    } else {
      const std::size_t end = rest.find(' ', at);
      words.push_back(rest.substr(at, end == std::string::npos ? end : end - at));
      at = end == std::string::npos ? rest.size() : end;
    }
  }
  return words;
}

/// The text a reader sees of one line of a page: font macros give their words (the two-font
/// ones without spaces between them), escapes the characters they stand for.
std::string Readable(const std::string& line) {
  std::string text = line;
  if (line.starts_with(".")) {
    const std::size_t space = line.find(' ');
    const std::string macro = line.substr(1, space == std::string::npos ? space : space - 1);
    const std::vector<std::string> words =
        MacroArguments(space == std::string::npos ? "" : line.substr(space + 1));
    const bool alternating = macro.size() == 2;
    text.clear();
    for (const std::string& word : words) text += (text.empty() || alternating ? "" : " ") + word;
  }
  static const std::vector<std::pair<std::string, std::string>> escapes = {
      {"\\-", "-"}, {"\\(lq", "\""}, {"\\(rq", "\""}, {"\\(em", "-"}, {"\\&", ""},
      {"\\fB", ""}, {"\\fI", ""},    {"\\fP", ""},    {"\\fR", ""},   {"\\e", "\\"}};
  for (const auto& [escape, character] : escapes) {
    for (std::size_t at = text.find(escape); at != std::string::npos;
         at = text.find(escape, at + character.size())) {
      text.replace(at, escape.size(), character);
    }
  }
  return text;
}

/// The text of each option's entry, from the line after its tag to the next paragraph.
std::map<char, std::string> EntryTexts(const fs::path& page) {
  static const std::regex entryTag(R"(^\.BI? \\-([a-z])( |$))");
  std::ifstream file(page);
  std::map<char, std::string> entries;
  char letter = 0;
  std::string previous;
  for (std::string line; std::getline(file, line); previous = line) {
    std::smatch match;
    if (previous == ".TP" && std::regex_search(line, match, entryTag)) {
      letter = match[1].str()[0];
      entries[letter].clear();
      continue;
    }
    if (line.starts_with(".TP") || line.starts_with(".PP") || line.starts_with(".SH") ||
        line.starts_with(".IP")) {
      letter = 0;
    }
    if (letter != 0) entries[letter] += " " + Readable(line);
  }
  for (auto& [key, text] : entries) text = Squeezed(text);
  return entries;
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

// What the help says of an option, the manual page says too, word for word, in that option's
// entry: the two cannot drift apart, and a help line that promises what the program does not do
// is caught where the page explains what it does.
TEST_P(ManPage, SaysWhatTheHelpSaysOfEachOption) {
  const TestSupport::LauncherRun run(GetParam().edition, {"-h"});
  ASSERT_EQ(run.Process().exitCode, 0);
  const std::map<char, std::string> help = HelpEntries(run.Process().standardOutput);
  const std::map<char, std::string> entries = EntryTexts(DocsFolder() / GetParam().page);
  ASSERT_FALSE(help.empty());
  for (const auto& [letter, text] : help) {
    const auto entry = entries.find(letter);
    ASSERT_NE(entry, entries.end()) << "no entry for -" << letter;
    EXPECT_NE(entry->second.find(text), std::string::npos)
        << "-" << letter << " help: \"" << text << "\"\n  entry: \"" << entry->second << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Docs, ManPage,
    ::testing::Values(ManPageRow{"Standard", TestSupport::Edition::kStandard, "Kasprel.1"},
                      ManPageRow{"Pellino", TestSupport::Edition::kPellino, "KasprelPe.1"}),
    [](const ::testing::TestParamInfo<ManPageRow>& row) { return std::string(row.param.name); });

}  // namespace
