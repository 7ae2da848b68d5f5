// Test support: the UEF reader, checking the header and that every chunk is whole.
#include "tests/support/UefReader.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "tests/support/TapeBytes.h"

namespace TestSupport {

namespace {

// The length is given because the terminating zero byte belongs to the header; built from the
// literal alone, the view would stop after 9 characters.
constexpr std::string_view kUefMagic{"UEF File!\0", 10};
constexpr std::size_t kUefHeaderSize = 12;
constexpr std::size_t kChunkHeaderSize = 6;
constexpr std::size_t kDefinedFormatBytes = 3;  // data bits, parity letter, stop bits
constexpr std::uint8_t kGzipMagic0 = 0x1F;
constexpr std::uint8_t kGzipMagic1 = 0x8B;

// Goes from the last byte to the first, so 04 01 gives 0x01, then 0x0104. The result holds four
// bytes at most, and callers pass two or four.
std::uint32_t Little(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

std::string Hex4(std::uint16_t id) {
  std::ostringstream text;
  text << "0x" << std::hex << std::uppercase;
  // The width applies only to the next insertion, so it is set after the "0x": 0x104 prints as
  // 0x0104.
  text.width(4);
  text.fill('0');
  text << id;
  return text.str();
}

// Demands the exact size, so that a short or overlong payload is reported instead of being read as
// a plausible number.
void RequireSize(const UefChunk& chunk, std::size_t size) {
  if (chunk.payload.size() != size) {
    throw std::runtime_error("UEF chunk " + Hex4(chunk.id) + " has " +
                             std::to_string(chunk.payload.size()) + " bytes, not " +
                             std::to_string(size));
  }
}

// Walks the chunks from byte 12, each starting where the one before ended. A bare header is valid
// and gives no chunks; a partial chunk at the end throws.
UefFile ParsePlain(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kUefHeaderSize ||
      std::memcmp(bytes.data(), kUefMagic.data(), kUefMagic.size()) != 0) {
    throw std::runtime_error("Not a UEF file: the \"UEF File!\" header is missing");
  }
  UefFile file;
  file.minorVersion = bytes[10];
  file.majorVersion = bytes[11];
  std::size_t offset = kUefHeaderSize;
  while (offset < bytes.size()) {
    const std::size_t left = bytes.size() - offset;
    if (left < kChunkHeaderSize) {
      throw std::runtime_error("UEF chunk header at offset " + std::to_string(offset) +
                               " is cut short: " + std::to_string(left) + " of 6 bytes");
    }
    UefChunk chunk;
    chunk.offset = offset;
    chunk.id = static_cast<std::uint16_t>(Little(bytes.subspan(offset, 2)));
    const std::uint32_t length = Little(bytes.subspan(offset + 2, 4));
    // left is at least 6 here, so the subtraction cannot wrap; adding length to the offset instead
    // could overflow where size_t has 32 bits.
    if (length > left - kChunkHeaderSize) {
      throw std::runtime_error("UEF chunk " + Hex4(chunk.id) + " at offset " +
                               std::to_string(offset) + " declares " + std::to_string(length) +
                               " bytes but only " + std::to_string(left - kChunkHeaderSize) +
                               " remain");
    }
    const auto payload = bytes.subspan(offset + kChunkHeaderSize, length);
    chunk.payload.assign(payload.begin(), payload.end());
    file.chunks.push_back(std::move(chunk));
    // A chunk at offset 12 with 2 payload bytes puts the next one at 12 + 6 + 2 = 20.
    offset += kChunkHeaderSize + length;
  }
  return file;
}

}  // namespace

UefFile ParseUef(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == kGzipMagic0 && bytes[1] == kGzipMagic1) {
    // The inflated bytes live only until the return, which is enough because ParsePlain copies
    // each payload. The inflated data goes straight to ParsePlain, so a second layer of gzip is
    // not unpacked.
    const std::vector<std::uint8_t> inflated = ZlibInflate(bytes);
    return ParsePlain(inflated);
  }
  return ParsePlain(bytes);
}

UefFile ReadUefFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Could not open " + path.string());
  // The extra parentheses keep this from being parsed as the declaration of a function.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  return ParseUef(bytes);
}

// Chunks with other identifiers are skipped without ending a block or joining its neighbours. A
// data chunk with no data still yields an empty block, so the block count matches the chunk count.
std::vector<std::vector<std::uint8_t>> DataBlocks(const UefFile& file) {
  std::vector<std::vector<std::uint8_t>> blocks;
  for (const UefChunk& chunk : file.chunks) {
    if (chunk.id == kUefImplicitDataChunk) {
      blocks.push_back(chunk.payload);
    } else if (chunk.id == kUefDefinedDataChunk) {
      if (chunk.payload.size() < kDefinedFormatBytes) {
        throw std::runtime_error("UEF chunk 0x0104 at offset " + std::to_string(chunk.offset) +
                                 " lacks its three format bytes");
      }
      blocks.emplace_back(chunk.payload.begin() + kDefinedFormatBytes, chunk.payload.end());
    }
  }
  return blocks;
}

// The pointers refer into file.chunks: the file must outlive the result, and its chunk list must
// not be changed meanwhile.
std::vector<const UefChunk*> ChunksWithId(const UefFile& file, std::uint16_t id) {
  std::vector<const UefChunk*> found;
  for (const UefChunk& chunk : file.chunks) {
    if (chunk.id == id) found.push_back(&chunk);
  }
  return found;
}

std::uint16_t ChunkUInt16(const UefChunk& chunk) {
  RequireSize(chunk, 2);
  return static_cast<std::uint16_t>(Little(chunk.payload));
}

std::uint32_t ChunkUInt32(const UefChunk& chunk) {
  RequireSize(chunk, 4);
  return Little(chunk.payload);
}

float ChunkFloat(const UefChunk& chunk) {
  RequireSize(chunk, 4);
  // Reinterprets the bits instead of converting the number: 00 00 80 3F is read as 0x3F800000,
  // which is 1.0 as an IEEE 754 single.
  return std::bit_cast<float>(Little(chunk.payload));
}

}  // namespace TestSupport
