// Recording from the sound card through the platform's audio capture: signed 16-bit mono
// samples (little-endian, two bytes each) delivered into buffers that the caller owns, filled
// strictly in the order they were handed over. The sound-card source builds its three rotating
// buffers on this; each platform supplies one implementation (Linux: ALSA).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Platform_ns {

/// What a capture call achieved. The caller turns a failure into the message for the user.
enum class CaptureResult : std::uint8_t {
  Done,
  /// There is no capture device to open (none installed, or none by the name asked for).
  NoDevice,
  /// The system ran out of memory for the device.
  NoMemory,
  /// A device the system counted vanished before it could be asked what it offers (Windows).
  BadDeviceId,
  /// A device is counted but has no driver behind it (Windows).
  NoDriver,
  /// The device could not take a buffer in (Windows: preparing its header failed).
  PrepareFailed,
  /// The device is there but the call did not work.
  Failed,
};

/// Whether the oldest buffer handed to the device is full.
enum class BufferState : std::uint8_t { Full, Pending, Failed };

/// One capture device, used in this order: OpenDevice, OffersRate, Configure, Start, Queue; then
/// WaitForOldest and Queue again for every buffer; Close at the end (or after any failure).
class Capture {
 public:
  /// The most buffers the device holds at one time.
  static constexpr std::size_t kMaxQueuedBuffers = 3;

  /// Stops and releases everything, as Close does.
  virtual ~Capture() = default;

  /// Opens the capture device of this platform (Linux: the ALSA device named by the environment
  /// variable KASPREL_CAPTURE_DEVICE, or "default").
  virtual CaptureResult OpenDevice() = 0;
  /// The device that OpenDevice tries, as the user would name it.
  virtual std::string DeviceName() const = 0;
  /// How the user chooses another device, one sentence.
  virtual std::string HowToChooseAnother() const = 0;
  /// True when the open device records signed 16-bit mono samples at this rate.
  virtual bool OffersRate(std::uint32_t samplesPerSecond) = 0;
  /// Sets the device to signed 16-bit mono at this rate.
  virtual CaptureResult Configure(std::uint32_t samplesPerSecond) = 0;
  /// Starts recording; samples are kept only in the buffers queued.
  virtual CaptureResult Start() = 0;
  /// Hands a buffer to the device, which fills it after every buffer handed over before it; its
  /// size is a whole number of samples (an even number of bytes). The
  /// memory must stay valid until WaitForOldest returned it or Close returned. The device writes
  /// only what it recorded: a source that runs dry leaves the rest of the buffer as it was.
  /// Fails when kMaxQueuedBuffers are queued already.
  virtual CaptureResult Queue(std::span<std::uint8_t> buffer) = 0;
  /// Waits at most the timeout for the oldest queued buffer to be full. Full gives it back to
  /// the caller; Failed means the device stopped delivering (every full buffer before the
  /// failure is given back first).
  virtual BufferState WaitForOldest(std::chrono::milliseconds timeout) = 0;
  /// Stops recording, forgets every queued buffer and releases the device. Does nothing more
  /// when called again.
  virtual void Close() = 0;
};

/// A closed capture device of the platform this engine was built for.
std::unique_ptr<Capture> CreateCapture();

}  // namespace Platform_ns
