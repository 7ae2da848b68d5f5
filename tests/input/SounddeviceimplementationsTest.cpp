// The sound-card source. Recordings come from ALSA's file plugin (no sound hardware needed):
// samples in order across the rotating buffers, silence once the source runs dry, the stop keys
// from a pipe, opening twice, no device. The failures no ALSA device can be made to show come
// from a scripted capture device. Every ending leaves no descriptor, thread or terminal mode
// behind.
#include "engine/input/Sounddeviceimplementations.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/platform/PlatformScopes.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TempDir.h"

namespace {

using Input_ns::CardSound;
using Input_ns::OpenInput;
using Platform_ns::BufferState;
using Platform_ns::CaptureResult;

constexpr std::size_t kBuffer = CardSound::kBufferSamples;
constexpr const char* kFillingProblem = "A problem filling buffer using input device";

/// The message of the error the call raises, or "" when it raises none.
template <class Call>
std::string ErrorOf(Call call) {
  try {
    call();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

// ---------------------------------------------------------------------------------------------
// A scripted capture device: what each step answers. Its buffers stay as they were handed over.

struct DeviceScript {
  CaptureResult open = CaptureResult::Done;
  std::vector<std::uint32_t> offeredRates{44100, 22050};
  CaptureResult configure = CaptureResult::Done;
  CaptureResult start = CaptureResult::Done;
  int failingQueue = 0;  // this Queue call (counted from 1) fails; 0: none does
  CaptureResult queueFailure = CaptureResult::Failed;  // and answers this
  int failingBuffer = 0;  // this buffer waited for (counted from 1) never fills; 0: all fill

  // What the source did with the device.
  std::uint32_t configuredRate = 0;
  bool deviceOpen = false;
};

class ScriptedCapture final : public Platform_ns::Capture {
 public:
  explicit ScriptedCapture(DeviceScript& script) : script_(script) {}
  ~ScriptedCapture() override { Close(); }

  CaptureResult OpenDevice() override {
    script_.deviceOpen = script_.open == CaptureResult::Done;
    return script_.open;
  }
  std::string DeviceName() const override { return "scripted"; }
  std::string HowToChooseAnother() const override { return "choose another script"; }
  bool OffersRate(std::uint32_t samplesPerSecond) override {
    return std::ranges::count(script_.offeredRates, samplesPerSecond) > 0;
  }
  CaptureResult Configure(std::uint32_t samplesPerSecond) override {
    script_.configuredRate = samplesPerSecond;
    return script_.configure;
  }
  CaptureResult Start() override { return script_.start; }
  CaptureResult Queue(std::span<std::uint8_t> /*buffer*/) override {
    ++queueCalls_;
    if (queueCalls_ == script_.failingQueue) return script_.queueFailure;
    if (queued_ == kMaxQueuedBuffers) return CaptureResult::Failed;
    ++queued_;
    return CaptureResult::Done;
  }
  BufferState WaitForOldest(std::chrono::milliseconds /*timeout*/) override {
    ++waits_;
    if (waits_ == script_.failingBuffer || queued_ == 0) {
      return BufferState::Failed;
    }
    --queued_;
    return BufferState::Full;
  }
  void Close() override { script_.deviceOpen = false; }

 private:
  DeviceScript& script_;
  int queueCalls_ = 0;
  int waits_ = 0;
  std::size_t queued_ = 0;
};

CardSound::CaptureFactory Scripted(DeviceScript& script) {
  return [&script] { return std::make_unique<ScriptedCapture>(script); };
}

struct OpeningFailure {
  const char* name;
  DeviceScript script;
  const char* message;
};
void PrintTo(const OpeningFailure& row, std::ostream* out) {
  *out << row.name;
}

class CardSoundOpening : public TestSupport::PellinoEngineTest,
                         public ::testing::WithParamInterface<OpeningFailure> {};

TEST_P(CardSoundOpening, FailsWithItsMessageAndLeavesTheDeviceClosed) {
  DeviceScript script = GetParam().script;
  CardSound card(Scripted(script));
  EXPECT_EQ(ErrorOf([&] { OpenInput(card, ""); }), GetParam().message);
  EXPECT_FALSE(script.deviceOpen);

  // Nothing of the failed attempt stands in the way of the next one.
  script = DeviceScript{};
  EXPECT_EQ(ErrorOf([&] { OpenInput(card, ""); }), "");
  EXPECT_TRUE(script.deviceOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardSoundOpening,
    ::testing::Values(
        OpeningFailure{"NoDevice",
                       {.open = CaptureResult::NoDevice},
                       "No recording device could be opened: scripted; choose another script"},
        OpeningFailure{
            "NoMemory", {.open = CaptureResult::NoMemory}, "Unable to allocate or lock memory"},
        OpeningFailure{"DeviceVanished",
                       {.open = CaptureResult::BadDeviceId},
                       "Specified device identifier is out of range"},
        OpeningFailure{
            "NoDriver", {.open = CaptureResult::NoDriver}, "No device driver is present"},
        OpeningFailure{"DeviceWillNotOpen",
                       {.open = CaptureResult::Failed},
                       "A problem opening the input device"},
        OpeningFailure{
            "NoRateOffered", {.offeredRates = {}}, "No suitable devices found (sampling formats)"},
        OpeningFailure{"Only48000Offered",
                       {.offeredRates = {48000}},
                       "No suitable devices found (sampling formats)"},
        OpeningFailure{"FormatNotTaken",
                       {.configure = CaptureResult::Failed},
                       "A problem opening the input device"},
        OpeningFailure{"WillNotStart",
                       {.start = CaptureResult::Failed},
                       "A problem starting the input device"},
        OpeningFailure{"SecondBufferRefused", {.failingQueue = 2}, kFillingProblem},
        OpeningFailure{"SecondBufferNotPrepared",
                       {.failingQueue = 2, .queueFailure = CaptureResult::PrepareFailed},
                       "A problem preparing buffer for input from device"},
        OpeningFailure{"FirstBufferNeverFills", {.failingBuffer = 1}, kFillingProblem}),
    [](const auto& row) { return std::string(row.param.name); });

struct RateChoice {
  const char* name;
  std::vector<std::uint32_t> offered;
  std::uint32_t chosenHz;
};
void PrintTo(const RateChoice& row, std::ostream* out) {
  *out << row.name;
}

class CardSoundRates : public TestSupport::PellinoEngineTest,
                       public ::testing::WithParamInterface<RateChoice> {};

TEST_P(CardSoundRates, RecordsAt44100WhenOfferedElseAt22050) {
  DeviceScript script{.offeredRates = GetParam().offered};
  CardSound card(Scripted(script));
  OpenInput(card, "");
  EXPECT_EQ(script.configuredRate, GetParam().chosenHz);
  EXPECT_EQ(card.SamplingRate(), GetParam().chosenHz);
}

INSTANTIATE_TEST_SUITE_P(Table, CardSoundRates,
                         ::testing::Values(RateChoice{"BothRates", {22050, 44100}, 44100},
                                           RateChoice{"Only44100", {44100}, 44100},
                                           RateChoice{"Only22050", {22050}, 22050}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// Recordings through ALSA.

// Samples whose top eight bits differ between any two positions of a buffer and between
// buffers, so a buffer read out of turn or a stale sample shows; the low eight bits differ too.
std::vector<std::int16_t> Recording(std::size_t samples) {
  std::vector<std::int16_t> recording(samples);
  for (std::size_t index = 0; index < samples; ++index) {
    const auto top = static_cast<std::uint8_t>(index * 7 + index / 251);
    recording[index] = static_cast<std::int16_t>(static_cast<std::int8_t>(top) * 256 +
                                                 static_cast<int>(index % 256));
  }
  return recording;
}

/// The samples as the device delivers them: little-endian, two bytes each.
std::vector<std::uint8_t> DeviceBytes(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes;
  for (const std::int16_t sample : samples) {
    const auto word = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  return bytes;
}

/// What the decoder reads of a sample: its top eight bits.
int TopEightBits(std::int16_t sample) {
  return sample >> 8;
}

class CardSoundRecording : public TestSupport::PellinoEngineTest {
 protected:
  TestSupport::TempDir folder;
};

TEST_F(CardSoundRecording, DeliversTheTopEightBitsOfEachSampleInOrderThenSilence) {
  // 16-bit samples are read by their top eight bits, rounding down.
  std::vector<std::int16_t> recording{-32768, 0, 32767, -1, 256, 255, -256, -257};
  const std::vector<std::int16_t> pattern = Recording(3 * kBuffer + kBuffer / 2);
  recording.insert(recording.end(), pattern.begin() + 8, pattern.end());
  PlatformTest::FileCaptureDevice device(folder, DeviceBytes(recording));

  CardSound card;
  OpenInput(card, "");
  EXPECT_EQ(card.SamplingRate(), 44100u);
  EXPECT_EQ(engine.console.str(), "Recording from the sound card, press Esc or Q to stop.\n");

  std::vector<int> samples;
  for (int index = 0; index < 8; ++index) samples.push_back(card.ReadSample().first);
  EXPECT_EQ(samples, (std::vector<int>{-128, 0, 127, -1, 1, 0, -1, -2}));

  // Six buffers: three and a half of the recording, then nothing but the zero level, although
  // the buffers used again held samples before.
  for (std::size_t index = 8; index < 6 * kBuffer; ++index) {
    const int expected = index < recording.size() ? TopEightBits(recording[index]) : 0;
    const int peeked = card.PeekSample();
    const auto [sample, atEnd] = card.ReadSample();
    ASSERT_EQ(sample, expected) << "sample " << index;
    ASSERT_EQ(peeked, expected) << "sample " << index;
    ASSERT_FALSE(atEnd);
  }
  EXPECT_FALSE(card.EndOfInput());
  card.Close();
}

struct StopKeys {
  const char* name;
  const char* typed;
  int endsAtBufferEnd;  // the end of this buffer (counted from 1) brings the end; 0: never
};
void PrintTo(const StopKeys& row, std::ostream* out) {
  *out << row.name;
}

class CardSoundStopKeys : public CardSoundRecording,
                          public ::testing::WithParamInterface<StopKeys> {};

TEST_P(CardSoundStopKeys, TakeEffectAtTheEndOfTheBufferBeingRead) {
  PlatformTest::FileCaptureDevice device(folder, DeviceBytes(Recording(5 * kBuffer)));
  PlatformTest::KeyPipe keys;
  CardSound card;
  OpenInput(card, "");
  // Typed in the middle of the first buffer.
  for (int index = 0; index < 100; ++index) card.ReadSample();
  keys.Type(GetParam().typed);

  std::size_t samplesRead = 100;
  while (!card.EndOfInput() && samplesRead < 4 * kBuffer) {
    EXPECT_FALSE(card.ReadSample().second);
    ++samplesRead;
  }
  if (GetParam().endsAtBufferEnd == 0) {
    EXPECT_FALSE(card.EndOfInput());
  } else {
    // The read that moves past the end of that buffer is the first to see the end.
    EXPECT_EQ(samplesRead, GetParam().endsAtBufferEnd * kBuffer + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CardSoundStopKeys,
                         ::testing::Values(StopKeys{"Esc", "\x1b", 1}, StopKeys{"UpperQ", "Q", 1},
                                           StopKeys{"LowerQ", "q", 1},
                                           StopKeys{"OtherKeyDropped", "x", 0},
                                           StopKeys{"OtherKeyThenQ", "xq", 2}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CardSoundRecording, OpeningTwiceIsRefusedAndTheRecordingGoesOn) {
  const std::vector<std::int16_t> recording = Recording(2 * kBuffer);
  PlatformTest::FileCaptureDevice device(folder, DeviceBytes(recording));
  CardSound card;
  card.Open("");
  EXPECT_EQ(ErrorOf([&] { card.Open(""); }), "Already opened sound card input");
  for (std::size_t index = 0; index < recording.size(); ++index) {
    ASSERT_EQ(card.ReadSample().first, TopEightBits(recording[index])) << "sample " << index;
  }
}

TEST_F(CardSoundRecording, NoDeviceByTheNameGivenNamesItAndHowToChooseAnother) {
  PlatformTest::FileCaptureDevice device(folder, DeviceBytes(Recording(10)));
  PlatformTest::ScopedEnvironment name("KASPREL_CAPTURE_DEVICE", "nosuchdevice");
  const std::size_t descriptors = PlatformTest::OpenDescriptors();
  CardSound card;
  EXPECT_EQ(ErrorOf([&] { OpenInput(card, ""); }),
            "No recording device could be opened: nosuchdevice; set KASPREL_CAPTURE_DEVICE to "
            "another device; arecord -L lists them");
  EXPECT_EQ(PlatformTest::OpenDescriptors(), descriptors);
  EXPECT_EQ(engine.console.str(), "");
}

// ---------------------------------------------------------------------------------------------
// However a recording ends, it leaves no descriptor, no thread and no terminal mode behind.

enum class Ending { StopKeyThenClose, DestroyedWhileRecording, DeviceFailsWhileReading };

struct EndingCase {
  const char* name;
  Ending ending;
};
void PrintTo(const EndingCase& row, std::ostream* out) {
  *out << row.name;
}

class CardSoundEnding : public CardSoundRecording,
                        public ::testing::WithParamInterface<EndingCase> {};

TEST_P(CardSoundEnding, LeavesNothingOpenAndGivesTheTerminalItsModeBack) {
  PlatformTest::FileCaptureDevice device(folder, DeviceBytes(Recording(3 * kBuffer)));
  PlatformTest::PseudoTerminal terminal;
  termios before{};
  ASSERT_EQ(::tcgetattr(terminal.Terminal(), &before), 0);
  const std::size_t descriptors = PlatformTest::OpenDescriptors();
  const std::size_t threads = PlatformTest::RunningThreads();

  DeviceScript script{.failingBuffer = 2};
  auto card = GetParam().ending == Ending::DeviceFailsWhileReading
                  ? std::make_unique<CardSound>(Scripted(script))
                  : std::make_unique<CardSound>();
  OpenInput(*card, "");
  termios during{};
  ASSERT_EQ(::tcgetattr(terminal.Terminal(), &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the keys are read one by one";

  switch (GetParam().ending) {
    case Ending::StopKeyThenClose: {
      ASSERT_EQ(::write(terminal.Keyboard(), "q", 1), 1);
      pollfd typed{terminal.Terminal(), POLLIN, 0};
      ASSERT_EQ(::poll(&typed, 1, 5000), 1);
      while (!card->EndOfInput()) card->ReadSample();
      card->Close();
      break;
    }
    case Ending::DestroyedWhileRecording:
      card->ReadSample();
      break;
    case Ending::DeviceFailsWhileReading: {
      std::string failure;
      for (std::size_t index = 0; index <= kBuffer && failure.empty(); ++index) {
        failure = ErrorOf([&] { card->ReadSample(); });
      }
      EXPECT_EQ(failure, kFillingProblem);
      break;
    }
  }
  card.reset();

  termios after{};
  ASSERT_EQ(::tcgetattr(terminal.Terminal(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(PlatformTest::OpenDescriptors(), descriptors);
  EXPECT_EQ(PlatformTest::RunningThreads(), threads);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardSoundEnding,
    ::testing::Values(EndingCase{"StopKeyThenClose", Ending::StopKeyThenClose},
                      EndingCase{"DestroyedWhileRecording", Ending::DestroyedWhileRecording},
                      EndingCase{"DeviceFailsWhileReading", Ending::DeviceFailsWhileReading}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
