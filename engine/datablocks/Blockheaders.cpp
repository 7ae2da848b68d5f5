// The headers of BBC and Atom blocks read from a block's bytes. Data blocks stage.
#include "engine/datablocks/Blockheaders.h"

#include <algorithm>

#include "engine/datablocks/Bbcdatafound.h"

namespace DataBlockProcessing_ns {

namespace {

constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr std::uint8_t kLastPrintable = 0x7E;

// Puts the byte at `at` lowest: 0x00 0x19 gives 0x1900. Each byte is widened to 32 bits before its
// shift, as the fourth moves up by 24 bits. The caller must know that the store holds all the
// bytes, since indexing checks nothing.
std::uint32_t LittleEndian(const ByteStore& store, std::size_t at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value |= std::uint32_t{store[at + i]} << (8 * i);
  return value;
}

// Each step moves the earlier bytes up by eight bits, so 0x29 0x00 gives 0x2900. The bounds are
// again the caller's to check.
std::uint32_t BigEndian(const ByteStore& store, std::size_t at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | store[at + i];
  return value;
}

}  // namespace

std::size_t BBCNameEnd(const ByteStore& store) {
  if (store.size() <= BBCLayout::kNameStart) return store.size();
  const auto zero = std::find(store.begin() + BBCLayout::kNameStart, store.end(), std::uint8_t{0});
  return static_cast<std::size_t>(zero - store.begin());
}

std::optional<BBCHeader> ReadBBCHeader(const ByteStore& store) {
  const std::size_t t = BBCNameEnd(store);
  // Covers the ending zero, the fields and the CRC: a 4-byte name puts t at 5 and needs 25 bytes.
  // Without a zero byte t is the store's size, so this test refuses that store too.
  if (store.size() < t + BBCLayout::kDataOffset) return std::nullopt;
  BBCHeader header;
  header.nameEnd = t;
  header.loadAddress = LittleEndian(store, t + BBCLayout::kLoadOffset, 4);
  header.executionAddress = LittleEndian(store, t + BBCLayout::kExecutionOffset, 4);
  header.blockNumber = BBCBlockNumber(store, t);
  header.dataLength = LittleEndian(store, t + BBCLayout::kLengthOffset, 2);
  header.flags = store[t + BBCLayout::kFlagOffset];
  return header;
}

// Reads two bytes from `end` on without a bounds check; a CRC of 0x1234 must be stored as 0x12,
// 0x34.
bool BBCCRCMatches(const ByteStore& store, std::size_t begin, std::size_t end) {
  const std::uint16_t crc = DataBlockProcessing_ns::BuildCRC(store, begin, end);
  return store[end] == (crc >> 8) && store[end + 1] == (crc & 0xFF);
}

bool BBCHeaderCRCMatches(const ByteStore& store, const BBCHeader& header) {
  return BBCCRCMatches(store, BBCLayout::kNameStart, header.nameEnd + BBCLayout::kHeaderCRCOffset);
}

// With a data length of 0 the range is empty and its CRC is 0, so two zero bytes must follow the
// header.
bool BBCDataCRCMatches(const ByteStore& store, const BBCHeader& header) {
  return BBCCRCMatches(store, header.DataStart(), header.DataEnd());
}

int BBCBlockNumber(const ByteStore& store, std::size_t nameEnd) {
  return static_cast<int>(LittleEndian(store, nameEnd + BBCLayout::kBlockNumberOffset, 2));
}

std::size_t AtomNameLength(const ByteStore& store) {
  // The carriage return is looked for after the first name byte: a name has at least one byte.
  constexpr std::size_t kFirstNameEnd = AtomLayout::kSyncBytes + 1;
  if (store.size() <= kFirstNameEnd) return 0;
  const auto end = std::find(store.begin() + kFirstNameEnd, store.end(), AtomLayout::kNameEnd);
  if (end == store.end()) return 0;
  // A carriage return at position 9 gives 9 - 4 = 5 name bytes.
  const auto length = static_cast<std::size_t>(end - store.begin()) - AtomLayout::kSyncBytes;
  return length > AtomLayout::kMaxNameBytes ? 0 : length;
}

std::optional<AtomHeader> ReadAtomHeader(const ByteStore& store) {
  const std::size_t length = AtomNameLength(store);
  if (length == 0) return std::nullopt;
  const std::size_t c = AtomLayout::kSyncBytes + length;
  // Counts the carriage return and the eight bytes after it, so the last byte read below is at c +
  // 8.
  if (store.size() < c + AtomLayout::kBytesAfterName) return std::nullopt;
  AtomHeader header;
  header.nameEnd = c;
  header.flags = store[c + AtomLayout::kFlagOffset];
  header.blockNumber = static_cast<int>(BigEndian(store, c + AtomLayout::kBlockNumberOffset, 2));
  // A stored 0 means 1 byte and 0xFF means 256, so the length is never 0; whether a data block
  // follows is told by the flag alone.
  header.dataLength = std::uint32_t{store[c + AtomLayout::kLengthOffset]} + 1;
  header.executionAddress = BigEndian(store, c + AtomLayout::kExecutionOffset, 2);
  header.loadAddress = BigEndian(store, c + AtomLayout::kLoadOffset, 2);
  return header;
}

bool AtomSynchronised(const ByteStore& store) {
  // The size is tested first, so that the range of four bytes lies within the store.
  return store.size() >= AtomLayout::kSyncBytes &&
         std::all_of(store.begin(), store.begin() + AtomLayout::kSyncBytes,
                     [](std::uint8_t byte) { return byte == AtomLayout::kSyncByte; });
}

// Gives one character per byte, so the text keeps the name's length; `end` must not pass the end
// of the store.
std::string PrintableName(const ByteStore& store, std::size_t begin, std::size_t end) {
  std::string name;
  for (std::size_t i = begin; i < end; ++i) {
    const std::uint8_t byte = store[i];
    name.push_back(byte >= kFirstPrintable && byte <= kLastPrintable ? static_cast<char>(byte)
                                                                     : '?');
  }
  return name;
}

}  // namespace DataBlockProcessing_ns
