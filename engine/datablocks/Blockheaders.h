// The headers of the two standard block kinds, BBC and Atom, read in one place: their layouts
// as constants and the reading of their fields from a block's bytes. The handlers, the findings,
// the report and the recovery reading all use these. Data blocks stage.
//
// A BBC block as read from tape, positions counted from the sync byte; t is the position of
// the zero byte that ends the file name. Numbers are little-endian, the CRCs high byte first.
//
// | position         | size  | field                                                  |
// |------------------|-------|--------------------------------------------------------|
// | 0                | 1     | sync byte '*' (0x2A)                                   |
// | 1                | t - 1 | file name, 1 to 10 bytes                               |
// | t                | 1     | 0x00, end of the file name                             |
// | t + 1            | 4     | load address                                           |
// | t + 5            | 4     | execution address                                      |
// | t + 9            | 2     | block number                                           |
// | t + 11           | 2     | block length (bytes of data)                           |
// | t + 13           | 1     | block flag: bit 7 last block of the file, bit 6 empty  |
// | t + 14           | 4     | address of the next file                               |
// | t + 18           | 2     | header CRC over positions 1 to t + 17                  |
// | t + 20           | L     | data                                                   |
// | t + 20 + L       | 2     | data CRC over the data                                 |
//
// An Atom header block as read from tape, positions counted from the first sync byte; c is the
// position of the carriage return that ends the file name. Numbers are high byte first.
//
// | position | size  | field                                                          |
// |----------|-------|----------------------------------------------------------------|
// | 0        | 4     | sync bytes '*' (0x2A)                                          |
// | 4        | c - 4 | file name, 1 to 13 bytes                                       |
// | c        | 1     | 0x0D, end of the file name                                     |
// | c + 1    | 1     | flag: bit 7 clear on the last block, bit 6 set if data follows |
// | c + 2    | 2     | block number                                                   |
// | c + 4    | 1     | data length - 1                                                |
// | c + 5    | 2     | execution address                                              |
// | c + 7    | 2     | load address                                                   |
//
// The Atom data block follows with its bytes only, and then, straight after its last stop bit,
// one check byte: the sum modulo 256 of every byte of header and data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace DataBlockProcessing_ns {

/// A block's bytes, from the first byte after the carrier tone (for BBC blocks the sync byte).
using ByteStore = std::deque<std::uint8_t>;

namespace BBCLayout {
inline constexpr std::uint8_t kSyncByte = 0x2A;
inline constexpr std::size_t kNameStart = 1;
inline constexpr std::size_t kMaxNameBytes = 10;
// Offsets from t, the zero byte that ends the file name.
inline constexpr std::size_t kLoadOffset = 1;
inline constexpr std::size_t kExecutionOffset = 5;
inline constexpr std::size_t kBlockNumberOffset = 9;
inline constexpr std::size_t kLengthOffset = 11;
inline constexpr std::size_t kFlagOffset = 13;
inline constexpr std::size_t kHeaderCRCOffset = 18;
inline constexpr std::size_t kDataOffset = 20;
inline constexpr std::size_t kCRCBytes = 2;
inline constexpr std::uint8_t kLastBlockFlag = 0x80;
inline constexpr std::uint8_t kEmptyBlockFlag = 0x40;
}  // namespace BBCLayout

namespace AtomLayout {
inline constexpr std::uint8_t kSyncByte = '*';
inline constexpr std::size_t kSyncBytes = 4;
inline constexpr std::uint8_t kNameEnd = 0x0D;
inline constexpr std::size_t kMaxNameBytes = 13;
// Offsets from c, the carriage return that ends the file name.
inline constexpr std::size_t kFlagOffset = 1;
inline constexpr std::size_t kBlockNumberOffset = 2;
inline constexpr std::size_t kLengthOffset = 4;
inline constexpr std::size_t kExecutionOffset = 5;
inline constexpr std::size_t kLoadOffset = 7;
/// The flag, the numbers and the addresses after the carriage return.
inline constexpr std::size_t kBytesAfterName = 9;
inline constexpr std::uint8_t kNotLastBlockFlag = 0x80;
inline constexpr std::uint8_t kDataFollowsFlag = 0x40;
}  // namespace AtomLayout

/// The fields of a BBC header; t is the position of the zero byte after the name.
struct BBCHeader {
  std::size_t nameEnd = 0;
  std::uint32_t loadAddress = 0;
  std::uint32_t executionAddress = 0;
  int blockNumber = 0;
  std::uint32_t dataLength = 0;
  std::uint8_t flags = 0;

  std::size_t NameBytes() const { return nameEnd - BBCLayout::kNameStart; }
  /// A name of 1 to 10 bytes.
  bool NameFits() const { return NameBytes() != 0 && NameBytes() <= BBCLayout::kMaxNameBytes; }
  bool LastBlock() const { return (flags & BBCLayout::kLastBlockFlag) != 0; }
  bool EmptyFlag() const { return (flags & BBCLayout::kEmptyBlockFlag) != 0; }
  std::size_t DataStart() const { return nameEnd + BBCLayout::kDataOffset; }
  std::size_t DataEnd() const { return DataStart() + dataLength; }
};

/// Position of the zero byte that ends a BBC file name, or the end of the store without one.
std::size_t BBCNameEnd(const ByteStore& store);
/// The header's fields once the store holds it whole, up to and including its CRC; the name's
/// length and the CRC are not checked here (NameFits, BBCHeaderCRCMatches).
std::optional<BBCHeader> ReadBBCHeader(const ByteStore& store);
/// The header CRC matches the bytes from the name to the next-file address.
bool BBCHeaderCRCMatches(const ByteStore& store, const BBCHeader& header);
/// The data CRC matches the data; only for a store that holds both (DataEnd() + 2 bytes).
bool BBCDataCRCMatches(const ByteStore& store, const BBCHeader& header);
/// The CRC after the bytes [begin, end) matches them.
bool BBCCRCMatches(const ByteStore& store, std::size_t begin, std::size_t end);
/// The block number field; only for a store that holds it.
int BBCBlockNumber(const ByteStore& store, std::size_t nameEnd);

/// The fields of an Atom header; c is the position of the carriage return after the name.
struct AtomHeader {
  std::size_t nameEnd = 0;
  std::uint8_t flags = 0;
  int blockNumber = 0;
  std::uint32_t dataLength = 0;
  std::uint32_t executionAddress = 0;
  std::uint32_t loadAddress = 0;

  bool LastBlock() const { return (flags & AtomLayout::kNotLastBlockFlag) == 0; }
  bool DataFollows() const { return (flags & AtomLayout::kDataFollowsFlag) != 0; }
};

/// Bytes of the Atom file name; 0 when the store holds no name of 1 to 13 bytes ended by a
/// carriage return.
std::size_t AtomNameLength(const ByteStore& store);
/// The header's fields once the store holds a name and all the numbers after it.
std::optional<AtomHeader> ReadAtomHeader(const ByteStore& store);
/// The store begins with the four sync bytes of an Atom header.
bool AtomSynchronised(const ByteStore& store);

/// Bytes [begin, end) as text: printable ASCII as it is, anything else as '?'.
std::string PrintableName(const ByteStore& store, std::size_t begin, std::size_t end);

}  // namespace DataBlockProcessing_ns
