// The data size a WAV, RF64 or W64 header declares, checked against the file. Input stage.
//
// The three containers, as far as the size of the sound goes (numbers little-endian):
// - WAV: "RIFF", length, "WAVE", then chunks of id (4), length (4), body, a pad byte after an
//   odd body; the sound is the body of the "data" chunk.
// - RF64 (and BW64): the same, but the data chunk's length is 0xFFFFFFFF and the true one is
//   the 64-bit data size of the "ds64" chunk that comes first (bytes 28 to 35 of the file).
// - W64: 16-byte identifiers ("riff", "wave", "fmt ", "data" followed by 12 fixed bytes) and
//   64-bit lengths that count the chunk's 24-byte header too; chunks start at multiples of 8.
#include "engine/input/Declareddatasize.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Input_ns {

namespace {

constexpr std::array<unsigned char, 12> kW64Tail = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6,
                                                    0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr std::int64_t kRiffChunksStart = 12;
constexpr std::int64_t kW64ChunksStart = 40;
constexpr std::int64_t kW64ChunkHeaderBytes = 24;
constexpr std::int64_t kDs64DataSizeOffset = 28;
constexpr std::uint32_t kSizeNotGiven = 0xFFFF'FFFFu;
constexpr std::uint64_t kLargestPlainSize = 0xFFFF'FFFEu;
// A file with more chunks than this before its sound is no recording.
constexpr int kMostChunks = 4096;

std::uint64_t Little(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// Reads count bytes at offset; false when the file holds fewer.
bool ReadAt(std::streambuf& file, std::int64_t offset, unsigned char* target, int count) {
  if (file.pubseekpos(offset, std::ios_base::in) != offset) return false;
  return file.sgetn(reinterpret_cast<char*>(target), count) == count;
}

void Judge(DeclaredDataSize& size, bool plainWav) {
  if (size.declared == 0 && size.held > 0) {
    size.verdict = DeclaredDataSize::Verdict::kZero;
  } else if (plainWav && size.declared == kSizeNotGiven) {
    size.verdict = DeclaredDataSize::Verdict::kUnknown;
  } else if (size.declared > size.held) {
    size.verdict = DeclaredDataSize::Verdict::kPastEnd;
  } else {
    size.verdict = DeclaredDataSize::Verdict::kAsDeclared;
  }
}

DeclaredDataSize RiffSize(std::streambuf& file, std::int64_t fileBytes, bool rf64) {
  DeclaredDataSize size;
  std::int64_t at = kRiffChunksStart;
  for (int chunk = 0; chunk < kMostChunks && at + 8 <= fileBytes; ++chunk) {
    std::array<unsigned char, 8> header{};
    if (!ReadAt(file, at, header.data(), 8)) break;
    const auto length = static_cast<std::uint32_t>(Little(header.data() + 4, 4));
    if (std::memcmp(header.data(), "data", 4) != 0) {
      at += 8 + std::int64_t{length} + (length & 1u);
      continue;
    }
    size.held = static_cast<std::uint64_t>(fileBytes - (at + 8));
    size.fieldOffset = at + 4;
    size.fieldBytes = 4;
    size.declared = length;
    size.wholeFieldValue = std::min(size.held, kLargestPlainSize);
    std::array<unsigned char, 8> ds64{};
    if (rf64 && length == kSizeNotGiven && ReadAt(file, kDs64DataSizeOffset, ds64.data(), 8)) {
      size.fieldOffset = kDs64DataSizeOffset;
      size.fieldBytes = 8;
      size.declared = Little(ds64.data(), 8);
      size.wholeFieldValue = size.held;
    }
    Judge(size, !rf64);
    return size;
  }
  return size;
}

DeclaredDataSize W64Size(std::streambuf& file, std::int64_t fileBytes) {
  DeclaredDataSize size;
  std::int64_t at = kW64ChunksStart;
  for (int chunk = 0; chunk < kMostChunks && at + kW64ChunkHeaderBytes <= fileBytes; ++chunk) {
    std::array<unsigned char, kW64ChunkHeaderBytes> header{};
    if (!ReadAt(file, at, header.data(), kW64ChunkHeaderBytes)) break;
    const std::uint64_t length = Little(header.data() + 16, 8);
    if (std::memcmp(header.data(), "data", 4) != 0) {
      if (length < static_cast<std::uint64_t>(kW64ChunkHeaderBytes) ||
          length > static_cast<std::uint64_t>(fileBytes)) {
        break;
      }
      at += static_cast<std::int64_t>((length + 7) & ~std::uint64_t{7});
      continue;
    }
    size.held = static_cast<std::uint64_t>(fileBytes - (at + kW64ChunkHeaderBytes));
    size.fieldOffset = at + 16;
    size.fieldBytes = 8;
    size.declared = length > static_cast<std::uint64_t>(kW64ChunkHeaderBytes)
                        ? length - static_cast<std::uint64_t>(kW64ChunkHeaderBytes)
                        : 0;
    size.wholeFieldValue = size.held + static_cast<std::uint64_t>(kW64ChunkHeaderBytes);
    Judge(size, false);
    return size;
  }
  return size;
}

}  // namespace

DeclaredDataSize CheckDeclaredDataSize(std::streambuf& file) {
  DeclaredDataSize size;
  const std::int64_t fileBytes = file.pubseekoff(0, std::ios_base::end, std::ios_base::in);
  std::array<unsigned char, 16> start{};
  if (fileBytes >= kRiffChunksStart && ReadAt(file, 0, start.data(), 16)) {
    const bool riff = std::memcmp(start.data(), "RIFF", 4) == 0;
    const bool rf64 =
        std::memcmp(start.data(), "RF64", 4) == 0 || std::memcmp(start.data(), "BW64", 4) == 0;
    if ((riff || rf64) && std::memcmp(start.data() + 8, "WAVE", 4) == 0) {
      size = RiffSize(file, fileBytes, rf64);
    } else if (std::memcmp(start.data(), "riff", 4) == 0 &&
               std::memcmp(start.data() + 4, kW64Tail.data(), kW64Tail.size()) == 0) {
      size = W64Size(file, fileBytes);
    }
  }
  file.pubseekpos(0, std::ios_base::in);
  return size;
}

}  // namespace Input_ns
