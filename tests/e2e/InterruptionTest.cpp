// Stopping a conversion from the console: the real launcher converts a recording hours long,
// gets a console control signal while it is under way, and still leaves a LOG that says so and
// a UEF file of whole chunks marked as interrupted, and ends with 128 + the signal's number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/BackgroundProgram.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using TestSupport::BackgroundProgram;
using TestSupport::Launch;
using TestSupport::LongTape;
using TestSupport::MakeLongTape;
using TestSupport::ReadText;
using TestSupport::WaitForText;
using TestSupport::WaitUntil;

// The flags byte of a CSW 2 header; its bit 0 says that the first pulse is high.
constexpr std::size_t kCswFlagsOffset = 0x22;
constexpr std::uint8_t kCswInitialLevelHigh = 0x01;

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

/// The checks every interrupted run passes: the note at the end of console and LOG, the exit
/// status of the signal, and a UEF of whole chunks, gzip unless plain, that ends with the origin
/// chunk of the interruption. Returns the data blocks in the UEF.
std::vector<std::vector<std::uint8_t>> CheckInterruptedRun(
    const TestSupport::TempDir& folder, const BackgroundProgram::End& end, int signalNumber,
    const std::string& eventName, const std::string& consoleBeforeNote, const std::string& log,
    const std::string& uefName, bool plain, const std::string& banner) {
  EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
  EXPECT_EQ(end.exitStatus, 128 + signalNumber);
  const std::string note = "\n" + eventName + "\nExecution interrupted\n";
  const std::string console = ReadText(folder.File("console.txt"));
  EXPECT_TRUE(console.ends_with(consoleBeforeNote + note)) << console;
  EXPECT_TRUE(folder.ReadText(log).ends_with("\n" + note)) << folder.ReadText(log);
  // Standard error holds only the closing summary, which names the interruption.
  const std::string error = ReadText(folder.File("error.txt"));
  EXPECT_TRUE(error.starts_with("Summary: ")) << error;
  EXPECT_NE(error.find("(interrupted by " + eventName + ")"), std::string::npos) << error;
  EXPECT_EQ(error.find("Warning: no data block"), std::string::npos) << error;

  if (!folder.Exists(uefName)) {
    ADD_FAILURE() << "no " << uefName;
    return {};
  }
  const std::vector<std::uint8_t> bytes = folder.Read(uefName);
  const bool gzip = bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
  EXPECT_EQ(gzip, !plain);
  // Parsing refuses a chunk that runs past the end: the file holds whole chunks.
  const TestSupport::UefFile uef = TestSupport::ParseUef(bytes);
  if (uef.chunks.empty()) {
    ADD_FAILURE() << "no chunks";
    return {};
  }
  const TestSupport::UefChunk& last = uef.chunks.back();
  EXPECT_EQ(last.id, TestSupport::kUefOriginChunk);
  EXPECT_EQ(std::string(last.payload.begin(), last.payload.end()),
            banner + " was interrupted." + '\0');
  EXPECT_EQ(TestSupport::ChunksWithId(uef, TestSupport::kUefOriginChunk).size(), 3u)
      << "the banner, the input format and the interruption";
  return TestSupport::DataBlocks(uef);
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
  /// More arguments: -w and -y switch the automatic choice of phase and baud rate off, so that
  /// the progress line of the measurement comes before the measurement (with the choice it
  /// comes after it, in the place where the default's LOG lines want it).
  std::vector<std::string> moreArguments{};
  /// The recording's first level is swapped: inverted throughout, the tape makes the converter
  /// read it in trial readings before it decodes.
  bool inverted = false;
};

void PrintTo(const InterruptionRow& row, std::ostream* out) {
  *out << row.name;
}

class Interruption : public ::testing::TestWithParam<InterruptionRow> {};

