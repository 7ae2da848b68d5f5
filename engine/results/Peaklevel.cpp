// The peak level of an 8-bit recording. Results stage.
#include "engine/results/Peaklevel.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace Results_ns {

namespace {

constexpr int kFullScale = 128;
// Unsigned samples rest at 128, so byte 0 becomes -128 and byte 255 becomes 127.
constexpr int kUnsignedZero = 128;
constexpr std::size_t kReadBytes = 65536;
constexpr std::uint16_t kPcmFormat = 1;
constexpr std::uint32_t kFmtBytes = 16;

// Built from the last byte down, so the first ends up lowest: 01 02 gives 0x0201, or 513. At most
// four bytes fit the result.
std::uint32_t LittleEndian(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

/// The largest distance from the zero level over `count` bytes from the stream's position (all
/// of the rest when count is unlimited).
int LargestDistance(std::istream& file, std::uint64_t count, bool isSigned) {
  std::array<char, kReadBytes> buffer{};
  int largest = 0;
  while (count > 0 && file) {
    // The minimum is taken in 64 bits, before the cast, so an unlimited count is cut to the buffer
    // size without overflow.
    const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(count, kReadBytes));
    file.read(buffer.data(), want);
    const std::streamsize got = file.gcount();
    for (std::streamsize i = 0; i < got; ++i) {
      const auto byte = static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)]);
      const int sample = isSigned ? static_cast<int>(static_cast<signed char>(byte))
                                  : static_cast<int>(byte) - kUnsignedZero;
      // The samples are widened to int before this, so -128 has the distance 128, which a signed
      // char could not hold.
      largest = std::max(largest, std::abs(sample));
    }
    count -= static_cast<std::uint64_t>(got);
    // A short read means the end of the file, which is how an unlimited count ends, or a data size
    // larger than the file.
    if (got < want) break;
  }
  return largest;
}

std::optional<double> Dbfs(int largest) {
  // The logarithm of zero is no finite level, so silence gives nothing. A distance of 64 gives
  // about -6 dBFS.
  if (largest == 0) return std::nullopt;
  return 20.0 * std::log10(static_cast<double>(largest) / kFullScale);
}

}  // namespace

std::optional<double> WavPeakDbfs(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  unsigned char riff[12];
  if (!file.read(reinterpret_cast<char*>(riff), sizeof riff) ||
      std::string(riff, riff + 4) != "RIFF" || std::string(riff + 8, riff + 12) != "WAVE") {
    return std::nullopt;
  }
  bool eightBitMono = false;
  unsigned char header[8];
  // Goes from chunk to chunk, each with a four-letter name and a size, until the data is reached
  // or no whole header is left.
  while (file.read(reinterpret_cast<char*>(header), sizeof header)) {
    const std::string id(header, header + 4);
    const std::uint32_t size = LittleEndian(header + 4, 4);
    if (id == "fmt " && size >= kFmtBytes) {
      unsigned char fmt[kFmtBytes];
      if (!file.read(reinterpret_cast<char*>(fmt), sizeof fmt)) return std::nullopt;
      eightBitMono = LittleEndian(fmt, 2) == kPcmFormat && LittleEndian(fmt + 2, 2) == 1 &&
                     LittleEndian(fmt + 14, 2) == 8;
      // Skips what a longer format chunk holds after its first 16 bytes, plus the padding byte of
      // an odd size: 18 skips 2 more.
      file.seekg(size - kFmtBytes + (size & 1), std::ios::cur);
    } else if (id == "data") {
      // The format has to come before the data; without it the samples cannot be interpreted.
      if (!eightBitMono) return std::nullopt;
      return Dbfs(LargestDistance(file, size, false));
    } else {
      // Chunks are padded to an even length.
      file.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
    }
  }
  return std::nullopt;
}

std::optional<double> RawPeakDbfs(const std::string& fileName, bool isSigned) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) return std::nullopt;
  // An empty file has the distance 0 and so gives nothing, like a silent one.
  return Dbfs(LargestDistance(file, UINT64_MAX, isSigned));
}

}  // namespace Results_ns
