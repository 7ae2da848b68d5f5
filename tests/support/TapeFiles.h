// Test support: whole files of BBC Micro and Acorn Atom tapes, written onto a tape writer with
// their leaders, blocks and gaps. Each helper returns the exact bytes of every block, so that a
// test can compare them with what the converter wrote.
//
// BBC standard block (multi-byte numbers little-endian except the CRCs):
//   '*' | name (1-10) | 0x00 | load (4) | exec (4) | block number (2) | data length (2) |
//   flag (bit 7 last block, bit 6 empty block) | next file address (4) |
//   header CRC (2, high byte first, over name .. next file address) |
//   data | data CRC (2, high byte first, over the data; absent for an empty block)
//
// Atom block, written as header block, carrier, data block and check byte:
//   '*' x 4 | name (1-13) | 0x0D | flag (bit 7 clear on the last block, bit 6 set when a data
//   block follows) | block number (2, high first) | data length - 1 | exec (2, high first) |
//   load (2, high first)
//   then the data, then the check byte: the sum of all header and data bytes modulo 256.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/TapeWriter.h"

namespace TestSupport {

/// CRC-16 with polynomial 0x1021, initial value 0, most significant bit first, no reflection
/// and no final exclusive-or (the XMODEM CRC, which BBC tapes use).
std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> bytes);

/// The block flag bits of a BBC block.
constexpr std::uint8_t kBbcLastBlockFlag = 0x80;
constexpr std::uint8_t kBbcEmptyBlockFlag = 0x40;

/// The header fields of one BBC block.
struct BbcBlockHeader {
  std::string name;
  std::uint32_t loadAddress = 0;
  std::uint32_t execAddress = 0;
  std::uint16_t blockNumber = 0;
  std::uint8_t flag = 0;
  std::uint32_t nextFileAddress = 0;
};

/// The bytes of one BBC block from '*' to the data CRC; the data length field is the data's
/// size. An empty block carries no data CRC.
std::vector<std::uint8_t> BbcBlockBytes(const BbcBlockHeader& header,
                                        std::span<const std::uint8_t> data);

/// A position inside one block: the block's index in the file and a byte offset in the block
/// (counted from '*' for BBC blocks, from the first data byte for Atom data blocks).
struct BlockPosition {
  std::size_t block = 0;
  std::size_t byteOffset = 0;
};

struct BbcFileOptions {
  std::string name = "FILE";
  std::uint32_t loadAddress = 0x1900;
  std::uint32_t execAddress = 0x8023;
  std::vector<std::uint8_t> data;
  /// Split into blocks of this many bytes (the last may be shorter).
  std::size_t blockSize = 256;
  int baud = 1200;
  /// The first block's leader: carrier, dummy byte 0xAA, carrier. Without the dummy byte the
  /// leader is one carrier of both lengths together.
  std::uint32_t leaderCyclesBeforeDummy = 2400;
  std::uint32_t leaderCyclesAfterDummy = 9600;
  bool dummyByte = true;
  /// The carrier tone in front of every later block.
  std::uint32_t interBlockCycles = 2160;
  /// After the last block: a carrier tone, then silence.
  std::uint32_t trailerCycles = 1200;
  double gapAfterSeconds = 2.0;
  /// One extra stop bit written before the byte at this position.
  std::optional<BlockPosition> extraStopBitBefore;
  /// A dropout of dropoutMilliseconds written before the byte at this position.
  std::optional<BlockPosition> dropoutBefore;
  double dropoutMilliseconds = 40.0;
};

/// Writes a BBC file; returns the bytes of each block in tape order.
std::vector<std::vector<std::uint8_t>> WriteBbcFile(TapeWriter& tape,
                                                    const BbcFileOptions& options);

/// The three parts of one Atom block as they appear on the tape.
struct AtomBlockBytes {
  std::vector<std::uint8_t> header;
  std::vector<std::uint8_t> data;
  std::uint8_t checkByte = 0;
};

/// The bytes of one Atom header block.
struct AtomBlockHeader {
  std::string name;
  std::uint8_t flag = 0;
  std::uint16_t blockNumber = 0;
  std::uint8_t dataLengthMinusOne = 0;
  std::uint16_t execAddress = 0;
  std::uint16_t loadAddress = 0;
};
std::vector<std::uint8_t> AtomHeaderBytes(const AtomBlockHeader& header);

struct AtomFileOptions {
  std::string name = "FILE";
  std::uint16_t loadAddress = 0x2900;
  std::uint16_t execAddress = 0xC2B2;
  /// At least one byte; split into blocks of up to 256 bytes.
  std::vector<std::uint8_t> data;
  std::size_t blockSize = 256;
  int baud = 300;
  /// Carrier before the first header, before every later header, and between header and data.
  std::uint32_t firstLeaderCycles = 2400;
  std::uint32_t leaderCycles = 1200;
  std::uint32_t midCarrierCycles = 600;
  /// Silence after each block's check byte.
  double gapAfterBlockSeconds = 1.0;
};

/// Writes an Atom file; returns each block's header, data and check byte.
std::vector<AtomBlockBytes> WriteAtomFile(TapeWriter& tape, const AtomFileOptions& options);

}  // namespace TestSupport
