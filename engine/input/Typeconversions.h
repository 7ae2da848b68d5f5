// Conversions between the bytes of a recording and signed samples, and the 7-digit rounding of
// the figures that go into UEF chunks. Input stage.
#pragma once

#include <cstdint>

namespace TypeConversion_ns {

/// A byte of a signed recording: two's complement (0xFF is -1, 0x80 is -128).
struct Conversions2sComplement {
  static std::int8_t ToSample(std::uint8_t byte) { return static_cast<std::int8_t>(byte); }
  static std::uint8_t ToByte(std::int8_t sample) { return static_cast<std::uint8_t>(sample); }
};

/// A byte of an unsigned recording: 0x80 is the zero level.
struct ConversionsUnsigned {
  static std::int8_t ToSample(std::uint8_t byte) {
    return static_cast<std::int8_t>(static_cast<int>(byte) - 128);
  }
  static std::uint8_t ToByte(std::int8_t sample) {
    return static_cast<std::uint8_t>(static_cast<int>(sample) + 128);
  }
};

/// The value printed with 7 significant decimal digits and read back as a float.
float DoubleToFloat(double value);

}  // namespace TypeConversion_ns
