// Stopping a conversion from the console: the real launcher converts a recording hours long,
// gets a console control signal while it is under way, and still leaves a LOG that says so and
// a UEF file of whole chunks marked as interrupted, and ends with 128 + the signal's number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr std::uint32_t kRateHz = 44100;
// The header of a CSW file without extension: the pulse data starts here.
constexpr std::size_t kCswHeaderBytes = 0x34;
constexpr const char* kInterruptedOrigin = "Kasprel V2.3 was interrupted.";

/// A long tape: one BBC file rendered once, its pulses repeated. Every repetition is a whole
/// file of the same blocks, so what the converter found is a prefix of the repeated blocks.
struct LongTape {
  std::vector<std::uint8_t> csw;
  std::vector<std::vector<std::uint8_t>> blocksOfOneFile;
  double seconds = 0.0;
};

/// Z-RLE compresses the repeated RLE bytes one copy at a time, so hours of tape take neither
/// the memory of all their pulses nor more than a few megabytes on the drive.
LongTape MakeLongTape(int repetitions) {
  TestSupport::TapeWriter tape;
  TestSupport::BbcFileOptions file;
  file.name = "LONG";
  for (int i = 0; i < 1024; ++i) file.data.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  LongTape result;
  result.blocksOfOneFile = TestSupport::WriteBbcFile(tape, file);
  TestSupport::Pulses pulses = TestSupport::RenderPulses(tape.Halves(), kRateHz);
  // An even number of pulses keeps every copy starting on the same level.
  if (pulses.lengths.size() % 2 != 0) pulses.lengths.push_back(pulses.lengths.back());
  const std::vector<std::uint8_t> rle = TestSupport::RleBytes(pulses.lengths);
  result.seconds = tape.DurationSeconds() * repetitions;

  TestSupport::CswFields fields;
  fields.declaredPulses = static_cast<std::uint32_t>(pulses.lengths.size() * repetitions);
  const std::vector<std::uint32_t> none;
  result.csw = TestSupport::CswBytes(none, kRateHz, TestSupport::CswCompression::ZRle,
                                     pulses.initialHigh, fields);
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

/// A program started in the background, its standard output and error going to files, so that
/// a test can watch its progress, signal it and wait for its end.
class BackgroundProgram {
 public:
  struct End {
    bool exited = false;
    int exitStatus = -1;
    int signal = 0;
  };

  BackgroundProgram(const fs::path& program, const std::vector<std::string>& arguments,
                    const fs::path& outputFile, const fs::path& errorFile) {
    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    const std::string path = program.string();
    const std::string output = outputFile.string();
    const std::string error = errorFile.string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 ||
          dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
        _exit(127);
      }
      execv(path.c_str(), argv.data());
      _exit(127);
    }
  }

  ~BackgroundProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    Reaped(status);
    return false;
  }

  /// Signals the program while it runs; a program already reaped is not signalled (its process
  /// number may be another process's by now, and -1 would mean every process).
  void Signal(int signalNumber) const {
    if (pid_ > 0) kill(pid_, signalNumber);
  }

  /// The program's end, or nothing when it did not end in time.
  std::optional<End> Wait(milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return end_;
  }

 private:
  void Reaped(int status) {
    pid_ = -1;
    end_.exited = WIFEXITED(status);
    end_.exitStatus = end_.exited ? WEXITSTATUS(status) : -1;
    end_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

  pid_t pid_ = -1;
  End end_;
};

std::string ReadText(const fs::path& file) {
  try {
    const std::vector<std::uint8_t> bytes = TestSupport::ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
  } catch (const std::runtime_error&) {
    return {};
  }
}

