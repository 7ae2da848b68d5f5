// Test support: reads the UEF files that the converter writes, plain or gzip-compressed, into
// their chunks, so that tests can compare data blocks, carrier tones and gaps.
//
// UEF layout (numbers little-endian):
//   0  9  "UEF File!"          then chunks, each:
//   9  1  0                      0  2  chunk identifier
//  10  1  minor version          2  4  payload length
//  11  1  major version          6  n  payload
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace TestSupport {

struct UefChunk {
  std::uint16_t id = 0;
  std::vector<std::uint8_t> payload;
  /// Offset of the chunk's identifier in the (inflated) file.
  std::size_t offset = 0;
};

struct UefFile {
  std::uint8_t minorVersion = 0;
  std::uint8_t majorVersion = 0;
  std::vector<UefChunk> chunks;
};

/// Chunk identifiers that tests look at.
constexpr std::uint16_t kUefOriginChunk = 0x0000;
constexpr std::uint16_t kUefImplicitDataChunk = 0x0100;
constexpr std::uint16_t kUefDefinedDataChunk = 0x0104;
constexpr std::uint16_t kUefCarrierChunk = 0x0110;
constexpr std::uint16_t kUefCarrierDummyChunk = 0x0111;
constexpr std::uint16_t kUefBaseFrequencyChunk = 0x0113;
constexpr std::uint16_t kUefSecurityChunk = 0x0114;
constexpr std::uint16_t kUefPhaseChunk = 0x0115;
constexpr std::uint16_t kUefGapChunk = 0x0116;
constexpr std::uint16_t kUefBaudChunk = 0x0117;

/// Parses UEF bytes, inflating them first when they start with the gzip magic 1F 8B. Throws
/// std::runtime_error on a missing "UEF File!" header or a chunk that runs past the end, naming
/// the chunk and its offset.
UefFile ParseUef(std::span<const std::uint8_t> bytes);
UefFile ReadUefFile(const std::filesystem::path& path);

/// The bytes of the data blocks in order: 0x0100 payloads as they are, 0x0104 payloads without
/// their three format bytes.
std::vector<std::vector<std::uint8_t>> DataBlocks(const UefFile& file);

/// The chunks with one identifier, in order.
std::vector<const UefChunk*> ChunksWithId(const UefFile& file, std::uint16_t id);

/// A chunk's payload read as one value; throws when the payload has another size.
std::uint16_t ChunkUInt16(const UefChunk& chunk);
std::uint32_t ChunkUInt32(const UefChunk& chunk);
float ChunkFloat(const UefChunk& chunk);

}  // namespace TestSupport
