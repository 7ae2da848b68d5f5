// Sound capture on Linux through ALSA. A capture thread plays the part of the sound card's
// driver: it fills the queued buffers one after the other from the PCM device while the caller
// reads the buffer it was given back, so recording goes on while the decoder works.
//
// Threads and ownership: the caller's thread opens, configures and starts the device, queues
// buffers and waits for them; the capture thread is the only one that reads from the PCM once
// it runs, and it writes only into the oldest queued buffer that is not yet full. The queue is
// guarded by one mutex, so everything the caller wrote into a buffer before queueing it (its
// silence) is seen by the capture thread, and everything recorded into it is seen by the caller
// when WaitForOldest hands it back. Close wakes the capture thread through an eventfd, joins it
// and only then closes the PCM, so no buffer is touched after Close returns.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Capture.h"

namespace Platform_ns {

namespace {

constexpr const char* kCaptureDeviceVariable = "KASPREL_CAPTURE_DEVICE";
constexpr const char* kDefaultCaptureDevice = "default";
// How to list the devices there are, for the user who must choose another one.
constexpr const char* kChooseAnother =
    "set KASPREL_CAPTURE_DEVICE to another device; arecord -L lists them";
// One frame is one 16-bit mono sample.
constexpr std::size_t kFrameBytes = 2;
// The device's own ring buffer, asked for at about two of the caller's 16384-sample buffers:
// it bridges the moments when the capture thread has no free buffer to fill.
constexpr snd_pcm_uframes_t kRingBufferFrames = 32768;

// ALSA prints its diagnostics ("ALSA lib pcm.c:... Unknown PCM") on standard error by itself;
// the caller reports failures in its own words, so they are dropped while a device is in use.
void IgnoreAlsaDiagnostic(const char* /*file*/, int /*line*/, const char* /*function*/,
                          int /*error*/, const char* /*format*/, ...) {}

struct HwParamsDeleter {
  void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsDeleter>;

class AlsaCapture final : public Capture {
 public:
  AlsaCapture() = default;
  ~AlsaCapture() override { Close(); }
  AlsaCapture(const AlsaCapture&) = delete;
  AlsaCapture& operator=(const AlsaCapture&) = delete;

  CaptureResult OpenDevice() override;
  std::string DeviceName() const override;
  std::string HowToChooseAnother() const override { return kChooseAnother; }
  bool OffersRate(std::uint32_t samplesPerSecond) override;
  CaptureResult Configure(std::uint32_t samplesPerSecond) override;
  CaptureResult Start() override;
  CaptureResult Queue(std::span<std::uint8_t> buffer) override;
  BufferState WaitForOldest(std::chrono::milliseconds timeout) override;
  void Close() override;

 private:
  /// Signed 16-bit little-endian mono, interleaved reads, at the rate; null when the device
  /// refuses any.
  HwParams SixteenBitMonoParams(std::uint32_t samplesPerSecond);
  /// The capture thread: fills the queued buffers in order until Close.
  void Record();
  /// Reads what the device has into the free part of the buffer being filled, waiting for it
  /// when there is nothing yet. The frames read; 0 when Close woke the wait; -1 on a failure
  /// the device cannot recover from.
  snd_pcm_sframes_t ReadSome(std::span<std::uint8_t> free, std::vector<pollfd>& waitFor);
  enum class Wake : std::uint8_t { Device, Closing, Failed };
  /// Waits until the device has something to say or Close wakes the thread.
  Wake WaitForDevice(std::vector<pollfd>& waitFor);

