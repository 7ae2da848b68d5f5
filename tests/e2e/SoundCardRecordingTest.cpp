// Recording from the sound card as a user sees it, end to end through ALSA's file plugin: the
// level meter on a terminal (and none on a pipe), the recording kept in rec.flac, the final
// reading of that file that picks the phase by itself, a clipped stretch, an interruption and a
// missing device. The recording fed is a tapesynth tape, 16-bit mono at 44100 samples per
// second with its polarity inverted, which the live reading (expecting +0) cannot read.
//
// Pacing as in SoundCardTest: the whole recording sits in a named pipe before the program
// starts, the test keeps the pipe open for writing, and types q only when the program has taken
// every byte. Four buffers of silence after the tape make sure that by then the decoder has read
// past its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/BackgroundProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace {

using namespace std::chrono_literals;
using TestSupport::TempDir;

constexpr std::size_t kCardBufferSamples = 16384;
constexpr const char* kTape = KASPREL_TEST_DATA_DIR "/soundcard/kept_inv16.wav";
constexpr const char* kManifest = KASPREL_TEST_DATA_DIR "/soundcard/kept_inv16.wav.manifest.json";
// The plain WAV header of the tape file: the samples start after it.
constexpr std::size_t kWavHeaderBytes = 44;
constexpr std::uint32_t kRateHz = 44100;

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// The tape's samples, and four buffers of silence after them.
std::vector<std::int16_t> TapeSamples() {
  const std::vector<std::uint8_t> wav = ReadFile(kTape);
  std::vector<std::int16_t> samples;
  for (std::size_t at = kWavHeaderBytes; at + 1 < wav.size(); at += 2) {
    samples.push_back(static_cast<std::int16_t>(wav[at] | (wav[at + 1] << 8)));
  }
  samples.resize(samples.size() + 4 * kCardBufferSamples, 0);
  return samples;
}

/// The BBC blocks of the tape, byte for byte, as the manifest lists them.
std::vector<std::vector<std::uint8_t>> ManifestBlocks() {
  std::ifstream file(kManifest);
  const nlohmann::json manifest = nlohmann::json::parse(file);
  std::vector<std::vector<std::uint8_t>> blocks;
  for (const nlohmann::json& event : manifest["events"]) {
    if (event["type"] != "block" || event["kind"] != "bbc") continue;
    const std::string hex = event["hex"];
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    }
    blocks.push_back(bytes);
  }
  return blocks;
}

