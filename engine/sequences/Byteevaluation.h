// Byte evaluation: one byte framed from the waves at the front of the waves buffer (start bit,
// data bits, parity, stop bits, the Atom extra wave) into the current byte. Sequences stage.
#pragma once

#include <array>
#include <cstdint>

#include "engine/common/Noncopyable.h"

namespace WaveSequenceProcessing_ns {

class ByteEvaluation : Common_ns::noncopyable {
 public:
  /// value, start bit read as 0, stop bit read as 1, parity bit read as 1, 2nd stop bit as 1.
  using ByteRecord = std::array<std::uint8_t, 5>;

  /// An 8N1 frame (plus the Atom extra short wave in an Atom block).
  void ReadStandardByte(ByteRecord& record);
  /// A frame of the block form's data bits, parity and stop bits.
  void ReadFormattedByte(ByteRecord& record);
  /// ReadStandardByte or ReadFormattedByte by the block form.
  void ReadByte();

 private:
  ByteRecord record_{};
};
extern ByteEvaluation* gByteEvaluation;

}  // namespace WaveSequenceProcessing_ns