  snd_pcm_t* pcm_ = nullptr;
  int wakeFd_ = -1;
  bool diagnosticsSilenced_ = false;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: the queued buffers from the oldest on, how many of them are full, how
  // far the first one that is not is filled, and whether recording failed or must stop.
  std::array<std::span<std::uint8_t>, kMaxQueuedBuffers> queue_{};
  std::size_t oldest_ = 0;
  std::size_t queued_ = 0;
  std::size_t full_ = 0;
  std::size_t fillBytes_ = 0;
  bool failed_ = false;
  bool stopping_ = false;
};

CaptureResult AlsaCapture::OpenDevice() {
  if (pcm_ != nullptr) {
    return CaptureResult::Failed;
  }
  snd_lib_error_set_handler(&IgnoreAlsaDiagnostic);
  diagnosticsSilenced_ = true;
  const std::string device = DeviceName();
  // Non-blocking, so that the capture thread waits in poll, where Close can wake it.
  const int error = snd_pcm_open(&pcm_, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (error >= 0) {
    return CaptureResult::Done;
  }
  pcm_ = nullptr;
  switch (-error) {
    // An unknown device name (ALSA: "Unknown PCM"), a sound card that is not there, or a
    // device file that is missing: nothing to record from.
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return CaptureResult::NoDevice;
    case ENOMEM:
      return CaptureResult::NoMemory;
    default:
      // Busy, not permitted, or a device whose configuration is broken.
      return CaptureResult::Failed;
  }
}

std::string AlsaCapture::DeviceName() const {
  const char* named = std::getenv(kCaptureDeviceVariable);
  return named != nullptr && *named != '\0' ? named : kDefaultCaptureDevice;
}

HwParams AlsaCapture::SixteenBitMonoParams(std::uint32_t samplesPerSecond) {
  snd_pcm_hw_params_t* raw = nullptr;
  if (pcm_ == nullptr || snd_pcm_hw_params_malloc(&raw) < 0) {
    return nullptr;
  }
  HwParams params(raw);
  if (snd_pcm_hw_params_any(pcm_, params.get()) < 0 ||
      snd_pcm_hw_params_set_access(pcm_, params.get(), SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm_, params.get(), SND_PCM_FORMAT_S16_LE) < 0 ||
      snd_pcm_hw_params_set_channels(pcm_, params.get(), 1) < 0 ||
      snd_pcm_hw_params_set_rate(pcm_, params.get(), samplesPerSecond, 0) < 0) {
    return nullptr;
  }
  return params;
}

bool AlsaCapture::OffersRate(std::uint32_t samplesPerSecond) {
  return SixteenBitMonoParams(samplesPerSecond) != nullptr;
}

CaptureResult AlsaCapture::Configure(std::uint32_t samplesPerSecond) {
  HwParams params = SixteenBitMonoParams(samplesPerSecond);
  if (!params) {
    return CaptureResult::Failed;
  }
  snd_pcm_uframes_t ringFrames = kRingBufferFrames;
  // A device that cannot come near the size keeps its own; that only shortens the bridge.
  snd_pcm_hw_params_set_buffer_size_near(pcm_, params.get(), &ringFrames);
  return snd_pcm_hw_params(pcm_, params.get()) < 0 ? CaptureResult::Failed : CaptureResult::Done;
}

CaptureResult AlsaCapture::Start() {
  if (pcm_ == nullptr || thread_.joinable() || snd_pcm_start(pcm_) < 0) {
    return CaptureResult::Failed;
  }
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    snd_pcm_drop(pcm_);
    return CaptureResult::Failed;
  }
  try {
    thread_ = std::thread(&AlsaCapture::Record, this);
  } catch (const std::system_error&) {
    snd_pcm_drop(pcm_);
    return CaptureResult::Failed;
  }
  return CaptureResult::Done;
}

CaptureResult AlsaCapture::Queue(std::span<std::uint8_t> buffer) {
  {
    const std::lock_guard lock(mutex_);
    if (buffer.empty() || buffer.size() % kFrameBytes != 0 || queued_ == kMaxQueuedBuffers ||
        failed_ || stopping_) {
      return CaptureResult::Failed;
    }
    queue_[(oldest_ + queued_) % kMaxQueuedBuffers] = buffer;
    ++queued_;
  }
  changed_.notify_all();
  return CaptureResult::Done;
}

BufferState AlsaCapture::WaitForOldest(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return full_ > 0 || failed_; });
  if (full_ > 0) {
    queue_[oldest_] = {};
    oldest_ = (oldest_ + 1) % kMaxQueuedBuffers;
    --queued_;
    --full_;
    return BufferState::Full;
  }
  return failed_ ? BufferState::Failed : BufferState::Pending;
}

void AlsaCapture::Record() {
  std::vector<pollfd> waitFor;
  const int deviceDescriptors = snd_pcm_poll_descriptors_count(pcm_);
  if (deviceDescriptors > 0) {
    waitFor.resize(static_cast<std::size_t>(deviceDescriptors) + 1);
    waitFor[0] = pollfd{wakeFd_, POLLIN, 0};
    if (snd_pcm_poll_descriptors(pcm_, waitFor.data() + 1,
                                 static_cast<unsigned int>(deviceDescriptors)) < 0) {
      waitFor.clear();
    }
  }
  std::unique_lock lock(mutex_);
  if (waitFor.empty()) {
    failed_ = true;
    changed_.notify_all();
    return;
  }
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || full_ < queued_; });
    if (stopping_) {
      return;
    }
    const std::span<std::uint8_t> filling = queue_[(oldest_ + full_) % kMaxQueuedBuffers];
    const std::size_t filledBytes = fillBytes_;
    // The caller does not touch a queued buffer, so the device writes into it unlocked.
    lock.unlock();
    const snd_pcm_sframes_t frames = ReadSome(filling.subspan(filledBytes), waitFor);
    lock.lock();
    if (frames < 0) {
      failed_ = true;
      changed_.notify_all();
      return;
    }
    fillBytes_ += static_cast<std::size_t>(frames) * kFrameBytes;
    if (fillBytes_ == filling.size()) {
      fillBytes_ = 0;
      ++full_;
      changed_.notify_all();
    }
  }
}

