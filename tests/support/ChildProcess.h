// Test support: starting a program as a child process (POSIX fork and execve), the one core
// under both a run whose output is captured (RunProgram) and a program left running in the
// background (BackgroundProgram).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

/// Environment changes on top of this process's environment: a value sets the variable,
/// nothing removes it; a later entry for the same name wins.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ChildStart {
  std::filesystem::path program{};
  /// The arguments after the program's name.
  std::vector<std::string> arguments{};
  EnvironmentChanges environment{};
  std::optional<std::filesystem::path> workingDirectory{};
  /// Open descriptors that become the child's standard input, output and error.
  int standardInput = -1;
  int standardOutput = -1;
  int standardError = -1;
  /// Runs the program as this user and group, with no other groups; nothing: as this process's.
  std::optional<std::pair<unsigned, unsigned>> user{};
  /// The largest file the program may write (ulimit -f), in bytes; nothing: no new limit.
  std::optional<std::uint64_t> fileSizeLimitBytes{};
};

/// Exit status of a child that could not be set up or could not execute its program; it says
/// why on its standard error when it got as far as executing.
inline constexpr int kChildCouldNotStart = 127;

/// Starts the program (by path, no search) and returns its process number; the caller waits
/// for it. Throws std::runtime_error when no process can be made.
pid_t StartChild(const ChildStart& start);

}  // namespace TestSupport