TEST_P(Interruption, LeavesTheLogNoteAndAnInterruptedUefAndEndsWithTheSignalsStatus) {
  const InterruptionRow& row = GetParam();
  const LongTape& tape = TwoHoursOfTape();
  TestSupport::TempDir folder;
  std::vector<std::uint8_t> csw = tape.csw;
  if (row.inverted) csw.at(kCswFlagsOffset) ^= kCswInitialLevelHigh;
  const fs::path input = folder.Write("tape.csw", csw);
  std::vector<std::string> arguments = {"-i", input.string()};
  if (row.plain) arguments.emplace_back("-c");
  if (!row.measureMeanRate) arguments.insert(arguments.end(), {"-s", "1", "1200"});
  arguments.insert(arguments.end(), row.moreArguments.begin(), row.moreArguments.end());

  BackgroundProgram program(Launch{.program = fs::path(KASPREL_BINARY_DIR) / "Kasprel",
                                   .arguments = arguments,
                                   .folder = folder.Path()});
  ASSERT_TRUE(
      WaitForText(program, folder.File(row.progressFile), row.progressText, milliseconds(120000)))
      << "the run was not under way: " << ReadText(folder.File("console.txt"));
  program.Signal(row.signalNumber);
  const std::optional<BackgroundProgram::End> end = program.Wait(milliseconds(60000));
  ASSERT_TRUE(end.has_value()) << "still running after the signal";

  const std::vector<std::vector<std::uint8_t>> found =
      CheckInterruptedRun(folder, *end, row.signalNumber, row.eventName, row.consoleBeforeNote,
                          "tape.log", "tape.hq.uef", row.plain, "Kasprel V2.3");
  if (row.inverted) {
    // Stopped while choosing: nothing of the decoding was written, not even the phase.
    const TestSupport::UefFile uef = TestSupport::ParseUef(folder.Read("tape.hq.uef"));
    EXPECT_TRUE(TestSupport::ChunksWithId(uef, TestSupport::kUefPhaseChunk).empty());
    EXPECT_EQ(uef.chunks.size(), 3u);
  }
  // What was found before the signal: the tape's blocks from the start, in order.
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
                      InterruptionRow{"ControlBreakWhileMeasuringTheMeanRatePlain",
                                      SIGQUIT,
                                      "Control Break",
                                      true,
                                      true,
                                      "console.txt",
                                      "Calculating the mean baud rate ...",
                                      "Calculating the mean baud rate ...",
                                      {"-w", "0", "0", "-y", "1", "1200"}},
                      // The LOG header is written before the trial readings begin; on a tape
                      // this long they last for seconds.
                      InterruptionRow{"ControlCWhileChoosingThePhaseCompressed",
                                      SIGINT,
                                      "Control C",
                                      false,
                                      true,
                                      "tape.log",
                                      "Date (D/M/Y) and time:",
                                      "\n",
                                      {},
                                      true}),
    [](const ::testing::TestParamInfo<InterruptionRow>& row) { return row.param.name; });

// ---------------------------------------------------------------------------------------------
// Recording from the sound card (ALSA's file plugin reading a named pipe, no sound hardware)

constexpr std::size_t kCardBufferSamples = 16384;
constexpr std::uint8_t kUnsignedSilence = 128;

struct RecordingRow {
  const char* name;
  int signalNumber;
  const char* eventName;
  bool plain;
};

void PrintTo(const RecordingRow& row, std::ostream* out) {
  *out << row.name;
}

class InterruptedRecording : public ::testing::TestWithParam<RecordingRow> {};

