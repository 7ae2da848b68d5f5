// Test support: temporary folders, whole-file helpers and running a program with its output
// captured (POSIX: pipes and poll around the child process).
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/ChildProcess.h"

namespace TestSupport {

namespace {

constexpr std::size_t kReadStep = 4096;
// The pause between checks for the child's end, 5 ms, which bounds how late its exit is noticed
// without spinning.
constexpr useconds_t kWaitStepMicroseconds = 5000;

// Reads errno, so it must be called straight after the failing call, before another one can
// overwrite it.
std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Owns both ends of a pipe and closes whatever is still open when it goes, including when
// RunProgram leaves by an exception.
class Pipe {
 public:
  Pipe() {
    // Close-on-exec keeps these descriptors out of executed programs; a stray copy of a write end
    // there would hold back end of file.
    if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error(SystemError("pipe"));
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int Read() const { return fds_[0]; }
  int Write() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

 private:
  // Setting the descriptor to -1 makes a second close harmless and keeps a reused number from
  // being closed by mistake. RunProgram also relies on it: poll skips negative descriptors.
  static void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kasprel-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(SystemError("Could not create a temporary folder"));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, since an exception leaving
  // a destructor would end the process.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::File(const std::string& name) const {
  // An absolute name would replace path_ altogether, hence relative names only.
  return path_ / name;
}

std::filesystem::path TempDir::Write(const std::string& name,
                                     std::span<const std::uint8_t> bytes) const {
  const std::filesystem::path path = File(name);
  WriteFileBytes(path, bytes);
  return path;
}

std::filesystem::path TempDir::WriteText(const std::string& name, const std::string& text) const {
  return Write(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::uint8_t> TempDir::Read(const std::string& name) const {
  return ReadFileBytes(File(name));
}

std::string TempDir::ReadText(const std::string& name) const {
  const std::vector<std::uint8_t> bytes = Read(name);
  return std::string(bytes.begin(), bytes.end());
}

bool TempDir::Exists(const std::string& name) const {
  return std::filesystem::exists(File(name));
}

// Lists the top level only, subfolders by name; the set gives a stable order that directory
// iteration does not promise.
std::set<std::string> TempDir::Names() const {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Could not open " + path.string());
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // If the file did not open, the stream is already in a failed state: this writes nothing and the
  // check below throws.
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("Could not write " + path.string());
}

// Serves all three pipes from one poll loop until both outputs close, then waits for the child,
// with one deadline over both phases. Handling them one after another could deadlock, with the
// child blocked on a full output pipe while this process is blocked writing its input.
RunResult RunProgram(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments, const RunOptions& options) {
  Pipe in;
  Pipe out;
  Pipe err;
  const pid_t pid = StartChild({.program = program,
                                .arguments = arguments,
                                .environment = options.environment,
                                .workingDirectory = options.workingDirectory,
                                .standardInput = in.Read(),
                                .standardOutput = out.Write(),
                                .standardError = err.Write(),
                                .user = options.user,
                                .fileSizeLimitBytes = options.fileSizeLimitBytes});
  // The parent drops the child's ends. While it held the write ends, the outputs would never reach
  // end of file; while it held the read end, writing to a child that is gone would not fail.
  in.CloseRead();
  out.CloseWrite();
  err.CloseWrite();

  // A child that stops reading its input must not kill us with SIGPIPE.
  struct sigaction ignorePipe {};
  struct sigaction previousPipe {};
  ignorePipe.sa_handler = SIG_IGN;
  // Set after the child is started, because an ignored signal stays ignored across exec. The old
  // action is restored before returning.
  sigaction(SIGPIPE, &ignorePipe, &previousPipe);

  RunResult result;
  std::size_t inputSent = 0;
  if (options.standardInput.empty()) {
    in.CloseWrite();
  } else {
    // Without O_NONBLOCK, a write larger than the free space in the pipe would block and stop the
    // output from being drained.
    fcntl(in.Write(), F_SETFL, fcntl(in.Write(), F_GETFL) | O_NONBLOCK);
  }
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  bool outOpen = true;
  bool errOpen = true;
  char buffer[kReadStep];
  while (outOpen || errOpen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // A closed stream has descriptor -1, which poll ignores and reports with no events.
    pollfd fds[3] = {{outOpen ? out.Read() : -1, POLLIN, 0},
                     {errOpen ? err.Read() : -1, POLLIN, 0},
                     {in.Write(), POLLOUT, 0}};
    if (poll(fds, 3, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP can arrive without POLLIN, and the read that follows is what reveals end of file.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? result.standardOutput : result.standardError)
            .append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        (i == 0 ? outOpen : errOpen) = false;
      }
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      // A write may take only part of the input; inputSent remembers where the next one starts.
      const ssize_t sent = write(in.Write(), options.standardInput.data() + inputSent,
                                 options.standardInput.size() - inputSent);
      if (sent > 0) inputSent += static_cast<std::size_t>(sent);
      // EAGAIN and EINTR mean try again later. Other errors, such as EPIPE from a child that
      // stopped reading, end the input without failing the run.
      if ((sent < 0 && errno != EAGAIN && errno != EINTR) ||
          inputSent == options.standardInput.size()) {
        in.CloseWrite();
      }
    }
  }
  // Output may end before all input is sent; closing here gives a child still reading its end of
  // file.
  in.CloseWrite();

  // The program may have closed its output and still run: it gets the rest of its time.
  int status = 0;
  while (true) {
    // WNOHANG lets the loop watch the deadline. Once the child has been killed for running over
    // time, a blocking wait reaps it.
    const pid_t done = waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (done == 0 && std::chrono::steady_clock::now() >= deadline) {
      result.timedOut = true;
      kill(pid, SIGKILL);
    } else if (done == 0) {
      usleep(kWaitStepMicroseconds);
    }
  }
  sigaction(SIGPIPE, &previousPipe, nullptr);
  // A child killed at the deadline normally has signal SIGKILL and keeps exitCode -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::optional<std::pair<unsigned, unsigned>> NobodyUser() {
  // getpwnam returns storage that later calls may overwrite, so the two numbers are copied out at
  // once.
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  return std::make_pair(static_cast<unsigned>(nobody->pw_uid),
                        static_cast<unsigned>(nobody->pw_gid));
}

}  // namespace TestSupport
