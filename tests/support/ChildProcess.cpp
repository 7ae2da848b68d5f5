// Test support: fork and execve, with everything the child needs prepared before the fork (after
// it only async-signal-safe calls are allowed).
#include "tests/support/ChildProcess.h"

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace TestSupport {

namespace {

// The environment for the child: this process's, with the changes.
std::vector<std::string> ChildEnvironment(const EnvironmentChanges& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  for (const auto& [name, value] : changes) {
    const std::string prefix = name + "=";
    std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
    if (value) entries.push_back(prefix + *value);
  }
  return entries;
}

}  // namespace

pid_t StartChild(const ChildStart& start) {
  const std::string programPath = start.program.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(programPath.c_str()));
  for (const std::string& argument : start.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<std::string> environment = ChildEnvironment(start.environment);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string workingDirectory =
      start.workingDirectory ? start.workingDirectory->string() : std::string();
  const std::string execFailed = "could not execute " + programPath + "\n";

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid > 0) return pid;

  if (dup2(start.standardInput, STDIN_FILENO) < 0 ||
      dup2(start.standardOutput, STDOUT_FILENO) < 0 ||
      dup2(start.standardError, STDERR_FILENO) < 0) {
    _exit(kChildCouldNotStart);
  }
  if (start.fileSizeLimitBytes) {
    const rlimit limit{*start.fileSizeLimitBytes, *start.fileSizeLimitBytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kChildCouldNotStart);
  }
  // Groups first: once the user is given up, the groups can no longer be changed.
  if (start.user && (setgroups(0, nullptr) != 0 || setgid(start.user->second) != 0 ||
                     setuid(start.user->first) != 0)) {
    _exit(kChildCouldNotStart);
  }
  if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) {
    _exit(kChildCouldNotStart);
  }
  execve(programPath.c_str(), argv.data(), envp.data());
  [[maybe_unused]] const ssize_t written =
      write(STDERR_FILENO, execFailed.data(), execFailed.size());
  _exit(kChildCouldNotStart);
}

}  // namespace TestSupport
