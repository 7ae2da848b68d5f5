// Both editions run as a user runs them: the help, option errors on standard error with a
// non-zero exit status, and the creator's signature stored in the per-user settings folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/LauncherRun.h"
#include "tests/support/TempDir.h"

namespace {

using TestSupport::Edition;

// kNone demands that standard output holds nothing but the row's later text. The other two choose
// which edition's opening and closing text HelpOf returns.
enum class Help { kNone, kStandard, kPellino };

// One launch and all that a user can observe of it: both output streams, the exit status and the
// stored signature. The checks compare exact text, so a reworded message needs its row changed
// too.
struct CommandLineRow {
  const char* name;
  Edition edition;
  std::vector<std::string> arguments;
  /// Standard output: the help text if it is shown, then this text.
  Help help;
  // Matched as the tail of standard output; an empty string leaves the whole output to be judged
  // as help.
  const char* outputAfterHelp;
  // Compared with the whole of standard error, so an empty string demands that nothing was printed
  // there.
  const char* expectedError;
  int expectedExit;
  // No value, written {} in the rows, means that the signature file could not be opened. That
  // differs from an empty string, which is a file with no bytes.
  std::optional<std::string> storedSignature;
};

// GoogleTest finds this overload by argument type and uses it to show the row by name in its
// messages.
void PrintTo(const CommandLineRow& row, std::ostream* out) {
  *out << row.name;
}

// Only the two ends of the help are pinned, so the text between them can change without breaking a
// row.
struct HelpEnds {
  std::string begin;
  std::string end;
};

// Every value except kStandard gets the Pellino text, even kNone, so the caller must deal with
// kNone first.
HelpEnds HelpOf(Help help) {
  if (help == Help::kStandard) {
    return {
        "Kasprel V2.3.\n\n[-i <input file name>] [-w <|sample number| |phase shift degrees|>] "
        "[-o <output file name>]\n",
        "\n\nCSW sound files are supported.\n"
        "Audio files are supported: WAV, W64, RF64, AIFF, CAF, FLAC, Ogg Vorbis, Opus, MP3.\n"};
  }
  return {
      "Kasprel Pellino V2.3.\n\n[-i <input file name>] [-p] [-o <output file name>] [-h] "
      "[-b] [-c] [-g <signature>]\n",
      "\nAudio files are supported: WAV, W64, RF64, AIFF, CAF, FLAC, Ogg Vorbis, Opus, MP3.\n"};
}

// Binary mode keeps the stored bytes as they are. An empty file adds nothing to the stream and
// yields "", not nullopt, and the clearing test depends on that difference.
std::optional<std::string> ReadSignature(const std::filesystem::path& configFolder) {
  std::ifstream file(configFolder / "Kasprel" / "Signature", std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

/// The per-user settings folder in a temporary folder.
TestSupport::RunOptions ConfigIn(const TestSupport::TempDir& config) {
  TestSupport::RunOptions options;
  options.environment = {TestSupport::SettingsIn(config.Path())};
  return options;
}

class CommandLine : public ::testing::TestWithParam<CommandLineRow> {};

TEST_P(CommandLine, BehavesAsAUserSeesIt) {
  const CommandLineRow& row = GetParam();
  // Held in a local until the end of the test, because its settings folder is read in the last
  // check.
  const TestSupport::LauncherRun run(row.edition, row.arguments);
  const TestSupport::RunResult& result = run.Process();

  const std::string& output = result.standardOutput;
  const std::string after = row.outputAfterHelp;
  // This must stop the test: with a shorter output the unsigned subtraction below would wrap round
  // and substr would throw.
  ASSERT_GE(output.size(), after.size()) << output;
  EXPECT_EQ(output.substr(output.size() - after.size()), after);
  // What remains once the tail is removed. For the row that stores a signature and has no input,
  // the output is the one "changed" line, so this is empty.
  const std::string help = output.substr(0, output.size() - after.size());
  if (row.help == Help::kNone) {
    EXPECT_EQ(help, "");
  } else {
    const HelpEnds ends = HelpOf(row.help);
    // No size check is needed here: substr from 0 clips a short text, which then simply compares
    // unequal. The closing text is found by subtraction and does need one.
    EXPECT_EQ(help.substr(0, ends.begin.size()), ends.begin);
    ASSERT_GE(help.size(), ends.end.size());
    EXPECT_EQ(help.substr(help.size() - ends.end.size()), ends.end);
  }
  EXPECT_EQ(result.standardError, row.expectedError);
  EXPECT_EQ(result.exitCode, row.expectedExit);
  EXPECT_EQ(ReadSignature(run.Settings().Path()), row.storedSignature);
}

// Exit status 2: an error ended the run.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, CommandLine,
    ::testing::Values(
        CommandLineRow{
            "NoArgumentsShowHelp", Edition::kStandard, {}, Help::kStandard, "", "", 0, {}},
        CommandLineRow{
            "PellinoNoArgumentsShowHelp", Edition::kPellino, {}, Help::kPellino, "", "", 0, {}},
        CommandLineRow{"HelpThenUnusedLetter",
                       Edition::kStandard,
                       {"-h", "-x"},
                       Help::kStandard,
                       "",
                       "UNUSED COMMAND LETTER.\nAt fault: \"-x\". See Kasprel --help.\n",
                       2,
                       {}},
        CommandLineRow{"InputNameTooShort",
                       Edition::kStandard,
                       {"-i", ".CSW"},
                       Help::kNone,
                       "",
                       "INPUT FILE NAME AND EXTENTION NOT GREATER THAN 4 CHARACTERS.\n"
                       "At fault: \".CSW\". See Kasprel --help.\n",
                       2,
                       {}},
        CommandLineRow{"PellinoRateInHexadecimal",
                       Edition::kPellino,
                       {"-f", "0x5622"},
                       Help::kNone,
                       "",
                       "-F SWITCH ERROR.\nAt fault: \"-f 0x5622\". See KasprelPe --help.\n",
                       2,
                       {}},
        CommandLineRow{"SignatureStoredThenNoInput",
                       Edition::kStandard,
                       {"-g", "My", "Name"},
                       Help::kNone,
                       "Creators signature changed.\n",
                       "NO INPUT FILE NAME SPECIFIED.\nSee Kasprel --help.\n",
                       2,
                       "My Name"},
        CommandLineRow{"SignatureStoredWithHelp",
                       Edition::kStandard,
                       {"-g", "My", "Name", "-h"},
                       Help::kStandard,
                       "Creators signature changed.\n",
                       "",
                       0,
                       "My Name"}),
    [](const ::testing::TestParamInfo<CommandLineRow>& row) { return row.param.name; });

// Both editions share the store: what one stores, the other replaces; a final bare -g clears.
TEST(EndToEnd, SignatureSharedByBothEditionsAndClearedByBareSwitch) {
  TestSupport::TempDir config;
  const TestSupport::RunOptions environment = ConfigIn(config);
  // The -h lets a launch without an input end with status 0; the table shows that -g alone goes on
  // to fail for want of an input name.
  TestSupport::StartLinuxLauncher(Edition::kStandard, {"-g", "First", "-h"}, environment);
  // Here the value is attached to the switch, where the first launch passes it as a separate
  // argument.
  TestSupport::StartLinuxLauncher(Edition::kPellino, {"-gSecond", "-h"}, environment);
  EXPECT_EQ(ReadSignature(config.Path()), "Second");
  const TestSupport::RunResult cleared =
      TestSupport::StartLinuxLauncher(Edition::kStandard, {"-h", "-g"}, environment);
  EXPECT_EQ(cleared.exitCode, 0);
  // The file must still exist with no bytes in it; a removed file would give nullopt and fail.
  EXPECT_EQ(ReadSignature(config.Path()), "");
}

}  // namespace
