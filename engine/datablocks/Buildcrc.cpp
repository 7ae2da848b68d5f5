// The CRC that protects the header and the data of a BBC tape block. Data blocks stage.
#include <cstddef>
#include <cstdint>

#include "engine/datablocks/Bbcdatafound.h"

namespace DataBlockProcessing_ns {

namespace {

// x^16 + x^12 + x^5 + 1, shifted in from the most significant bit (the XMODEM form).
constexpr std::uint16_t kCRCPolynomial = 0x1021;
constexpr std::uint16_t kCRCTopBit = 0x8000;
constexpr int kBitsPerByte = 8;

}  // namespace

std::uint16_t BuildCRC(const ByteStore& store, std::size_t begin, std::size_t end) {
  std::uint16_t crc = 0;
  for (std::size_t i = begin; i < end; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (store[i] << kBitsPerByte));
    for (int bit = 0; bit < kBitsPerByte; ++bit) {
      const bool carry = (crc & kCRCTopBit) != 0;
      crc = static_cast<std::uint16_t>(crc << 1);
      if (carry) {
        crc = static_cast<std::uint16_t>(crc ^ kCRCPolynomial);
      }
    }
  }
  return crc;
}

}  // namespace DataBlockProcessing_ns
