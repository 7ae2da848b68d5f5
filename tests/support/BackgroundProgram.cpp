#include "tests/support/BackgroundProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <stdexcept>
#include <thread>

#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace TestSupport {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {
constexpr std::uint32_t kRateHz = 44100;
// The header of a CSW file without extension: the pulse data starts here.
constexpr std::size_t kCswHeaderBytes = 0x34;

}  // namespace

/// Z-RLE compresses the repeated RLE bytes one copy at a time, so hours of tape take neither
/// the memory of all their pulses nor more than a few megabytes on the drive.
LongTape MakeLongTape(int repetitions) {
  TapeWriter tape;
  BbcFileOptions file;
  file.name = "LONG";
  for (int i = 0; i < 1024; ++i) file.data.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  LongTape result;
  result.blocksOfOneFile = WriteBbcFile(tape, file);
  Pulses pulses = RenderPulses(tape.Halves(), kRateHz);
  // An even number of pulses keeps every copy starting on the same level.
  if (pulses.lengths.size() % 2 != 0) pulses.lengths.push_back(pulses.lengths.back());
  const std::vector<std::uint8_t> rle = RleBytes(pulses.lengths);
  result.seconds = tape.DurationSeconds() * repetitions;

  CswFields fields;
  fields.declaredPulses = static_cast<std::uint32_t>(pulses.lengths.size() * repetitions);
  const std::vector<std::uint32_t> none;
  result.csw = CswBytes(none, kRateHz, CswCompression::ZRle, pulses.initialHigh, fields);
  result.csw.resize(kCswHeaderBytes);

  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) throw std::runtime_error("deflateInit");
  std::vector<std::uint8_t> out(1 << 16);
  const auto pump = [&](const std::uint8_t* bytes, std::size_t count, int flush) {
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = static_cast<uInt>(count);
    int status = Z_OK;
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      status = deflate(&stream, flush);
      result.csw.insert(result.csw.end(), out.data(), out.data() + (out.size() - stream.avail_out));
    } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  };
  for (int i = 0; i < repetitions; ++i) pump(rle.data(), rle.size(), Z_NO_FLUSH);
  pump(nullptr, 0, Z_FINISH);
  deflateEnd(&stream);
  return result;
}

BackgroundProgram::BackgroundProgram(const Launch& launch) {
  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  const std::string path = launch.program.string();
  const std::string folder = launch.folder.string();
  const std::string input = launch.standardInput.string();
  const std::string output = (launch.folder / "console.txt").string();
  const std::string error = (launch.folder / "error.txt").string();
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& argument : launch.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  for (const auto& [name, value] : launch.environment) {
    std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name + "="); });
    if (value) environment.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 ||
        dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
        chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool BackgroundProgram::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == 0) return true;
  Reaped(status);
  return false;
}

void BackgroundProgram::Signal(int signalNumber) const {
  if (pid_ > 0) kill(pid_, signalNumber);
}

std::optional<BackgroundProgram::End> BackgroundProgram::Wait(milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return end_;
}

void BackgroundProgram::Reaped(int status) {
  pid_ = -1;
  end_.exited = WIFEXITED(status);
  end_.exitStatus = end_.exited ? WEXITSTATUS(status) : -1;
  end_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::string ReadText(const fs::path& file) {
  try {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
  } catch (const std::runtime_error&) {
    return {};
  }
}

/// Waits until the condition holds, as long as the program runs and the time lasts.
bool WaitUntil(BackgroundProgram& program, const std::function<bool()>& condition,
               milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline && program.Running()) {
    if (condition()) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

bool WaitForText(BackgroundProgram& program, const fs::path& file, const std::string& text,
                 milliseconds timeout) {
  return WaitUntil(
      program, [&] { return ReadText(file).find(text) != std::string::npos; }, timeout);
}

}  // namespace TestSupport