// The whole tape is in the pipe before the program starts, and the pipe stays open: once the
// program has taken it all and decoded the last block, it waits for a sound-card buffer that
// does not come, and there the signal meets it. Four buffers of silence after the tape carry
// the decoder past the last block (it is never more than three buffers behind the device).
TEST_P(InterruptedRecording, WhileWaitingForTheSoundCardLeavesTheNoteAndTheInterruptedUef) {
  const RecordingRow& row = GetParam();
  TestSupport::TempDir folder;
  TestSupport::TapeWriter tape;
  tape.Gap(0.5);
  TestSupport::BbcFileOptions file;
  file.name = "RECORD";
  for (int i = 0; i < 500; ++i) file.data.push_back(static_cast<std::uint8_t>(i * 11 + 1));
  file.leaderCyclesBeforeDummy = 1200;
  file.leaderCyclesAfterDummy = 2400;
  file.gapAfterSeconds = 1.0;
  const std::vector<std::vector<std::uint8_t>> blocks = TestSupport::WriteBbcFile(tape, file);
  // The device delivers 16-bit little-endian samples: the 8-bit rendering, each sample in the
  // top eight bits.
  const std::vector<std::uint8_t> rendered =
      TestSupport::RawBytes(TestSupport::RenderSamples(tape.Halves(), 44100), false);
  std::vector<std::uint8_t> recording;
  for (const std::uint8_t sample : rendered) {
    recording.push_back(0);
    recording.push_back(static_cast<std::uint8_t>(sample - kUnsignedSilence));
  }
  recording.resize(recording.size() + 4 * kCardBufferSamples * 2, 0);

  const fs::path tapePath = folder.File("tape.pipe");
  const fs::path keysPath = folder.File("keys.pipe");
  ASSERT_EQ(mkfifo(tapePath.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(keysPath.c_str(), 0600), 0);
  // Opened for reading and writing, a pipe neither waits for the other end nor ends when it has
  // been read dry. No key is ever typed.
  const int tapePipe = open(tapePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  const int keysPipe = open(keysPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(tapePipe, 0);
  ASSERT_GE(keysPipe, 0);
  ASSERT_GE(fcntl(tapePipe, F_SETPIPE_SZ, static_cast<int>(recording.size())),
            static_cast<int>(recording.size()));
  ASSERT_EQ(write(tapePipe, recording.data(), recording.size()),
            static_cast<ssize_t>(recording.size()));
  const fs::path configuration =
      folder.WriteText("asound.conf",
                       "pcm.!default {\n  type file\n  slave.pcm { type null }\n"
                       "  file \"/dev/null\"\n  infile \"" +
                           tapePath.string() + "\"\n  format \"raw\"\n}\n");

  Launch launch{.program = fs::path(KASPREL_BINARY_DIR) / "KasprelPe",
                .arguments = {"-o", "rec"},
                .folder = folder.Path()};
  if (row.plain) launch.arguments.emplace_back("-c");
  launch.standardInput = keysPath;
  launch.environment = {{"ALSA_CONFIG_PATH", configuration.string()},
                        {"KASPREL_CAPTURE_DEVICE", std::nullopt}};
  BackgroundProgram program(launch);
  const auto lastBlockFoundAndPipeEmpty = [&] {
    int waiting = 1;
    return Occurrences(ReadText(folder.File("rec.log")), "Found : ") == blocks.size() &&
           ioctl(tapePipe, FIONREAD, &waiting) == 0 && waiting == 0;
  };
  const bool waiting = WaitUntil(program, lastBlockFoundAndPipeEmpty, milliseconds(60000));
  if (waiting) program.Signal(row.signalNumber);
  // Nothing but the signal can move the program on while it waits: the note shows that the
  // wait itself acted on it. Only then is the tape pipe closed. The capture thread sits in the
  // file plugin's read of the pipe, where nothing but the pipe's end can wake it, and the
  // engine joins that thread when it is unloaded.
  const bool noted = waiting && WaitForText(program, folder.File("rec.log"),
                                            "Execution interrupted", milliseconds(60000));
  close(tapePipe);
  const std::optional<BackgroundProgram::End> end = program.Wait(milliseconds(60000));
  close(keysPipe);
  ASSERT_TRUE(waiting) << "the recording did not get to the end of the tape: "
                       << ReadText(folder.File("console.txt"));
  ASSERT_TRUE(noted) << "the waiting recording did not act on the signal";
  ASSERT_TRUE(end.has_value()) << "still running after the signal";

  const std::vector<std::vector<std::uint8_t>> found =
      CheckInterruptedRun(folder, *end, row.signalNumber, row.eventName, "\n", "rec.log", "rec.uef",
                          row.plain, "Kasprel Pellino V2.3");
  EXPECT_EQ(found, blocks);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, InterruptedRecording,
    ::testing::Values(RecordingRow{"ControlCPlain", SIGINT, "Control C", true},
                      RecordingRow{"ShutdownCompressed", SIGTERM, "Shutdown", false},
                      RecordingRow{"CloseCompressed", SIGHUP, "Close", false}),
    [](const ::testing::TestParamInfo<RecordingRow>& row) { return row.param.name; });

}  // namespace
