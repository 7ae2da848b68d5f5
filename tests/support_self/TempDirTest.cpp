// Self-tests of the temporary folder and of running a program for end-to-end tests.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/TempDir.h"

namespace TestSupport {
namespace {

// Exercises the temporary folder through its whole life and RunProgram through a normal exit, a
// timeout and a program that cannot be started.
TEST(TempDir, FolderAndItsFilesGoAway) {
  // Declared outside the inner scope so that the path outlives the folder object and can be
  // checked after its destructor ran.
  std::filesystem::path path;
  {
    TempDir dir;
    path = dir.Path();
    dir.WriteText("a.txt", "tape");
    EXPECT_EQ(dir.ReadText("a.txt"), "tape");
    std::filesystem::create_directory(dir.File("sub"));
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "sub"}));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(RunProgram, CapturesOutputStatusAndEnvironment) {
  TempDir dir;
  RunOptions options;
  // An entry without a value removes the variable: the shell's ${HOME-none} yields none only when
  // HOME is unset, not when it is empty.
  options.environment = {{"KASPREL_TEST_VALUE", "set"}, {"HOME", std::nullopt}};
  options.standardInput = "typed";
  options.workingDirectory = dir.Path();
  const RunResult result = RunProgram(
      "/bin/sh",
      {"-c", "echo out; echo err >&2; echo \"$KASPREL_TEST_VALUE:${HOME-none}\"; cat; pwd; exit 3"},
      options);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_FALSE(result.timedOut);
  // cat copies the input without adding a newline, so the output of pwd follows typed directly.
  // The canonical path allows for a temporary folder reached through a symbolic link.
  EXPECT_EQ(result.standardOutput,
            "out\nset:none\ntyped" + std::filesystem::canonical(dir.Path()).string() + "\n");
  EXPECT_EQ(result.standardError, "err\n");
}

TEST(RunProgram, KillsProgramThatOutlivesItsTime) {
  RunOptions options;
  options.timeout = std::chrono::milliseconds(200);
  // With exec, sleep replaces the shell, so the kill reaches sleep itself and cannot leave it
  // behind as a child.
  const RunResult result = RunProgram("/bin/sh", {"-c", "exec sleep 30"}, options);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.exitCode, -1);
}

TEST(RunProgram, MissingProgramExitsWith127) {
  const RunResult result = RunProgram("/nonexistent/program", {});
  EXPECT_EQ(result.exitCode, 127);
  EXPECT_NE(result.standardError.find("could not execute"), std::string::npos);
}

}  // namespace
}  // namespace TestSupport
