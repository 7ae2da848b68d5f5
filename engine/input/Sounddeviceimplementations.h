// Recording from the sound card: 16-bit mono samples at 44100 (or 22050) samples per second,
// through three rotating buffers, until a stop key (Pellino edition); read as 8-bit samples, and
// measured for the meter and kept as they come. Input stage.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/input/Sounddevicerecording.h"
#include "engine/input/Soundinterface.h"
#include "platform/Capture.h"
#include "platform/ConsoleKeys.h"

namespace Input_ns {

class CardSound final : public SamplesInputInterface {
 public:
  /// Samples (two bytes each) in each of the three buffers: about 0.37 s at 44100 samples/s.
  static constexpr std::uint16_t kBufferSamples = 16384;
  static constexpr std::size_t kBufferCount = 3;
  static constexpr std::uint32_t kPreferredRateHz = 44100;
  static constexpr std::uint32_t kFallbackRateHz = 22050;

  using CaptureFactory = std::function<std::unique_ptr<Platform_ns::Capture>()>;

  /// Records through the platform's capture device.
  CardSound();
  /// Records through the devices the factory makes (tests hand in a scripted one).
  explicit CardSound(CaptureFactory makeCapture);
  /// An open sound card is closed first: the device stops before its buffers go.
  ~CardSound() override;

  /// What happens beside the reading of each buffer: the meter and the kept file. Set before
  /// Open; kept until changed.
  void KeepRecording(RecordingTap::Settings settings) { tap_.Configure(std::move(settings)); }

  /// Starts recording (the name plays no part): opens the device at 44100 samples/s, or 22050
  /// when it offers only that, hands it the three buffers, shows on the console that it is
  /// recording and waits for the first buffer. Throws "Already opened sound card input", "No
  /// recording device could be opened: <device>; <how to choose another>", "Unable to allocate or
  /// lock memory", "No suitable devices found (sampling formats)", "A problem opening the input
  /// device", "A problem starting the input device", "A problem filling buffer using input device".
  void Open(const std::string& name) override;
  /// The sound card is no byte stream: throws std::logic_error.
  void OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) override;
  /// Stops the device and releases it, the buffers and the keyboard; then Restart.
  void Close() override;
  /// The recording is over: keeps the buffers the device has filled already, stops the device,
  /// ends the meter's line and the kept file. What was read stays as it is. Throws the kept
  /// file's write error.
  void EndRecording();
  /// Ends the meter's line and the kept file (with the buffers the device has filled already)
  /// while the device goes on until Close: after an interruption, when closing the device may
  /// wait for a source that delivers nothing. Throws the kept file's write error.
  void FinishKeptFile();
  /// The level of the recording so far.
  const RecordingLevel& Level() const { return tap_.Level(); }
  /// The kept file once the recording ended; empty when none was kept.
  const std::string& KeptName() const { return tap_.KeptName(); }
  /// Puts the buffers back into their first order with nothing to read, then clears end of
  /// input and sample position. A recording still running is stopped first, since its buffers go.
  void Restart() override;
  /// The next sample; the end flag of the pair is never set: a stop key shows only in
  /// EndOfInput. Throws "A problem filling buffer using input device".
  std::pair<std::int8_t, bool> ReadSample() override;
  /// The next sample without consuming it. At the end of a buffer: takes one waiting key (Esc,
  /// Q or q set end of input, any other is dropped), waits for the next buffer and gives the
  /// one just read back to the device.
  std::int8_t PeekSample() override;

 protected:
  const char* AlreadyOpenMessage() const override;

 private:
  void MoveToNextBuffer();
  /// Fills the buffer with the zero level and hands it to the device.
  void GiveToDevice(std::int16_t* buffer);
  void WaitForBuffer();
  void ReleaseDevice();

  CaptureFactory makeCapture_;
  std::unique_ptr<Platform_ns::Capture> capture_;
  std::unique_ptr<Platform_ns::ConsoleKeys> keys_;
  bool opened_ = false;
  std::unique_ptr<std::int16_t[]> storage_;
  /// The buffers in queue order: the first is being read, the others are with the device.
  std::array<std::int16_t*, kBufferCount> queue_{};
  const std::int16_t* currentData_ = nullptr;
  /// Next sample to read in the current buffer; kBufferSamples when it is used up (or none).
  std::uint16_t readIndex_ = kBufferSamples;
  RecordingTap tap_;
};

}  // namespace Input_ns