AlsaCapture::Wake AlsaCapture::WaitForDevice(std::vector<pollfd>& waitFor) {
  for (;;) {
    const int ready = ::poll(waitFor.data(), static_cast<nfds_t>(waitFor.size()), -1);
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Wake::Failed;
    }
    if ((waitFor[0].revents & POLLIN) != 0) {
      return Wake::Closing;
    }
    // The device's descriptors may stand for other events (timers of a plugin); ALSA says
    // whether they mean samples to read or an error, which the next read then reports.
    unsigned short events = 0;
    if (snd_pcm_poll_descriptors_revents(
            pcm_, waitFor.data() + 1, static_cast<unsigned int>(waitFor.size() - 1), &events) < 0) {
      return Wake::Failed;
    }
    if (events != 0) {
      return Wake::Device;
    }
  }
}

snd_pcm_sframes_t AlsaCapture::ReadSome(std::span<std::uint8_t> free,
                                        std::vector<pollfd>& waitFor) {
  for (;;) {
    const snd_pcm_sframes_t frames = snd_pcm_readi(pcm_, free.data(), free.size() / kFrameBytes);
    if (frames > 0) {
      return frames;
    }
    if (frames == 0 || frames == -EAGAIN) {
      switch (WaitForDevice(waitFor)) {
        case Wake::Device:
          continue;
        case Wake::Closing:
          return 0;
        case Wake::Failed:
          return -1;
      }
    }
    // An overrun (the ring was full while no buffer was free) loses those samples, as a sound
    // card without a buffer does; a suspend or an interrupted call is recovered the same way.
    if (snd_pcm_recover(pcm_, static_cast<int>(frames), 1) < 0) {
      return -1;
    }
    const int started = snd_pcm_start(pcm_);
    if (started < 0 && started != -EBADFD) {
      return -1;  // -EBADFD: the read started it already
    }
  }
}

void AlsaCapture::Close() {
  if (thread_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    const std::uint64_t wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &wake, sizeof wake);
    thread_.join();
  }
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
  }
  if (pcm_ != nullptr) {
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }
  {
    const std::lock_guard lock(mutex_);
    queue_ = {};
    oldest_ = queued_ = full_ = fillBytes_ = 0;
    failed_ = stopping_ = false;
  }
  if (diagnosticsSilenced_) {
    // Drop the configuration ALSA keeps for the process (it is read afresh at the next open),
    // and give its diagnostics back, so nothing points into this library once it is unloaded.
    snd_config_update_free_global();
    snd_lib_error_set_handler(nullptr);
    diagnosticsSilenced_ = false;
  }
}

}  // namespace

std::unique_ptr<Capture> CreateCapture() {
  return std::make_unique<AlsaCapture>();
}

}  // namespace Platform_ns
