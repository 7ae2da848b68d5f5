// Sound capture on Windows through the multimedia wave-input functions (winmm). The driver
// fills the buffers it was given one after the other in the background and sets the done flag
// in each buffer's header when that buffer is full; the caller's thread looks at the flag of
// the oldest buffer, so no callback, event or window message is needed.
//
// Headers. The driver keeps a pointer to the header of every queued buffer and writes into it
// (flags, bytes recorded), so the headers live here, one per queue place, for as long as the
// buffer is queued: a ring of kMaxQueuedBuffers headers, the oldest queued one at oldest_. A
// header is prepared when its buffer is queued and unprepared when the buffer comes back, so
// any buffer of the caller can take any place.
#include <windows.h>
// mmsystem.h needs the types of windows.h before it.
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <string>

#include "platform/Capture.h"

namespace Platform_ns {

namespace {

/// Each device says which of the classic PCM formats it records in a set of bits, one per
/// rate, channel count and sample size. Only 16-bit mono is of use here.
struct SixteenBitMonoFormat {
  std::uint32_t samplesPerSecond;
  DWORD formatBit;
};
constexpr std::array<SixteenBitMonoFormat, 3> kSixteenBitMonoFormats{{
    {11025, WAVE_FORMAT_1M16},  // 0x4
    {22050, WAVE_FORMAT_2M16},  // 0x40
    {44100, WAVE_FORMAT_4M16},  // 0x400
}};

/// How well a device suits a tape: 44.1 kHz mono 16-bit is best, 22.05 kHz mono 16-bit will do.
enum class DeviceGrade : std::uint8_t { Unsuitable = 0, Rate22050 = 1, Rate44100 = 2 };

DeviceGrade GradeOf(DWORD formats) {
  if ((formats & WAVE_FORMAT_4M16) != 0) return DeviceGrade::Rate44100;
  if ((formats & WAVE_FORMAT_2M16) != 0) return DeviceGrade::Rate22050;
  return DeviceGrade::Unsuitable;
}

// The names for the user when no device could be used.
constexpr const char* kAnyDevice = "any wave-input device (microphone or line in)";
constexpr const char* kChooseAnother =
    "connect or enable a recording device in the Windows sound settings";

constexpr std::uint16_t kMonoChannels = 1;
constexpr std::uint16_t kBitsPerSample = 16;
// One 16-bit mono sample is two bytes: a block of two bytes, twice as many bytes per second as
// samples.
constexpr std::uint16_t kBlockAlignBytes = 2;

// Between two looks at the done flag the thread sleeps this long (in practice one tick of the
// system timer, up to about 16 ms: still far below the 0.37 s a buffer of 16384 samples takes).
constexpr DWORD kPollSleepMilliseconds = 1;

class WaveInCapture final : public Capture {
 public:
  WaveInCapture() = default;
  ~WaveInCapture() override { Close(); }
  WaveInCapture(const WaveInCapture&) = delete;
  WaveInCapture& operator=(const WaveInCapture&) = delete;

  CaptureResult OpenDevice() override;
  std::string DeviceName() const override { return deviceName_.empty() ? kAnyDevice : deviceName_; }
  std::string HowToChooseAnother() const override { return kChooseAnother; }
  bool OffersRate(std::uint32_t samplesPerSecond) override;
  CaptureResult Configure(std::uint32_t samplesPerSecond) override;
  CaptureResult Start() override;
  CaptureResult Queue(std::span<std::uint8_t> buffer) override;
  BufferState WaitForOldest(std::chrono::milliseconds timeout) override;
  void Close() override;

 private:
  /// True when the driver has filled the oldest queued buffer. The driver sets the flag from
  /// its own thread, so it is read afresh each time, and what the driver wrote into the buffer
  /// before setting it is seen after it.
  bool OldestIsDone() {
    const DWORD flags =
        std::atomic_ref<DWORD>(headers_[oldest_].dwFlags).load(std::memory_order_acquire);
    return (flags & WHDR_DONE) != 0;
  }

  /// The chosen device and the formats it records; none until OpenDevice found one.
  bool deviceChosen_ = false;
  UINT deviceId_ = 0;
  DWORD deviceFormats_ = 0;
  std::string deviceName_;