std::vector<std::uint8_t> DeviceBytes(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (const std::int16_t sample : samples) {
    const auto word = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  return bytes;
}

/// The samples of a FLAC file, with its rate and channel count; empty when it cannot be read.
struct FlacFile {
  std::vector<std::int16_t> samples;
  int rate = 0;
  int channels = 0;
  int format = 0;
};
FlacFile ReadFlac(const std::filesystem::path& path) {
  FlacFile flac;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return flac;
  flac.rate = info.samplerate;
  flac.channels = info.channels;
  flac.format = info.format;
  flac.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  flac.samples.resize(static_cast<std::size_t>(
      sf_read_short(file, flac.samples.data(), static_cast<sf_count_t>(flac.samples.size()))));
  sf_close(file);
  return flac;
}

/// The recording waits in a named pipe that ALSA's file plugin reads as the default capture
/// device; the keys go through a second named pipe.
class Recording {
 public:
  Recording(const TempDir& folder, const std::vector<std::int16_t>& samples)
      : tapePath_(folder.File("tape.pipe")), keysPath_(folder.File("keys.pipe")) {
    const std::vector<std::uint8_t> bytes = DeviceBytes(samples);
    EXPECT_EQ(::mkfifo(tapePath_.c_str(), 0600), 0);
    EXPECT_EQ(::mkfifo(keysPath_.c_str(), 0600), 0);
    // Opened for reading and writing, the pipe neither waits for a reader nor ends when the
    // program has read it dry.
    tapePipe_ = ::open(tapePath_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(tapePipe_, 0);
    EXPECT_GE(::fcntl(tapePipe_, F_SETPIPE_SZ, static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()))
        << "the pipe cannot hold the whole recording";
    EXPECT_EQ(::write(tapePipe_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    configuration_ = folder.WriteText("asound.conf",
                                      "pcm.!default {\n  type file\n  slave.pcm { type null }\n"
                                      "  file \"/dev/null\"\n  infile \"" +
                                          tapePath_.string() + "\"\n  format \"raw\"\n}\n");
  }
  ~Recording() {
    if (tapePipe_ >= 0) ::close(tapePipe_);
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  TestSupport::EnvironmentChanges Environment() const {
    return {{"ALSA_CONFIG_PATH", configuration_.string()},
            {"KASPREL_CAPTURE_DEVICE", std::nullopt}};
  }
  const std::filesystem::path& KeysPath() const { return keysPath_; }
  void CloseTape() {
    if (tapePipe_ >= 0) ::close(tapePipe_);
    tapePipe_ = -1;
  }

  /// True once the program has taken every byte of the recording.
  bool Taken() const {
    int waiting = 1;
    return ::ioctl(tapePipe_, FIONREAD, &waiting) == 0 && waiting == 0;
  }

  /// Types q once the program has taken the whole recording, then closes both pipes. Gives up
  /// when the program has ended or at the deadline, closing them all the same.
  void TypeQWhenTaken(const std::atomic<bool>& programEnded) {
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    const auto goOn = [&] { return !programEnded && std::chrono::steady_clock::now() < deadline; };
    int keys = -1;
    // No reader yet (ENXIO) until the shell has opened the pipe as the program's input.
    while (keys < 0 && goOn()) {
      keys = ::open(keysPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (keys < 0) std::this_thread::sleep_for(10ms);
    }
    bool taken = false;
    while (!taken && goOn()) {
      taken = Taken();
      if (!taken) std::this_thread::sleep_for(10ms);
    }
    if (keys >= 0 && taken) {
      EXPECT_EQ(::write(keys, "q", 1), 1);
    }
    ::close(tapePipe_);
    tapePipe_ = -1;
    if (keys >= 0) ::close(keys);
  }

 private:
  std::filesystem::path tapePath_;
  std::filesystem::path keysPath_;
  std::filesystem::path configuration_;
  int tapePipe_ = -1;
};

enum class Console { kTerminal, kPipe };

/// KasprelPe -o rec (and the options), recording until q. On a terminal (a pseudo-terminal that
/// script(1) opens) standard output and standard error both arrive in standardOutput.
TestSupport::RunResult RecordUntilQ(const TempDir& folder, Recording& recording, Console console,
                                    const std::string& options = "") {
  TestSupport::RunOptions run;
  run.environment = recording.Environment();
  run.workingDirectory = folder.Path();
  run.timeout = 120s;
  const std::filesystem::path launcher = std::filesystem::path(KASPREL_BINARY_DIR) / "KasprelPe";
  const std::string command =
      console == Console::kTerminal
          ? "exec script -qfec \"'$0' -o rec " + options + "\" /dev/null < keys.pipe"
          : "exec \"$0\" -o rec " + options + " < keys.pipe";
  std::atomic<bool> programEnded = false;
  std::thread typist([&] { recording.TypeQWhenTaken(programEnded); });
  TestSupport::RunResult result =
      TestSupport::RunProgram("/bin/sh", {"-c", command, launcher.string()}, run);
  programEnded = true;
  typist.join();
  return result;
}

/// The lines the meter drew: each begins with a carriage return and shows the level in dBFS.
std::vector<std::string> MeterLines(const std::string& console) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while ((at = console.find('\r', at)) != std::string::npos) {
    const std::size_t end = console.find_first_of("\r\n", at + 1);
    const std::string line = console.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    if (line.find(" dBFS [") != std::string::npos) lines.push_back(line);
    at = at + 1;
  }
  return lines;
}

/// The FLAC file holds the samples fed, in order, from the first one: at least the whole tape.
void ExpectKeptAsFed(const TempDir& folder, const std::vector<std::int16_t>& fed,
                     std::size_t tapeSamples) {
  ASSERT_TRUE(folder.Exists("rec.flac"));
  const FlacFile flac = ReadFlac(folder.File("rec.flac"));
  EXPECT_EQ(flac.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  EXPECT_EQ(flac.rate, static_cast<int>(kRateHz));
  EXPECT_EQ(flac.channels, 1);
  EXPECT_GE(flac.samples.size(), tapeSamples);
  // Once the pipe is read dry the file plugin delivers silence.
  std::vector<std::int16_t> expected = fed;
  expected.resize(std::max(fed.size(), flac.samples.size()), 0);
  EXPECT_TRUE(std::equal(flac.samples.begin(), flac.samples.end(), expected.begin()))
      << "the kept file differs from the samples fed";
  // No temporary file is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
  }
}

struct ConsoleRow {
  const char* name;
  Console console;
};

class SoundCardRecording : public ::testing::TestWithParam<ConsoleRow> {};

TEST_P(SoundCardRecording, KeepsTheRecordingAndTheFinalReadingChoosesThePhase) {
  TempDir folder;
  const std::vector<std::int16_t> fed = TapeSamples();
  const std::size_t tapeSamples = fed.size() - 4 * kCardBufferSamples;
  Recording recording(folder, fed);
  const TestSupport::RunResult result = RecordUntilQ(folder, recording, GetParam().console);
  ASSERT_FALSE(result.timedOut) << result.standardOutput << result.standardError;
  EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
  const std::string console = result.standardOutput + result.standardError;

  const std::vector<std::string> meter = MeterLines(result.standardOutput);
  if (GetParam().console == Console::kTerminal) {
    // About 0.37 s a buffer: the tape and the silence after it make at least eight lines.
    EXPECT_GE(meter.size(), 8u) << result.standardOutput;
    for (const std::string& line : meter) EXPECT_EQ(line.find("CLIP"), std::string::npos) << line;
    // The tape peaks at -6 dBFS (a little more with its hiss): the loudest line shows it, with
    // 27 of the bar's 30 cells filled; the silence after it shows as silence.
    double loudest = -200.0;
    for (const std::string& line : meter) loudest = std::max(loudest, std::stod(line.substr(0, 6)));
    EXPECT_NEAR(loudest, -6.0, 0.5) << result.standardOutput;
    EXPECT_NE(result.standardOutput.find(" dBFS [###########################---]"),
              std::string::npos);
    EXPECT_TRUE(meter.back().starts_with(" -99.9 dBFS [------------------------------]"))
        << meter.back();
  } else {
    EXPECT_TRUE(meter.empty()) << result.standardOutput;
    EXPECT_EQ(result.standardOutput.find('\r'), std::string::npos);
  }

  ExpectKeptAsFed(folder, fed, tapeSamples);

  ASSERT_TRUE(folder.Exists("rec.uef"));
  const TestSupport::UefFile uef = TestSupport::ReadUefFile(folder.File("rec.uef"));
  EXPECT_EQ(TestSupport::DataBlocks(uef), ManifestBlocks());
  EXPECT_NE(console.find("Summary: rec.uef written; 1 block in 1 file: 1 good, 0 defective, "
                         "0 missing."),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("  The recording is kept in rec.flac."), std::string::npos) << console;
  EXPECT_NE(console.find("  Final reading: rec.flac read again as a file (expected phase +180) "
                         "found 1 good block, the live reading 0; the UEF holds the final "
                         "reading, which found more."),
            std::string::npos)
      << console;
  // The live LOG stays as the live reading wrote it, and its end says which reading the UEF
  // holds.
  const std::string log = folder.ReadText("rec.log");
  EXPECT_NE(log.find("Expected phase shift is +0."), std::string::npos) << log;
  EXPECT_TRUE(
      log.ends_with("Final reading: rec.flac read again as a file (expected phase +180) "
                    "found 1 good block, the live reading 0; the UEF holds the final "
                    "reading, which found more.\n\n"))
      << log;
}

INSTANTIATE_TEST_SUITE_P(Consoles, SoundCardRecording,
                         ::testing::Values(ConsoleRow{"Terminal", Console::kTerminal},
                                           ConsoleRow{"Pipe", Console::kPipe}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SoundCardRecordingClipped, TheMeterMarksTheStretchAndTheSummaryNamesIt) {
  TempDir folder;
  std::vector<std::int16_t> fed = TapeSamples();
  // The deck turned up too far for a moment in the first carrier tone, from 0.40 s to 0.45 s:
  // every crest of the tone is cut off at full scale.
  for (std::size_t at = kRateHz * 40 / 100; at < kRateHz * 45 / 100; ++at) {
    fed[at] = static_cast<std::int16_t>(std::clamp(fed[at] * 8, -32768, 32767));
  }
  Recording recording(folder, fed);
  const TestSupport::RunResult result = RecordUntilQ(folder, recording, Console::kTerminal);
  ASSERT_FALSE(result.timedOut) << result.standardOutput;
  const std::vector<std::string> meter = MeterLines(result.standardOutput);
  int marked = 0;
  for (const std::string& line : meter) {
    if (line.find(" CLIP ") != std::string::npos) ++marked;
  }
  // The stretch lies in the second buffer (0.37 s to 0.74 s): one line marks it, and from there
  // on every line counts one clipped stretch.
  EXPECT_EQ(marked, 1) << result.standardOutput;
  ASSERT_FALSE(meter.empty());
  EXPECT_TRUE(meter.front().ends_with("clipped 0")) << meter.front();
  EXPECT_TRUE(meter.back().ends_with("clipped 1")) << meter.back();
  EXPECT_NE(result.standardOutput.find("  The recording clipped in 1 stretch at 0:00.4: blocks "
                                       "there may be misread; turn the deck's volume down and "
                                       "record again."),
            std::string::npos)
      << result.standardOutput;
}

TEST(SoundCardRecordingInterrupted, KeepsTheRecordingUpToTheStopAndEndsAsAnInterruption) {
  TempDir folder;
  const std::vector<std::int16_t> fed = TapeSamples();
  Recording recording(folder, fed);
  // The keys pipe needs a writer before the program opens it; no key is ever typed.
  const int keys = ::open(recording.KeysPath().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(keys, 0);
  TestSupport::BackgroundProgram program({std::filesystem::path(KASPREL_BINARY_DIR) / "KasprelPe",
                                          {"-o", "rec"},
                                          folder.Path(),
                                          recording.KeysPath(),
                                          recording.Environment()});
  ASSERT_TRUE(TestSupport::WaitUntil(
      program, [&] { return recording.Taken() && folder.Exists("rec.log"); }, 60s))
      << TestSupport::ReadText(folder.File("console.txt"))
      << TestSupport::ReadText(folder.File("error.txt"));
  // The decoder is never more than three buffers behind the device: by then it has read the
  // tape's samples up to its last buffer.
  std::this_thread::sleep_for(500ms);
  program.Signal(SIGINT);
  // The capture thread sits in the file plugin's read of the pipe, where only the pipe's end
  // wakes it: the pipe is closed once the program has acted on the signal.
  EXPECT_TRUE(
      TestSupport::WaitForText(program, folder.File("rec.log"), "Execution interrupted", 60s));
  recording.CloseTape();
  const std::optional<TestSupport::BackgroundProgram::End> end = program.Wait(60s);
  ::close(keys);
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(end->exited);
  EXPECT_EQ(end->exitStatus, 128 + SIGINT);

  ExpectKeptAsFed(folder, fed, kCardBufferSamples);
  const std::string log = folder.ReadText("rec.log");
  EXPECT_TRUE(log.ends_with("\nExecution interrupted\n")) << log;
  EXPECT_EQ(log.find("Final reading"), std::string::npos) << "no reading after an interruption";
  const TestSupport::UefFile uef = TestSupport::ReadUefFile(folder.File("rec.uef"));
  ASSERT_FALSE(uef.chunks.empty());
  const TestSupport::UefChunk& last = uef.chunks.back();
  EXPECT_EQ(last.id, TestSupport::kUefOriginChunk);
  EXPECT_EQ(std::string(last.payload.begin(), last.payload.end()),
            std::string("Kasprel Pellino V2.3 was interrupted.") + '\0');
  const std::string error = TestSupport::ReadText(folder.File("error.txt"));
  EXPECT_NE(error.find("(interrupted by "), std::string::npos) << error;
  EXPECT_NE(error.find("  The recording up to the interruption is kept in rec.flac."),
            std::string::npos)
      << error;
}

TEST(SoundCardRecordingWithoutDevice, NamesTheDeviceTriedAndHowToChooseAnother) {
  TempDir folder;
  Recording recording(folder, std::vector<std::int16_t>(16, 0));
  TestSupport::RunOptions run;
  run.environment = {recording.Environment().front(), {"KASPREL_CAPTURE_DEVICE", "nosuchdevice"}};
  run.workingDirectory = folder.Path();
  run.timeout = 60s;
  const TestSupport::RunResult result = TestSupport::RunProgram(
      std::filesystem::path(KASPREL_BINARY_DIR) / "KasprelPe", {"-o", "rec"}, run);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.standardError,
            "No recording device could be opened: nosuchdevice; set KASPREL_CAPTURE_DEVICE to "
            "another device; arecord -L lists them.\n");
  EXPECT_FALSE(folder.Exists("rec.uef"));
  EXPECT_FALSE(folder.Exists("rec.log"));
  EXPECT_FALSE(folder.Exists("rec.flac"));
}

}  // namespace
