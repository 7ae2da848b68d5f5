// Recording from the sound card. The device fills three buffers of 16384 signed 16-bit samples
// in turn; the source reads the first while the device holds the other two, and gives each
// buffer back, refilled with the zero level, as soon as it has been read. The decoder reads the
// top eight bits of each sample; the whole sample goes to the meter and the kept file as soon as
// its buffer comes back from the device. The keyboard is looked at once per buffer, so a stop
// key takes effect at the end of the buffer being read.
//
//   queue_[0]  being read, from readIndex_ on    (currentData_)
//   queue_[1]  with the device, filled next      (the one waited for at the end of queue_[0])
//   queue_[2]  with the device, filled after it
#include "engine/input/Sounddeviceimplementations.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "engine/common/Globals.h"
#include "engine/common/Interruption.h"

namespace Input_ns {

namespace {

constexpr const char* kAlreadyOpen = "Already opened sound card input";
constexpr const char* kNoDevice = "No recording device could be opened: ";
constexpr const char* kNoMemory = "Unable to allocate or lock memory";
constexpr const char* kBadDeviceId = "Specified device identifier is out of range";
constexpr const char* kNoDriver = "No device driver is present";
constexpr const char* kPreparingProblem = "A problem preparing buffer for input from device";
constexpr const char* kNoSuitableDevice = "No suitable devices found (sampling formats)";
constexpr const char* kOpeningProblem = "A problem opening the input device";
constexpr const char* kStartingProblem = "A problem starting the input device";
constexpr const char* kFillingProblem = "A problem filling buffer using input device";
constexpr const char* kRecordingNotice = "Recording from the sound card, press Esc or Q to stop.\n";
constexpr const char* kNotAStream = "The sound card is not read from a byte stream";
constexpr const char* kNotRecording = "The sound card is not recording";

// The device delivers little-endian samples into the buffers, which are read as they lie.
static_assert(std::endian::native == std::endian::little);
constexpr std::uint8_t kBitsPerSample = 16;
constexpr std::uint8_t kMonoChannels = 1;
// The decoder reads the top eight bits of a sample.
constexpr int kTopEightBits = 8;

constexpr int kEscapeKey = 27;
bool IsStopKey(int key) {
  return key == kEscapeKey || key == 'Q' || key == 'q';
}

// The wait for a buffer is cut into slices of this length, so that the waiting thread gets the
// chance to act on something else (an interruption) while a device that delivers nothing keeps
// it waiting.
constexpr std::chrono::milliseconds kBufferWaitSlice{100};

}  // namespace

CardSound::CardSound() : CardSound(&Platform_ns::CreateCapture) {}

CardSound::CardSound(CaptureFactory makeCapture) : makeCapture_(std::move(makeCapture)) {}

CardSound::~CardSound() {
  ReleaseDevice();
}

const char* CardSound::AlreadyOpenMessage() const {
  return kAlreadyOpen;
}

void CardSound::OpenStream(std::unique_ptr<std::istream> /*stream*/, const std::string& /*name*/) {
  throw std::logic_error(kNotAStream);
}

void CardSound::Open(const std::string& /*name*/) {
  if (opened_) {
    throw std::runtime_error(kAlreadyOpen);
  }
  // A failure below leaves the device half set up; OpenInput's Close releases it.
  capture_ = makeCapture_();
  switch (capture_->OpenDevice()) {
    case Platform_ns::CaptureResult::Done:
      break;
    case Platform_ns::CaptureResult::NoDevice:
      throw std::runtime_error(kNoDevice + capture_->DeviceName() + "; " +
                               capture_->HowToChooseAnother());
    case Platform_ns::CaptureResult::NoMemory:
      throw std::runtime_error(kNoMemory);
    case Platform_ns::CaptureResult::BadDeviceId:
      throw std::runtime_error(kBadDeviceId);
    case Platform_ns::CaptureResult::NoDriver:
      throw std::runtime_error(kNoDriver);
    case Platform_ns::CaptureResult::Failed:
    case Platform_ns::CaptureResult::PrepareFailed:
      throw std::runtime_error(kOpeningProblem);
  }

  std::uint32_t rateHz = 0;
  if (capture_->OffersRate(kPreferredRateHz)) {
    rateHz = kPreferredRateHz;
  } else if (capture_->OffersRate(kFallbackRateHz)) {
    rateHz = kFallbackRateHz;
  } else {
    throw std::runtime_error(kNoSuitableDevice);
  }
  bitsPerSample_ = kBitsPerSample;
  channels_ = kMonoChannels;
  SetSamplingRate(rateHz);

  if (capture_->Configure(rateHz) != Platform_ns::CaptureResult::Done) {
    throw std::runtime_error(kOpeningProblem);
  }
  if (capture_->Start() != Platform_ns::CaptureResult::Done) {
    throw std::runtime_error(kStartingProblem);
  }
  opened_ = true;

  storage_ = std::make_unique<std::int16_t[]>(std::size_t{kBufferSamples} * kBufferCount);
  for (std::size_t index = 0; index < kBufferCount; ++index) {
    queue_[index] = storage_.get() + index * kBufferSamples;
  }
  currentData_ = queue_[0];
  for (std::int16_t* buffer : queue_) {
    GiveToDevice(buffer);
  }
  keys_ = Platform_ns::OpenConsoleKeys();
  // A terminal that shows nothing while the tape plays looks hung; this line is for the user
  // only and stays out of the LOG.
  Globals_ns::ConsoleOut() << kRecordingNotice << std::flush;
  WaitForBuffer();
  readIndex_ = 0;
  // The kept file begins with the first buffer, so a device that never delivers leaves none.
  tap_.Begin(rateHz, kMonoChannels);
  tap_.Take({currentData_, kBufferSamples});
}

void CardSound::Close() {
  ReleaseDevice();
  Restart();
}

void CardSound::EndRecording() {
  FinishKeptFile();
  ReleaseDevice();
}

void CardSound::FinishKeptFile() {
  // What the device has filled beyond the buffer being read is kept too, in order: the kept
  // file runs up to the moment the recording ended, not only as far as the reading got.
  if (opened_) {
    for (std::size_t next = 1; next < kBufferCount; ++next) {
      if (capture_->WaitForOldest(std::chrono::milliseconds{0}) != Platform_ns::BufferState::Full) {
        break;
      }
      tap_.Take({queue_[next], kBufferSamples});
    }
  }
  tap_.End();
}

void CardSound::Restart() {
  ReleaseDevice();
  storage_.reset();
  queue_ = {};
  currentData_ = nullptr;
  readIndex_ = kBufferSamples;
  SamplesInputInterface::Restart();
}

void CardSound::ReleaseDevice() {
  // The device is stopped and let go before anything frees the buffers it may be filling.
  if (capture_) {
    capture_->Close();
    capture_.reset();
  }
  keys_.reset();
  opened_ = false;
  // What was kept up to here stays a whole file, also when the reading ends by an error or an
  // interruption; a failure to finish it can only be reported by EndRecording.
  try {
    tap_.End();
  } catch (const std::exception&) {
  }
}

std::pair<std::int8_t, bool> CardSound::ReadSample() {
  const std::int8_t sample = PeekSample();
  ++readIndex_;
  return {sample, false};
}

std::int8_t CardSound::PeekSample() {
  if (readIndex_ == kBufferSamples) [[unlikely]] {
    MoveToNextBuffer();
  }
  return static_cast<std::int8_t>(currentData_[readIndex_] >> kTopEightBits);
}

void CardSound::MoveToNextBuffer() {
  if (!opened_) {
    throw std::logic_error(kNotRecording);
  }
  if (const std::optional<int> key = keys_->TakeKey(); key && IsStopKey(*key)) {
    SetEndOfInput();
  }
  WaitForBuffer();
  std::int16_t* const justRead = queue_[0];
  std::rotate(queue_.begin(), queue_.begin() + 1, queue_.end());
  currentData_ = queue_[0];
  readIndex_ = 0;
  GiveToDevice(justRead);
  tap_.Take({currentData_, kBufferSamples});
}

void CardSound::WaitForBuffer() {
  for (;;) {
    switch (capture_->WaitForOldest(kBufferWaitSlice)) {
      case Platform_ns::BufferState::Full:
        return;
      case Platform_ns::BufferState::Pending:
        Interruption_ns::CheckForInterruption();
        break;
      case Platform_ns::BufferState::Failed:
        throw std::runtime_error(kFillingProblem);
    }
  }
}

void CardSound::GiveToDevice(std::int16_t* buffer) {
  // The device writes only what it recorded; a source that runs dry must read as silence, not
  // as the samples this buffer held last time.
  std::fill_n(buffer, kBufferSamples, std::int16_t{0});
  switch (capture_->Queue({reinterpret_cast<std::uint8_t*>(buffer),
                           std::size_t{kBufferSamples} * sizeof(std::int16_t)})) {
    case Platform_ns::CaptureResult::Done:
      return;
    case Platform_ns::CaptureResult::PrepareFailed:
      throw std::runtime_error(kPreparingProblem);
    default:
      throw std::runtime_error(kFillingProblem);
  }
}

}  // namespace Input_ns
