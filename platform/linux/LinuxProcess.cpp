// Other processes on Linux: posix_spawn to start a child with its console in a file, waitpid to
// collect whichever child ended, /proc/self/exe for the program's own file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/Process.h"

// Starts child processes, polls for their end and passes signals to them, and answers a few
// questions about the program's surroundings. StartChild builds the argument and environment
// arrays and returns the process id as a handle; the caller keeps the handles and gives them to
// WaitForChild or PassSignalOn. No list of children is kept here, so a handle must be dropped once
// its end has been reported.
extern char** environ;

namespace Platform_ns {

namespace {

constexpr int kSignalStatusBase = 128;
constexpr int kWaitStepMilliseconds = 20;
constexpr long kNanosecondsPerMillisecond = 1000000L;
constexpr std::size_t kLongestPath = 4096;

/// This process's environment with the changes on top: a variable given again is replaced.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // An entry without '=' counts as a name in full, since substr then takes the whole text.
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& change : changes) replaced = replaced || change.first == name;
    if (!replaced) entries.push_back(text);
  }
  for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers borrow the strings' own buffers, so texts must outlive the result and stay
// unchanged. The closing null marks the end of the array for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void SleepMilliseconds(int milliseconds) {
  timespec pause{};
  // Holds only below 1000 milliseconds, because nanosleep rejects a tv_nsec of a full second or
  // more.
  pause.tv_nsec = static_cast<long>(milliseconds) * kNanosecondsPerMillisecond;
  nanosleep(&pause, nullptr);
}

}  // namespace

std::string OwnExecutable() {
  std::string path(kLongestPath, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path without an error, so a completely filled buffer counts as failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
}

std::optional<ChildHandle> StartChild(const ChildStart& start, std::string& failure) {
  std::vector<std::string> words{start.program};
  words.insert(words.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argv = Pointers(words);
  std::vector<std::string> environment = ChildEnvironment(start.environment);
  std::vector<char*> envp = Pointers(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, start.consoleFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR);
  // Must follow the open of standard output: both streams then share one file offset and do not
  // overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = 0;
  const int result =
      posix_spawn(&child, start.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    // posix_spawn returns the error number itself instead of setting errno.
    failure = std::system_category().message(result);
    return std::nullopt;
  }
  return static_cast<ChildHandle>(child);
}

// Looks at least once, even for 0 milliseconds. With 50 it looks at 0, 20, 40 and 60, then gives
// up.
std::optional<ChildEnd> WaitForChild(const std::vector<ChildHandle>& children, int milliseconds) {
  for (int waited = 0;; waited += kWaitStepMilliseconds) {
    for (std::size_t i = 0; i < children.size(); ++i) {
      int status = 0;
      const pid_t ended = waitpid(static_cast<pid_t>(children[i]), &status, WNOHANG);
      if (ended <= 0) continue;
      // A child killed by signal 9 is reported as 137, as shells do.
      if (WIFSIGNALED(status)) return ChildEnd{i, kSignalStatusBase + WTERMSIG(status)};
      return ChildEnd{i, WEXITSTATUS(status)};
    }
    if (waited >= milliseconds) return std::nullopt;
    SleepMilliseconds(kWaitStepMilliseconds);
  }
}

void PassSignalOn(ChildHandle child, int signalNumber) {
  kill(static_cast<pid_t>(child), signalNumber);
}

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

bool FileNamesIgnoreCase() {
  return false;
}

std::string TemporaryFolder() {
  std::error_code error;
  std::string text = std::filesystem::temp_directory_path(error).string();
  // Also guarantees that back() below has a character to look at.
  if (error || text.empty()) text = "/tmp";
  if (text.back() != '/') text += '/';
  return text;
}

}  // namespace Platform_ns
