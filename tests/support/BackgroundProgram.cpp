/*
 * Makes long CSW tapes for tests and runs a program in the background under a test's control. A
 * tape is one rendered BBC file whose run-length bytes are fed again and again into a single
 * deflate stream behind a ready-made header. For a program, pid_ is the shared state: it is
 * positive from the start until the child is reaped, and polling, signalling and the destructor
 * all depend on it. The waiting functions poll through Running, which also collects the child's
 * end.
 */
#include "tests/support/BackgroundProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <stdexcept>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/TempDir.h"

namespace TestSupport {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {
// Used both to render the pulses and to write the header, which must agree or the tape would play
// at another speed.
constexpr std::uint32_t kRateHz = 44100;
// The header of a CSW file without extension: the pulse data starts here.
constexpr std::size_t kCswHeaderBytes = 0x34;
constexpr mode_t kNewFileMode = 0644;

// A file opened for the child's standard streams, closed on exec and when the object goes.
class OpenFile {
 public:
  // The descriptor is closed on exec, but the copies that dup2 makes for the child's standard
  // streams lose that flag and stay open.
  OpenFile(const fs::path& path, int flags)
      : descriptor_(open(path.c_str(), flags | O_CLOEXEC, kNewFileMode)) {
    // A constructor that throws gets no destructor call, so close is not run on the invalid
    // descriptor.
    if (descriptor_ < 0) throw std::runtime_error("could not open " + path.string());
  }
  ~OpenFile() { close(descriptor_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int Descriptor() const { return descriptor_; }

 private:
  int descriptor_;
};

}  // namespace

/// Z-RLE compresses the repeated RLE bytes one copy at a time, so hours of tape take neither
/// the memory of all their pulses nor more than a few megabytes on the drive.
LongTape MakeLongTape(int repetitions) {
  TapeWriter tape;
  BbcFileOptions file;
  file.name = "LONG";
  // The bytes run 3, 10, 17 and so on, keeping the low eight bits: i = 37 gives 262, stored as 6.
  // As 7 is odd, each run of 256 bytes holds every value once.
  for (int i = 0; i < 1024; ++i) file.data.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  LongTape result;
  result.blocksOfOneFile = WriteBbcFile(tape, file);
  Pulses pulses = RenderPulses(tape.Halves(), kRateHz);
  // An even number of pulses keeps every copy starting on the same level.
  if (pulses.lengths.size() % 2 != 0) pulses.lengths.push_back(pulses.lengths.back());
  const std::vector<std::uint8_t> rle = RleBytes(pulses.lengths);
  result.seconds = tape.DurationSeconds() * repetitions;

  CswFields fields;
  // The header must declare the pulses of all copies: 1000 pulses repeated 50 times give 50000.
  // The total has to fit in 32 bits.
  fields.declaredPulses = static_cast<std::uint32_t>(pulses.lengths.size() * repetitions);
  const std::vector<std::uint32_t> none;
  result.csw = CswBytes(none, kRateHz, CswCompression::ZRle, pulses.initialHigh, fields);
  // CswBytes was called without pulses just for its header. Whatever follows the header is cut
  // off, so that the stream made below takes its place.
  result.csw.resize(kCswHeaderBytes);

  // Zeroing leaves the allocator fields null, which tells zlib to use its own; deflateInit reads
  // them.
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) throw std::runtime_error("deflateInit");
  std::vector<std::uint8_t> out(1 << 16);
  // Compresses one piece of input and appends the output. zlib keeps its state in `stream` between
  // calls, so all copies form one continuous stream.
  const auto pump = [&](const std::uint8_t* bytes, std::size_t count, int flush) {
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = static_cast<uInt>(count);
    int status = Z_OK;
    // A full output buffer may mean that more is waiting, so the loop goes on. When finishing, it
    // also continues until zlib reports the end of the stream.
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      status = deflate(&stream, flush);
      // Only the filled part is appended: with 65000 of the 65536 bytes still free, that is 536
      // bytes.
      result.csw.insert(result.csw.end(), out.data(), out.data() + (out.size() - stream.avail_out));
    } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  };
  for (int i = 0; i < repetitions; ++i) pump(rle.data(), rle.size(), Z_NO_FLUSH);
  // No input is left; this call writes out what zlib still holds, and the end of the stream.
  pump(nullptr, 0, Z_FINISH);
  deflateEnd(&stream);
  return result;
}

BackgroundProgram::BackgroundProgram(const Launch& launch) {
  const OpenFile in(launch.standardInput, O_RDONLY);
  // Truncating removes the text of an earlier run in the same folder, which WaitForText could
  // otherwise mistake for new output.
  const OpenFile out(launch.folder / "console.txt", O_WRONLY | O_CREAT | O_TRUNC);
  const OpenFile err(launch.folder / "error.txt", O_WRONLY | O_CREAT | O_TRUNC);
  // The parent's three descriptors close when the constructor returns; the child keeps its own
  // copies.
  pid_ = StartChild({.program = launch.program,
                     .arguments = launch.arguments,
                     .environment = launch.environment,
                     .workingDirectory = launch.folder,
                     .standardInput = in.Descriptor(),
                     .standardOutput = out.Descriptor(),
                     .standardError = err.Descriptor()});
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so this wait ends, and it keeps the child from remaining as a
    // zombie.
    waitpid(pid_, nullptr, 0);
  }
}

bool BackgroundProgram::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG, zero means that the child has not ended yet, so this check never blocks.
  if (waitpid(pid_, &status, WNOHANG) == 0) return true;
  Reaped(status);
  return false;
}

void BackgroundProgram::Signal(int signalNumber) const {
  if (pid_ > 0) kill(pid_, signalNumber);
}

std::optional<BackgroundProgram::End> BackgroundProgram::Wait(milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The program is checked before the deadline, so even a zero timeout reports one that has
  // already ended. Later calls return the same stored end.
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return end_;
}

void BackgroundProgram::Reaped(int status) {
  // Once reaped, the process number may be reused, so it is forgotten here.
  pid_ = -1;
  end_.exited = WIFEXITED(status);
  // Exit status 3 gives exited, 3 and signal 0; a death by SIGKILL gives not exited, -1 and signal
  // 9.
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
  // Running may reap the child here; its end is kept for a later Wait.
  while (std::chrono::steady_clock::now() < deadline && program.Running()) {
    if (condition()) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

bool WaitForText(BackgroundProgram& program, const fs::path& file, const std::string& text,
                 milliseconds timeout) {
  // The whole file is read anew each round, so text that arrives in two writes is found once it is
  // complete.
  return WaitUntil(
      program, [&] { return ReadText(file).find(text) != std::string::npos; }, timeout);
}

}  // namespace TestSupport
