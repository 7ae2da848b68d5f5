// The launcher against stand-in engines: its three refusals with their messages and exit
// status, the order of its checks, the arguments it serves, and the status it ends with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

struct LauncherRow {
  const char* name;
  const char* engineCase;
  std::vector<std::string> arguments;
  std::string expectedOutput;
  int expectedExit;
  /// Another case's folder to start the launcher in; empty for the current one.
  const char* workingCase;
};

void PrintTo(const LauncherRow& row, std::ostream* out) {
  *out << row.name;
}

std::filesystem::path CaseFolder(const std::string& engineCase) {
  return std::filesystem::path(KASPREL_LAUNCHER_CASES_DIR) / engineCase;
}

class Launcher : public ::testing::TestWithParam<LauncherRow> {};

TEST_P(Launcher, LoadsChecksAndServesTheEngine) {
  const LauncherRow& row = GetParam();
  TestSupport::RunOptions options;
  if (*row.workingCase != '\0') options.workingDirectory = CaseFolder(row.workingCase);
  const TestSupport::RunResult result =
      TestSupport::RunProgram(CaseFolder(row.engineCase) / "Kasprel", row.arguments, options);
  EXPECT_EQ(result.standardOutput, row.expectedOutput);
  EXPECT_EQ(result.exitCode, row.expectedExit);
  EXPECT_EQ(result.standardError, "");
}

const std::string k255(255, 'a');

INSTANTIATE_TEST_SUITE_P(
    Launcher, Launcher,
    ::testing::Values(
        // The minor version is asked only of a major version 2.
        LauncherRow{"Version24Refused",
                    "version24",
                    {},
                    "[major][minor]Wrong version of KasprelDLL.so.",
                    1,
                    ""},
        LauncherRow{"Version33RefusedWithoutAskingMinor",
                    "version33",
                    {},
                    "[major]Wrong version of KasprelDLL.so.",
                    1,
                    ""},
        // All three exports are looked up before any version is asked.
        LauncherRow{"MissingRunRefused",
                    "norun",
                    {},
                    "Could not find the required functions in KasprelDLL.so.",
                    1,
                    ""},
        LauncherRow{"NotALibrary", "garbage", {}, "Cannot load KasprelDLL.so.", 1, ""},
        LauncherRow{"NoEngine", "absent", {}, "Cannot load KasprelDLL.so.", 1, ""},
        // The engine is looked for beside the launcher only, never in the working folder.
        LauncherRow{
            "EngineInWorkingFolderIgnored", "absent", {}, "Cannot load KasprelDLL.so.", 1, "echo"},
        LauncherRow{"LongestArgumentWholeEmptyPastTheEnd",
                    "echo",
                    {k255, "b c"},
                    "[major][minor][255:" + k255 + "][3:b c][0:][0:]",
                    0,
                    ""},
        // Cut short, a name would name another file: a longer argument stops the launcher
        // before the engine is even loaded.
        LauncherRow{"LongerArgumentRefusedNotCut",
                    "echo",
                    {"b c", k255 + "a"},
                    "Argument 2 is longer than 255 characters: give a shorter name (from the "
                    "file's folder, or through a link).",
                    1,
                    ""},
        LauncherRow{"NoArgumentsOnlyEmptyStrings", "echo", {}, "[major][minor][0:][0:]", 0, ""},
        LauncherRow{
            "EngineOutcomeIsTheExitStatus", "status", {"x"}, "[major][minor][1:x][0:][0:]", 3, ""},
        LauncherRow{"ForeignExceptionExitsWithFour", "throws", {}, "[major][minor]", 4, ""}),
    [](const ::testing::TestParamInfo<LauncherRow>& row) { return row.param.name; });

// With its own engine missing, the launcher finds none on the library search path either, where
// an empty entry would mean the working folder and a planted engine there would run.
TEST(LauncherSearch, NoEngineFromTheLibrarySearchPath) {
  TestSupport::RunOptions options;
  options.workingDirectory = CaseFolder("echo");
  options.environment = {{"LD_LIBRARY_PATH", "/nonexistent:" + CaseFolder("echo").string() + ":"}};
  const TestSupport::RunResult result =
      TestSupport::RunProgram(CaseFolder("absent") / "Kasprel", {"x"}, options);
  EXPECT_EQ(result.standardOutput, "Cannot load KasprelDLL.so.");
  EXPECT_EQ(result.exitCode, 1);
}

}  // namespace
