// Recording from the sound card end to end, without sound hardware: KasprelPe -o rec records a
// rendered BBC tape from ALSA's file plugin, stops when q is typed on standard input, and
// writes rec.uef and rec.log with every block exact.
//
// Pacing. The file plugin reads its source once per read of the device and copies only what
// arrived, and the null device under it delivers as fast as it is asked. So the whole recording
// is put into a named pipe before the program starts (a partly filled pipe would leave holes of
// silence in the tape), and the test keeps the pipe open for writing: once the program has
// taken every byte, its capture thread waits in the pipe. Only then is q typed and the pipe
// closed. Four buffers of silence after the tape make sure that by then the decoder has read
// past the end of the tape: it is never more than three buffers behind the capture thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace {

using namespace std::chrono_literals;
using TestSupport::TempDir;

constexpr std::uint32_t kRecordingRateHz = 44100;
constexpr std::size_t kCardBufferSamples = 16384;
constexpr std::uint8_t kUnsignedSilence = 128;
constexpr const char* kRecordingNotice = "Recording from the sound card, press Esc or Q to stop.";

std::vector<std::uint8_t> FileData(std::size_t bytes) {
  std::vector<std::uint8_t> data(bytes);
  std::uint32_t state = 12345;
  for (std::uint8_t& byte : data) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return data;
}

/// Types q on the program's standard input once the program has taken the whole tape from the
/// pipe, then closes both pipes. Gives up when the program has ended or at the deadline,
/// closing them all the same.
void TypeQWhenTheTapeIsTaken(int tapePipe, const std::filesystem::path& keysPipe,
                             const std::atomic<bool>& programEnded) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  const auto goOn = [&] { return !programEnded && std::chrono::steady_clock::now() < deadline; };
  int keys = -1;
  // No reader yet (ENXIO) until the shell has opened the pipe as the program's input.
  while (keys < 0 && goOn()) {
    keys = ::open(keysPipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (keys < 0) std::this_thread::sleep_for(10ms);
  }
  int waiting = 1;
  while (waiting > 0 && goOn()) {
    if (::ioctl(tapePipe, FIONREAD, &waiting) != 0) break;
    if (waiting > 0) std::this_thread::sleep_for(10ms);
  }
  if (keys >= 0 && waiting == 0) {
    EXPECT_EQ(::write(keys, "q", 1), 1);
  }
  ::close(tapePipe);
  if (keys >= 0) ::close(keys);
}

TEST(SoundCard, RecordsATapeUntilQAndWritesEveryBlockExactly) {
  TempDir folder;
  TestSupport::TapeWriter tape;
  tape.Gap(0.5);
  TestSupport::BbcFileOptions file;
  file.name = "RECORD";
  file.data = FileData(500);
  file.leaderCyclesBeforeDummy = 1200;
  file.leaderCyclesAfterDummy = 2400;
  file.gapAfterSeconds = 1.0;
  const std::vector<std::vector<std::uint8_t>> blocks = TestSupport::WriteBbcFile(tape, file);
  // The device delivers 16-bit little-endian samples: the 8-bit rendering, each sample in the
  // top eight bits.
  const std::vector<std::uint8_t> rendered =
      TestSupport::RawBytes(TestSupport::RenderSamples(tape.Halves(), kRecordingRateHz), false);
  std::vector<std::uint8_t> recording;
  for (const std::uint8_t sample : rendered) {
    recording.push_back(0);
    recording.push_back(static_cast<std::uint8_t>(sample - kUnsignedSilence));
  }
  recording.resize(recording.size() + 4 * kCardBufferSamples * 2, 0);

  const std::filesystem::path tapePath = folder.File("tape.pipe");
  const std::filesystem::path keysPath = folder.File("keys.pipe");
  ASSERT_EQ(::mkfifo(tapePath.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(keysPath.c_str(), 0600), 0);
  // Opened for reading and writing, the pipe neither waits for a reader nor ends when the
  // program has read it dry.
  const int tapePipe = ::open(tapePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(tapePipe, 0);
  ASSERT_GE(::fcntl(tapePipe, F_SETPIPE_SZ, static_cast<int>(recording.size())),
            static_cast<int>(recording.size()))
      << "the pipe cannot hold the whole recording";
  ASSERT_EQ(::write(tapePipe, recording.data(), recording.size()),
            static_cast<ssize_t>(recording.size()));

  const std::filesystem::path configuration =
      folder.WriteText("asound.conf",
                       "pcm.!default {\n  type file\n  slave.pcm { type null }\n"
                       "  file \"/dev/null\"\n  infile \"" +
                           tapePath.string() + "\"\n  format \"raw\"\n}\n");
  TestSupport::RunOptions options;
  options.environment = {{"ALSA_CONFIG_PATH", configuration.string()},
                         {"KASPREL_CAPTURE_DEVICE", std::nullopt}};
  options.workingDirectory = folder.Path();
  options.timeout = 60s;

  std::atomic<bool> programEnded = false;
  std::thread typist(TypeQWhenTheTapeIsTaken, tapePipe, keysPath, std::cref(programEnded));
  const std::filesystem::path launcher = std::filesystem::path(KASPREL_BINARY_DIR) / "KasprelPe";
  const TestSupport::RunResult result = TestSupport::RunProgram(
      "/bin/sh", {"-c", "exec \"$0\" -o rec < keys.pipe", launcher.string()}, options);
  programEnded = true;
  typist.join();

  ASSERT_FALSE(result.timedOut) << result.standardOutput << result.standardError;
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_NE(result.standardOutput.find(kRecordingNotice), std::string::npos);
  EXPECT_EQ(EndToEnd::OutsideSummary(result.standardError), "")
      << "ALSA keeps its diagnostics to itself";
  ASSERT_TRUE(folder.Exists("rec.uef"));
  ASSERT_TRUE(folder.Exists("rec.log"));

  const TestSupport::UefFile uef = TestSupport::ReadUefFile(folder.File("rec.uef"));
  EXPECT_EQ(TestSupport::DataBlocks(uef), blocks);
  const std::string format = "The input format was sound card.";
  std::vector<std::uint8_t> formatChunk(format.begin(), format.end());
  formatChunk.push_back(0);
  bool formatNamed = false;
  for (const TestSupport::UefChunk* origin : ChunksWithId(uef, TestSupport::kUefOriginChunk)) {
    formatNamed = formatNamed || origin->payload == formatChunk;
  }
  EXPECT_TRUE(formatNamed);
  // The notice is for the person at the console only.
  EXPECT_EQ(folder.ReadText("rec.log").find(kRecordingNotice), std::string::npos);
}

}  // namespace