  HWAVEIN handle_ = nullptr;
  bool started_ = false;
  std::array<WAVEHDR, kMaxQueuedBuffers> headers_{};
  std::size_t oldest_ = 0;
  std::size_t queued_ = 0;
};

CaptureResult WaveInCapture::OpenDevice() {
  if (handle_ != nullptr || deviceChosen_) {
    return CaptureResult::Failed;
  }
  const UINT devices = waveInGetNumDevs();
  if (devices == 0) {
    return CaptureResult::NoDevice;
  }
  // From the highest identifier down, a device replaces the choice only when it is strictly
  // better, so among equally good devices the one with the highest identifier is used. The
  // choice is kept only when every device could be asked.
  DeviceGrade bestGrade = DeviceGrade::Unsuitable;
  UINT bestId = 0;
  DWORD bestFormats = 0;
  std::string bestName;
  for (UINT id = devices; id-- > 0;) {
    WAVEINCAPSA capabilities{};
    switch (waveInGetDevCapsA(id, &capabilities, sizeof capabilities)) {
      case MMSYSERR_NOERROR:
        break;
      // The count said the device was there; it went away (a USB headset unplugged), has no
      // driver behind it, or the system is short of memory: the user must hear of it.
      case MMSYSERR_BADDEVICEID:  // 2
        return CaptureResult::BadDeviceId;
      case MMSYSERR_NODRIVER:  // 6
        return CaptureResult::NoDriver;
      case MMSYSERR_NOMEM:  // 7
        return CaptureResult::NoMemory;
      default:
        continue;  // a device that cannot say what it offers is passed over
    }
    const DeviceGrade grade = GradeOf(capabilities.dwFormats);
    if (grade > bestGrade) {
      bestGrade = grade;
      bestId = id;
      bestFormats = capabilities.dwFormats;
      const char* const name = capabilities.szPname;
      bestName.assign(name, std::find(name, name + MAXPNAMELEN, '\0'));
    }
  }
  // Finding none that records 16-bit mono is not a failure to open: no rate is then offered.
  deviceChosen_ = bestGrade != DeviceGrade::Unsuitable;
  deviceId_ = bestId;
  deviceFormats_ = bestFormats;
  deviceName_ = bestName;
  return CaptureResult::Done;
}

bool WaveInCapture::OffersRate(std::uint32_t samplesPerSecond) {
  if (!deviceChosen_) {
    return false;
  }
  for (const SixteenBitMonoFormat& format : kSixteenBitMonoFormats) {
    if (format.samplesPerSecond == samplesPerSecond) {
      return (deviceFormats_ & format.formatBit) != 0;
    }
  }
  return false;
}

CaptureResult WaveInCapture::Configure(std::uint32_t samplesPerSecond) {
  if (!deviceChosen_ || handle_ != nullptr || samplesPerSecond == 0) {
    return CaptureResult::Failed;
  }
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = kMonoChannels;
  format.nSamplesPerSec = samplesPerSecond;
  format.nAvgBytesPerSec = samplesPerSecond * kBlockAlignBytes;
  format.nBlockAlign = kBlockAlignBytes;
  format.wBitsPerSample = kBitsPerSample;
  format.cbSize = 0;
  // CALLBACK_NULL: the driver tells of a full buffer only through its header's done flag.
  if (waveInOpen(&handle_, deviceId_, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    handle_ = nullptr;
    return CaptureResult::Failed;
  }
  return CaptureResult::Done;
}

CaptureResult WaveInCapture::Start() {
  if (handle_ == nullptr || started_ || waveInStart(handle_) != MMSYSERR_NOERROR) {
    return CaptureResult::Failed;
  }
  started_ = true;
  return CaptureResult::Done;
}

CaptureResult WaveInCapture::Queue(std::span<std::uint8_t> buffer) {
  if (handle_ == nullptr || queued_ == kMaxQueuedBuffers || buffer.empty() ||
      buffer.size() > (std::numeric_limits<DWORD>::max)()) {
    return CaptureResult::Failed;
  }
  WAVEHDR& header = headers_[(oldest_ + queued_) % kMaxQueuedBuffers];
  header = WAVEHDR{};
  header.lpData = reinterpret_cast<LPSTR>(buffer.data());
  header.dwBufferLength = static_cast<DWORD>(buffer.size());
  if (waveInPrepareHeader(handle_, &header, sizeof header) != MMSYSERR_NOERROR) {
    header = WAVEHDR{};
    return CaptureResult::PrepareFailed;
  }
  // The driver fills the buffers in the order they were added.
  if (waveInAddBuffer(handle_, &header, sizeof header) != MMSYSERR_NOERROR) {
    waveInUnprepareHeader(handle_, &header, sizeof header);
    header = WAVEHDR{};
    return CaptureResult::Failed;
  }
  ++queued_;
  return CaptureResult::Done;
}

BufferState WaveInCapture::WaitForOldest(std::chrono::milliseconds timeout) {
  if (handle_ == nullptr || !started_ || queued_ == 0) {
    return BufferState::Failed;  // nothing that could ever be filled
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!OldestIsDone()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // A device that went away (unplugged, driver stopped) answers no question any more;
      // one that only has nothing yet (a slow source) still tells its position.
      MMTIME position{};
      position.wType = TIME_BYTES;
      return waveInGetPosition(handle_, &position, sizeof position) == MMSYSERR_NOERROR
                 ? BufferState::Pending
                 : BufferState::Failed;
    }
    Sleep(kPollSleepMilliseconds);
  }
  WAVEHDR& header = headers_[oldest_];
  // Done while recording runs means full: the driver gives a buffer back early only when it
  // is stopped or reset, which Close alone does.
  if (waveInUnprepareHeader(handle_, &header, sizeof header) != MMSYSERR_NOERROR) {
    return BufferState::Failed;
  }
  header = WAVEHDR{};
  oldest_ = (oldest_ + 1) % kMaxQueuedBuffers;
  --queued_;
  return BufferState::Full;
}

void WaveInCapture::Close() {
  if (handle_ != nullptr) {
    // Reset gives every queued buffer back marked done, so none is touched after this, and
    // each header can then be unprepared. Results are of no use here: the device goes anyway.
    waveInStop(handle_);
    waveInReset(handle_);
    for (std::size_t place = 0; place < queued_; ++place) {
      WAVEHDR& header = headers_[(oldest_ + place) % kMaxQueuedBuffers];
      waveInUnprepareHeader(handle_, &header, sizeof header);
    }
    waveInClose(handle_);
    handle_ = nullptr;
  }
  headers_ = {};
  oldest_ = queued_ = 0;
  started_ = false;
  deviceChosen_ = false;
  deviceId_ = 0;
  deviceFormats_ = 0;
  deviceName_.clear();
}

}  // namespace

std::unique_ptr<Capture> CreateCapture() {
  return std::make_unique<WaveInCapture>();
}

}  // namespace Platform_ns