/// Waits until the file holds the text, as long as the program runs and the time lasts.
bool WaitForText(BackgroundProgram& program, const fs::path& file, const std::string& text,
                 milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline && program.Running()) {
    if (ReadText(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

/// About two hours of tape: the decoder, thousands of times faster than real time, still runs
/// for many seconds, even under the sanitizers. Made once for all the tests.
const LongTape& TwoHoursOfTape() {
  static const LongTape tape = MakeLongTape(360);
  return tape;
}

struct InterruptionRow {
  const char* name;
  int signalNumber;
  const char* eventName;
  bool plain;
  /// Option -s 1 1200 skips the mean-rate measurement, so that the signal meets the decoding.
  bool measureMeanRate;
  /// The signal is sent once this text is in this file of the run's folder.
  const char* progressFile;
  const char* progressText;
  /// What the console shows just before the note ("\n" + name + ...).
  const char* consoleBeforeNote;
};

void PrintTo(const InterruptionRow& row, std::ostream* out) {
  *out << row.name;
}

class Interruption : public ::testing::TestWithParam<InterruptionRow> {};

TEST_P(Interruption, LeavesTheLogNoteAndAnInterruptedUefAndEndsWithTheSignalsStatus) {
  const InterruptionRow& row = GetParam();
  const LongTape& tape = TwoHoursOfTape();
  TestSupport::TempDir folder;
  const fs::path input = folder.Write("tape.csw", tape.csw);
  std::vector<std::string> arguments = {"-i", input.string()};
  if (row.plain) arguments.emplace_back("-c");
  if (!row.measureMeanRate) arguments.insert(arguments.end(), {"-s", "1", "1200"});

  BackgroundProgram program(fs::path(KASPREL_BINARY_DIR) / "Kasprel", arguments,
                            folder.File("console.txt"), folder.File("error.txt"));
  ASSERT_TRUE(
      WaitForText(program, folder.File(row.progressFile), row.progressText, milliseconds(120000)))
      << "the run was not under way: " << ReadText(folder.File("console.txt"));
  program.Signal(row.signalNumber);
  const std::optional<BackgroundProgram::End> end = program.Wait(milliseconds(60000));
  ASSERT_TRUE(end.has_value()) << "still running after the signal";

  EXPECT_TRUE(end->exited) << "ended by signal " << end->signal;
  EXPECT_EQ(end->exitStatus, 128 + row.signalNumber);
  const std::string note = std::string("\n") + row.eventName + "\nExecution interrupted\n";
  EXPECT_TRUE(ReadText(folder.File("console.txt")).ends_with(row.consoleBeforeNote + note))
      << ReadText(folder.File("console.txt"));
  EXPECT_TRUE(folder.ReadText("tape.log").ends_with("\n" + note)) << folder.ReadText("tape.log");
  EXPECT_EQ(ReadText(folder.File("error.txt")), "");

  ASSERT_TRUE(folder.Exists("tape.hq.uef"));
  const std::vector<std::uint8_t> bytes = folder.Read("tape.hq.uef");
  ASSERT_GE(bytes.size(), 2u);
  const bool gzip = bytes[0] == 0x1F && bytes[1] == 0x8B;
  EXPECT_EQ(gzip, !row.plain);
  // Parsing refuses a chunk that runs past the end: the file holds whole chunks.
  const TestSupport::UefFile uef = TestSupport::ParseUef(bytes);
  ASSERT_FALSE(uef.chunks.empty());
  const TestSupport::UefChunk& last = uef.chunks.back();
  EXPECT_EQ(last.id, TestSupport::kUefOriginChunk);
  const std::string origin = std::string(kInterruptedOrigin) + '\0';
  EXPECT_EQ(std::string(last.payload.begin(), last.payload.end()), origin);
  EXPECT_EQ(TestSupport::ChunksWithId(uef, TestSupport::kUefOriginChunk).size(), 3u)
      << "the banner, the input format and the interruption";

  // What was found before the signal: the tape's blocks from the start, in order.
  const std::vector<std::vector<std::uint8_t>> found = TestSupport::DataBlocks(uef);
  if (!row.measureMeanRate) {
    EXPECT_FALSE(found.empty());
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i], tape.blocksOfOneFile[i % tape.blocksOfOneFile.size()]) << "block " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, Interruption,
    ::testing::Values(InterruptionRow{"ControlCWhileDecodingPlain", SIGINT, "Control C", true,
                                      false, "tape.log", "Found : ", "\n"},
                      InterruptionRow{"ShutdownWhileDecodingCompressed", SIGTERM, "Shutdown", false,
                                      false, "tape.log", "Found : ", "\n"},
                      InterruptionRow{"CloseWhileDecodingCompressed", SIGHUP, "Close", false, false,
                                      "tape.log", "Found : ", "\n"},
                      // The progress line of the measurement has no line end of its own yet: the
                      // note's first line end closes it.
                      InterruptionRow{"ControlBreakWhileMeasuringTheMeanRatePlain", SIGQUIT,
                                      "Control Break", true, true, "console.txt",
                                      "Calculating the mean baud rate ...",
                                      "Calculating the mean baud rate ..."}),
    [](const ::testing::TestParamInfo<InterruptionRow>& row) { return row.param.name; });

}  // namespace
