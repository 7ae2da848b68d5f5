// The Windows side of the platform layer under wine, on a machine without a desktop or a sound
// card: the launcher's refusals, the creator's signature in the registry, messages and help on
// the console instead of windows nobody could close, the missing wave input, and the input
// file lookup with backslashes and the letter case of Windows names.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"
#include "tests/wine/WineRun.h"

namespace {

namespace fs = std::filesystem;

const fs::path kExample = WineRun::ExampleRecording();

// ---------------------------------------------------------------------------------------------
// The launcher against the stand-in engines of the Windows build.

struct LauncherRow {
  const char* name;
  const char* engineCase;
  std::vector<std::string> arguments;
  std::string expectedOutput;
  int expectedExit;
};

void PrintTo(const LauncherRow& row, std::ostream* out) {
  *out << row.name;
}

class WindowsLauncher : public ::testing::TestWithParam<LauncherRow> {};

TEST_P(WindowsLauncher, LoadsChecksAndServesTheEngine) {
  const LauncherRow& row = GetParam();
  const TestSupport::RunResult result =
      WineRun::Run(WineRun::WindowsProgram("tests/startup/engines/" + std::string(row.engineCase) +
                                           "/Kasprel.exe"),
                   row.arguments);
  EXPECT_EQ(result.standardOutput, row.expectedOutput);
  EXPECT_EQ(result.exitCode, row.expectedExit);
}

const std::string k255(255, 'a');

INSTANTIATE_TEST_SUITE_P(
    Launcher, WindowsLauncher,
    ::testing::Values(
        LauncherRow{"NoEngine", "absent", {}, "Cannot load KasprelDLL.dll.", 1},
        LauncherRow{"NotALibrary", "garbage", {}, "Cannot load KasprelDLL.dll.", 1},
        LauncherRow{"MissingRunRefused",
                    "norun",
                    {},
                    "Could not find the required functions in KasprelDLL.dll.",
                    1},
        LauncherRow{"Version24Refused",
                    "version24",
                    {},
                    "[major][minor]Wrong version of KasprelDLL.dll.",
                    1},
        LauncherRow{"Version33RefusedWithoutAskingMinor",
                    "version33",
                    {},
                    "[major]Wrong version of KasprelDLL.dll.",
                    1},
        // The run-time library splits the command line; quoted words stay one argument.
        LauncherRow{"LongestArgumentWholeEmptyPastTheEnd",
                    "echo",
                    {k255, "b c"},
                    "[major][minor][255:" + k255 + "][3:b c][0:][0:]",
                    0},
        // Cut short, a name would name another file: refused before the engine is loaded.
        LauncherRow{"LongerArgumentRefusedNotCut",
                    "echo",
                    {"b c", k255 + "a"},
                    "Argument 2 is longer than 255 characters: give a shorter name (from the "
                    "file's folder, or through a link).",
                    1},
        LauncherRow{
            "EngineOutcomeIsTheExitStatus", "status", {"x"}, "[major][minor][1:x][0:][0:]", 3},
        LauncherRow{"ForeignExceptionExitsWithFour", "throws", {}, "[major][minor]", 4}),
    [](const ::testing::TestParamInfo<LauncherRow>& row) { return row.param.name; });

// ---------------------------------------------------------------------------------------------
// The creator's signature in the registry of the current user.

std::string RegistryQuery(const std::string& prefix) {
  return WineRun::Run("reg", {"query", "HKCU\\Software\\Kasprel", "/v", "Signature"}, {}, prefix)
      .standardOutput;
}

TEST(WindowsSignature, IsStoredInTheRegistryAndTravelsIntoTheLogAndUef) {
  const WineRun::OwnPrefix prefix;
  const TestSupport::TempDir folder;
  TestSupport::RunOptions inFolder;
  inFolder.workingDirectory = folder.Path();

  // Stored at the end of the options, then used by the run it was given to.
  fs::copy_file(kExample, folder.File("tape.csw"));
  const TestSupport::RunResult stored =
      WineRun::Run(WineRun::WindowsProgram("Kasprel.exe"), {"-i", "tape.csw", "-g", "Jane", "Doe"},
                   inFolder, prefix.Path());
  ASSERT_EQ(stored.exitCode, 0) << stored.standardError;
  EXPECT_TRUE(WineRun::WithoutCarriageReturns(stored.standardOutput)
                  .starts_with("Creators signature changed.\n"));
  EXPECT_NE(RegistryQuery(prefix.Path()).find("REG_SZ    Jane Doe"), std::string::npos)
      << RegistryQuery(prefix.Path());
  EXPECT_NE(WineRun::WithoutCarriageReturns(folder.ReadText("tape.log"))
                .find("Creator's signature:\nJane Doe\n"),
            std::string::npos);

  // The other edition reads the same value, into its LOG and an origin chunk of its UEF.
  const TestSupport::RunResult converted = WineRun::Run(
      WineRun::WindowsProgram("KasprelPe.exe"), {"-i", "tape.csw"}, inFolder, prefix.Path());
  ASSERT_EQ(converted.exitCode, 0) << converted.standardError;
  const TestSupport::UefFile uef = TestSupport::ReadUefFile(folder.File("tape.uef"));
  bool signedUef = false;
  for (const TestSupport::UefChunk* origin :
       TestSupport::ChunksWithId(uef, TestSupport::kUefOriginChunk)) {
    signedUef = signedUef || std::string(origin->payload.begin(), origin->payload.end()) ==
                                 std::string("Jane Doe", 9);
  }
  EXPECT_TRUE(signedUef) << "an origin chunk holds the signature with its zero byte";

  // A value put there by other means is read as it stands.
  WineRun::Run(
      "reg", {"add", "HKCU\\Software\\Kasprel", "/v", "Signature", "/d", "Archive of J. Doe", "/f"},
      {}, prefix.Path());
  fs::remove(folder.File("tape.log"));
  WineRun::Run(WineRun::WindowsProgram("Kasprel.exe"), {"-i", "tape.csw"}, inFolder, prefix.Path());
  EXPECT_NE(WineRun::WithoutCarriageReturns(folder.ReadText("tape.log"))
                .find("Creator's signature:\nArchive of J. Doe\n"),
            std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Without a desktop or a sound card: the error reaches the console, the run ends and leaves
// nothing behind; the help text is printed as on Linux.

struct HeadlessErrorRow {
  const char* name;
  const char* program;
  std::vector<std::string> arguments;
  std::string expectedError;
};

void PrintTo(const HeadlessErrorRow& row, std::ostream* out) {
  *out << row.name;
}

class WindowsWithoutDesktop : public ::testing::TestWithParam<HeadlessErrorRow> {};

TEST_P(WindowsWithoutDesktop, TheErrorIsShownOnTheConsoleAndTheRunEnds) {
  const HeadlessErrorRow& row = GetParam();
  const TestSupport::TempDir folder;
  TestSupport::RunOptions options;
  options.workingDirectory = folder.Path();
  options.timeout = std::chrono::seconds(30);
  const TestSupport::RunResult result =
      WineRun::Run(WineRun::WindowsProgram(row.program), row.arguments, options);
  ASSERT_FALSE(result.timedOut) << "a message box without a desktop must not wait";
  EXPECT_EQ(WineRun::WithoutCarriageReturns(result.standardError), row.expectedError);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(fs::is_empty(folder.Path())) << "no UEF, no LOG";
}

INSTANTIATE_TEST_SUITE_P(
    Headless, WindowsWithoutDesktop,
    ::testing::Values(HeadlessErrorRow{"MissingInput",
                                       "Kasprel.exe",
                                       {"-i", "nosuch.csw"},
                                       "Could not find nosuch.csw.\n"},
                      // Recording needs wave input, and the runs have no sound driver.
                      HeadlessErrorRow{"NoWaveInputDevice",
                                       "KasprelPe.exe",
                                       {"-o", "rec"},
                                       "No recording device could be opened: any wave-input "
                                       "device (microphone or line in); connect or enable a "
                                       "recording device in the Windows sound settings.\n"}),
    [](const ::testing::TestParamInfo<HeadlessErrorRow>& row) { return row.param.name; });

TEST(WindowsWithoutDesktopHelp, TheHelpTextIsPrintedAsOnLinux) {
  for (const char* edition : {"Kasprel", "KasprelPe"}) {
    TestSupport::RunOptions options;
    options.timeout = std::chrono::seconds(30);
    const TestSupport::RunResult onWindows =
        WineRun::Run(WineRun::WindowsProgram(std::string(edition) + ".exe"), {"-h"}, options);
    const TestSupport::RunResult onLinux =
        TestSupport::RunProgram(fs::path(KASPREL_BINARY_DIR) / edition, {"-h"});
    ASSERT_FALSE(onWindows.timedOut) << edition;
    EXPECT_EQ(WineRun::WithoutCarriageReturns(onWindows.standardOutput), onLinux.standardOutput);
    EXPECT_EQ(onWindows.exitCode, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// The input file lookup: Windows paths, and letter case that counts in the file's own name only.

struct LookupRow {
  const char* name;
  std::string argument;
  std::string expectedError;  // empty: converted, with the UEF where the argument says
  std::string expectedUef;    // relative to the folder
};

void PrintTo(const LookupRow& row, std::ostream* out) {
  *out << row.name;
}

std::size_t Entries(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::recursive_directory_iterator(folder), fs::recursive_directory_iterator()));
}

class WindowsInputLookup : public ::testing::TestWithParam<LookupRow> {};

TEST_P(WindowsInputLookup, FindsTheFileAsWindowsNamesIt) {
  const LookupRow& row = GetParam();
  const TestSupport::TempDir folder;
  fs::create_directory(folder.File("Tapes"));
  fs::copy_file(kExample, folder.Path() / "Tapes" / "Side1.csw");
  fs::create_directory(folder.File("Folder.csw"));
  const std::size_t entriesBefore = Entries(folder.Path());
  TestSupport::RunOptions options;
  options.workingDirectory = folder.Path();
  const TestSupport::RunResult result =
      WineRun::Run(WineRun::WindowsProgram("Kasprel.exe"), {"-i", row.argument}, options);
  const std::string standardError = WineRun::WithoutCarriageReturns(result.standardError);
  if (row.expectedError.empty()) {
    // A conversion says nothing on standard error but its closing summary: a first line, then
    // indented ones.
    std::istringstream lines(standardError);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << "no closing summary";
    EXPECT_TRUE(line.starts_with("Summary: ")) << standardError;
    while (std::getline(lines, line)) EXPECT_TRUE(line.starts_with("  ")) << standardError;
  } else {
    EXPECT_EQ(standardError, row.expectedError);
  }
  if (row.expectedError.empty()) {
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_TRUE(fs::exists(folder.Path() / row.expectedUef));
    EXPECT_EQ(
        TestSupport::DataBlocks(TestSupport::ReadUefFile(folder.Path() / row.expectedUef)).size(),
        9u);
  } else {
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(Entries(folder.Path()), entriesBefore) << "no file written";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lookup, WindowsInputLookup,
    ::testing::Values(LookupRow{"Backslashes", "Tapes\\Side1.csw", "", "Tapes/Side1.hq.uef"},
                      LookupRow{"FolderInAnyCase", "TAPES\\Side1.csw", "", "Tapes/Side1.hq.uef"},
                      LookupRow{"FileNameInWrongCase", "Tapes\\SIDE1.csw",
                                "Wrong case of letter in input file name.\n", ""},
                      LookupRow{"WildcardNamesNoFile", "Tapes\\Side?.csw",
                                "Could not find Tapes\\Side?.csw.\n", ""},
                      // A folder names the recordings in it, and this one holds none.
                      LookupRow{"FolderIsNoInput", "Folder.csw",
                                "No recording found in Folder.csw.\n", ""}),
    [](const ::testing::TestParamInfo<LookupRow>& row) { return row.param.name; });

}  // namespace
