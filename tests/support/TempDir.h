// Test support: a temporary folder that lives as long as one test, file helpers, and a way to
// run a program as a user would (arguments, environment, captured output, a time limit) for the
// end-to-end tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace TestSupport {

/// A fresh folder under the system's temporary folder, removed with everything in it when the
/// object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  /// The path of a file inside the folder (relative names only).
  std::filesystem::path File(const std::string& name) const;

  /// Writes a file inside the folder; returns its path.
  std::filesystem::path Write(const std::string& name, std::span<const std::uint8_t> bytes) const;
  std::filesystem::path WriteText(const std::string& name, const std::string& text) const;
  /// Reads a file inside the folder; throws std::runtime_error when it cannot.
  std::vector<std::uint8_t> Read(const std::string& name) const;
  std::string ReadText(const std::string& name) const;
  bool Exists(const std::string& name) const;
  /// The names of everything in the folder.
  std::set<std::string> Names() const;

 private:
  std::filesystem::path path_;
};

/// Reads and writes whole files anywhere; throw std::runtime_error when they cannot.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

struct RunOptions {
  /// Environment changes on top of this process's environment: a value sets the variable,
  /// nothing removes it.
  EnvironmentChanges environment;
  std::optional<std::filesystem::path> workingDirectory;
  /// Fed to the program's standard input, which is then closed.
  std::string standardInput;
  /// After this the program is killed and the result says it timed out.
  std::chrono::milliseconds timeout{60000};
  /// Runs the program as this user and group, with no other groups (a test running as root
  /// tries what an ordinary user may do); nothing: as this process's user.
  std::optional<std::pair<unsigned, unsigned>> user;
  /// The largest file the program may write (ulimit -f), in bytes; nothing: no new limit.
  std::optional<std::uint64_t> fileSizeLimitBytes;
};

/// The user and group "nobody" runs as, for RunOptions::user; nothing when there is none.
std::optional<std::pair<unsigned, unsigned>> NobodyUser();

struct RunResult {
  /// The exit status, or -1 when the program did not exit normally.
  int exitCode = -1;
  /// The signal that ended the program, or 0.
  int signal = 0;
  bool timedOut = false;
  std::string standardOutput;
  std::string standardError;
};

/// Runs a program (by path, no search) with the arguments that follow its name. Throws
/// std::runtime_error when the process cannot be started; a program that cannot be executed
/// exits with 127 and says why on its standard error.
RunResult RunProgram(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments, const RunOptions& options = {});

}  // namespace TestSupport
