// The CRC that protects the header and the data of a BBC tape block. Data blocks stage.
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/datablocks/Bbcdatafound.h"

namespace DataBlockProcessing_ns {

namespace {

// x^16 + x^12 + x^5 + 1, shifted in from the most significant bit (the XMODEM form).
constexpr std::uint16_t kCRCPolynomial = 0x1021;
constexpr std::uint16_t kCRCTopBit = 0x8000;
constexpr int kBitsPerByte = 8;
constexpr std::size_t kByteValues = 256;

// What shifting eight bits through the CRC does, for each value of its top byte (the byte read
// already xored in): a byte costs one look instead of eight steps.
constexpr std::array<std::uint16_t, kByteValues> CRCTable() {
  std::array<std::uint16_t, kByteValues> table{};
  for (std::size_t top = 0; top < kByteValues; ++top) {
    auto crc = static_cast<std::uint16_t>(top << kBitsPerByte);
    for (int bit = 0; bit < kBitsPerByte; ++bit) {
      const bool carry = (crc & kCRCTopBit) != 0;
      crc = static_cast<std::uint16_t>(crc << 1);
      if (carry) {
        crc = static_cast<std::uint16_t>(crc ^ kCRCPolynomial);
      }
    }
    table[top] = crc;
  }
  return table;
}

constexpr std::array<std::uint16_t, kByteValues> kCRCTable = CRCTable();

}  // namespace

std::uint16_t BuildCRC(const ByteStore& store, std::size_t begin, std::size_t end) {
  std::uint16_t crc = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const auto top = static_cast<std::uint8_t>((crc >> kBitsPerByte) ^ store[i]);
    crc = static_cast<std::uint16_t>((crc << kBitsPerByte) ^ kCRCTable[top]);
  }
  return crc;
}

}  // namespace DataBlockProcessing_ns
