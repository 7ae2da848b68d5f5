// The waves buffer: the decoder's 88-wave window on the recording. Its front is the current
// wave; it is also where a phase change re-pairs the pulses. Waves stage.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/common/Noncopyable.h"
#include "engine/waves/Wavesinput.h"

namespace WavesInput_ns {

class WavesBuffer : Common_ns::noncopyable {
 public:
  /// Waves of the longest byte frame read: 11 bits of 8 short waves at 300 baud.
  static constexpr int kLookAhead = 88;

  virtual ~WavesBuffer() = default;
  virtual bool Empty() const = 0;
  virtual std::int16_t Size() const = 0;
  /// Appends (0, 0) waves up to 88.
  virtual void PadToLookAhead() = 0;
  /// Sum of the lengths of waves 0 ... n-1, in samples.
  virtual std::uint64_t LengthOfFirst(std::int8_t n) const = 0;
  virtual std::uint64_t TotalLength() const = 0;
  virtual Wave Front() const = 0;
  virtual Wave Second() const = 0;
  virtual Wave Back() const = 0;
  virtual Wave At(std::int8_t index) const = 0;
  virtual void Fill() = 0;
  /// Re-pairs every held pulse by one half wave (+180 degrees).
  virtual void ShiftPhase() = 0;
  /// PopFront, then fetch one wave.
  virtual void Advance() = 0;
  virtual void Consume(std::int32_t waves) = 0;
  /// Consume the waves of the current byte.
  virtual void ConsumeCurrentByte() = 0;
  /// Advance past a wave that belongs to no data; phase changes and calibrations take effect
  /// here when flag (no carrier tone or data being measured) is true.
  virtual void AdvanceBetweenSequences(bool flag) = 0;
  /// Removes the front wave without fetching.
  virtual void PopFront() = 0;
};
extern WavesBuffer* gWavesBuffer;
std::unique_ptr<WavesBuffer> CreateWavesBuffer();

/// Where the front of the waves buffer lies in the recording, in samples of the input: what
/// has been read, less what the buffer holds ahead.
std::uint64_t FrontPosition();

}  // namespace WavesInput_ns
