// Sound capture through ALSA without sound hardware: the file plugin plays a file as the
// recording. The buffers fill in the order they were queued, a source that runs dry leaves them
// as they were, and opening tells a missing device from a broken one without ALSA writing its
// own lines on standard error.
#include "platform/Capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/platform/PlatformScopes.h"
#include "tests/support/TempDir.h"

namespace {

using Platform_ns::BufferState;
using Platform_ns::CaptureResult;

constexpr std::chrono::milliseconds kPatience{10000};
constexpr std::uint8_t kUntouched = 0xA5;

// Bytes that differ between any two positions of one buffer and between buffers, so a buffer
// filled out of turn or from the wrong place shows.
std::vector<std::uint8_t> Recording(std::size_t bytes) {
  std::vector<std::uint8_t> recording(bytes);
  for (std::size_t index = 0; index < bytes; ++index) {
    recording[index] = static_cast<std::uint8_t>(index * 7 + index / 251);
  }
  return recording;
}

TEST(AlsaCapture, FillsTheQueuedBuffersInTurnAndLeavesThemAsTheyWereWhenTheSourceRunsDry) {
  constexpr std::size_t kBufferBytes = 4096;
  TestSupport::TempDir folder;
  const std::vector<std::uint8_t> recording = Recording(4 * kBufferBytes + 100);
  PlatformTest::FileCaptureDevice device(folder, recording);

  auto capture = Platform_ns::CreateCapture();
  ASSERT_EQ(capture->OpenDevice(), CaptureResult::Done);
  EXPECT_TRUE(capture->OffersRate(44100));
  EXPECT_TRUE(capture->OffersRate(22050));
  ASSERT_EQ(capture->Configure(44100), CaptureResult::Done);
  ASSERT_EQ(capture->Start(), CaptureResult::Done);

  std::vector<std::vector<std::uint8_t>> buffers(3, std::vector<std::uint8_t>(kBufferBytes));
  for (auto& buffer : buffers) {
    std::fill(buffer.begin(), buffer.end(), kUntouched);
    ASSERT_EQ(capture->Queue(buffer), CaptureResult::Done);
  }
  std::vector<std::uint8_t> fourth(kBufferBytes, kUntouched);
  EXPECT_EQ(capture->Queue(fourth), CaptureResult::Failed) << "three buffers at most";

  // Six buffers in turn: four full of the recording, then 100 bytes, then nothing.
  std::vector<std::uint8_t> expected = recording;
  expected.resize(6 * kBufferBytes, kUntouched);
  for (std::size_t turn = 0; turn < 6; ++turn) {
    ASSERT_EQ(capture->WaitForOldest(kPatience), BufferState::Full) << "turn " << turn;
    std::vector<std::uint8_t>& buffer = buffers[turn % 3];
    const auto from = expected.begin() + static_cast<std::ptrdiff_t>(turn * kBufferBytes);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), from)) << "turn " << turn;
    std::fill(buffer.begin(), buffer.end(), kUntouched);
    ASSERT_EQ(capture->Queue(buffer), CaptureResult::Done);
  }
  capture->Close();
  capture->Close();
}

struct OpeningCase {
  const char* name;
  const char* moreDevices;
  std::optional<std::string> deviceVariable;
  bool recordingExists;
  CaptureResult expected;
};
void PrintTo(const OpeningCase& row, std::ostream* out) {
  *out << row.name;
}

class AlsaOpening : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(AlsaOpening, TellsAMissingDeviceFromABrokenOneAndKeepsStandardErrorQuiet) {
  const OpeningCase& row = GetParam();
  TestSupport::TempDir folder;
  PlatformTest::FileCaptureDevice device(folder, Recording(10), row.moreDevices);
  PlatformTest::ScopedEnvironment deviceName("KASPREL_CAPTURE_DEVICE", row.deviceVariable);
  if (!row.recordingExists) std::filesystem::remove(folder.File("recording.raw"));

  // Standard error goes to a file while the device is opened and closed.
  std::fflush(stderr);
  const int savedError = ::dup(STDERR_FILENO);
  const std::filesystem::path errorFile = folder.File("stderr.txt");
  const int errorDescriptor = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(errorDescriptor, 0);
  ::dup2(errorDescriptor, STDERR_FILENO);
  ::close(errorDescriptor);
  CaptureResult result = CaptureResult::Done;
  {
    auto capture = Platform_ns::CreateCapture();
    result = capture->OpenDevice();
  }
  std::fflush(stderr);
  ::dup2(savedError, STDERR_FILENO);
  ::close(savedError);

  EXPECT_EQ(result, row.expected);
  EXPECT_EQ(folder.ReadText("stderr.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, AlsaOpening,
    ::testing::Values(
        OpeningCase{"DefaultPlaysTheFile", "", std::nullopt, true, CaptureResult::Done},
        OpeningCase{"EmptyNameMeansDefault", "", "", true, CaptureResult::Done},
        OpeningCase{"NamedDevice", "pcm.tape { type null }\n", "tape", true, CaptureResult::Done},
        OpeningCase{"UnknownName", "", "nosuchdevice", true, CaptureResult::NoDevice},
        OpeningCase{"SoundCardNotThere", "pcm.card { type hw card 7 }\n", "card", true,
                    CaptureResult::NoDevice},
        OpeningCase{"FileBehindTheDeviceMissing", "", std::nullopt, false, CaptureResult::NoDevice},
        OpeningCase{"BrokenConfiguration", "pcm.broken { type null rate 48000 }\n", "broken", true,
                    CaptureResult::Failed}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
