// The UEF chunk writer: the file header, chunk framing and every chunk the converter writes,
// on an in-memory file that stays patchable until it is written to the drive.
// Output stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/Noncopyable.h"

namespace UEFFormat_ns {

/// Chunk identifiers of the UEF format that the converter writes.
enum ChunkId : std::uint16_t {
  kOriginChunk = 0x0000,             // text + zero byte
  kImplicitDataChunk = 0x0100,       // 8N1 data bytes
  kDefinedFormatDataChunk = 0x0104,  // data bits, parity letter, stop bits (signed), data
  kCarrierChunk = 0x0110,            // 16-bit cycles
  kCarrierDummyByteChunk = 0x0111,   // 16-bit cycles before, 16-bit cycles after the dummy byte
  kBaseFrequencyChunk = 0x0113,      // float hertz
  kSecurityCyclesChunk = 0x0114,     // 24-bit count, 'P'/'W', 'P'/'W', bits
  kPhaseChangeChunk = 0x0115,        // 16-bit degrees
  kFloatGapChunk = 0x0116,           // float seconds
  kBaudRateChunk = 0x0117,           // 16-bit baud rate
};

/// The in-memory UEF file and its chunk operations. Reached through UEF::Writer.
class UEFFormatWriting : Common_ns::noncopyable {
 public:
  UEFFormatWriting();
  ~UEFFormatWriting();

  /// Writes the 12-byte header. Throws "A UEF output in memory file is already open".
  void OpenInMemory(const std::string& fileName, std::uint8_t minorVersion,
                    std::uint8_t majorVersion);
  /// Appends the 6-byte chunk framing only: identifier, then payload length in bytes.
  void WriteChunkHeader(std::uint16_t id, std::uint32_t length);
  /// Appends header and exactly length payload bytes (bytes may be null when length is 0).
  /// Throws "File writing error" when memory for the chunk cannot be had; the file then holds
  /// nothing of the chunk.
  void WriteChunk(std::uint16_t id, std::uint32_t length, const std::uint8_t* bytes);
  void WriteChunk(std::uint16_t id, std::string_view bytes);
  void WriteChunk(std::uint16_t id, const std::vector<std::uint8_t>& bytes);
  /// A text chunk such as the origin (0x0000): the text, then a zero byte counted in the length.
  void WriteTextChunk(std::uint16_t id, std::string_view text);
  void WriteUInt16Chunk(std::uint16_t id, std::uint16_t value);
  void WriteUInt32Chunk(std::uint16_t id, std::uint32_t value);
  void WriteFloatChunk(std::uint16_t id, float value);
  /// Remembers where a 0x0113 placeholder (0.0) starts and writes it (standard edition only).
  void BeginBaseFrequency();
  /// Patches the remembered placeholder with the measured base frequency in hertz; with no
  /// placeholder remembered it writes nothing.
  void SetBaseFrequency(float hertz);
  /// Drops everything from byte `size` on (a chunk boundary): a block read again takes the
  /// place of the chunk written for it. A base-frequency placeholder dropped is forgotten.
  void Truncate(std::size_t size);
  /// Moves the chunks from byte `tailStart` to the end so that they begin at byte `position`
  /// (both chunk boundaries, position before tailStart); the chunks in between follow them.
  /// A block read again from a hole goes in front of the carrier tone of the block after it.
  void MoveTail(std::size_t tailStart, std::size_t position);
  /// For a trial reading that only counts blocks and never writes its file: from now on the
  /// bytes written before each block's start are let go when the block starts, so that reading
  /// a long tape again holds no more than one block's chunks. Positions in the file then count
  /// from the last block's start.
  void LetGoOfEarlierBlocks() { letGo_ = true; }
  /// Marks the file closed, forgets the name and the placeholder and lets go of the data;
  /// the next OpenInMemory starts an empty file.
  void CloseInMemory();

  bool IsOpen() const;
  const std::string& FileName() const;
  /// The UEF bytes written so far: always whole chunks.
  const std::vector<std::uint8_t>& Data() const;

 private:
  /// Makes room for extraBytes more; throws "File writing error" when memory cannot be had.
  void ReserveFor(std::size_t extraBytes);
  /// Appends count bytes as one piece, or nothing at all.
  void Append(const std::uint8_t* bytes, std::size_t count);
  void AppendChunk(std::uint16_t id, std::uint32_t length, const std::uint8_t* payload);

  std::vector<std::uint8_t> data_;
  /// Where the last base-frequency placeholder chunk begins.
  std::optional<std::size_t> rememberedPosition_;
  std::string fileName_;
  bool open_ = false;
  bool letGo_ = false;
};

}  // namespace UEFFormat_ns
