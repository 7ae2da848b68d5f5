// The layout of a BBC standard block, its CRC checks and its "Found : " line, on any byte
// store; and the Pellino edition's fixed carrier tones around blocks. Data blocks stage.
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
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>

#include "engine/common/Globals.h"
#include "engine/datablocks/Bbcdatafound.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"

namespace DataBlockProcessing_ns {

namespace {

constexpr std::size_t kFileNameStart = 1;
constexpr std::size_t kMaxFileNameBytes = 10;
// Offsets from t, the zero byte that ends the file name.
constexpr std::size_t kBlockNumberOffset = 9;
constexpr std::size_t kBlockLengthOffset = 11;
constexpr std::size_t kBlockFlagOffset = 13;
constexpr std::size_t kHeaderCRCOffset = 18;
constexpr std::size_t kDataOffset = 20;
constexpr std::size_t kCRCBytes = 2;

constexpr std::uint8_t kLastBlockFlag = 0x80;
constexpr std::uint8_t kEmptyBlockFlag = 0x40;

// The Pellino edition's fixed lead-in: 2400 waves (one second at 2400 Hz) before the dummy
// byte and 9600 after it for the first block of a file; the two counts share one 32-bit value.
constexpr std::uint16_t kLeadInWaves = 2400;
constexpr std::uint32_t kWavesAfterDummyByte = 9600;
constexpr std::uint32_t kNewFileLeadIn = kLeadInWaves + (kWavesAfterDummyByte << 16);
// And its fixed lead-out after the last block of a file: 5 s of carrier tone, then 10 s of gap.
constexpr std::uint16_t kLeadOutWaves = 12000;
constexpr float kLeadOutGapSeconds = 10.0F;

constexpr const char* kChecksumOkText = "\tChecksum ok";
constexpr const char* kLastBlockFlagText = ", last block flag";
constexpr const char* kEmptyFlagWrongText = "THE EMPTY BLOCK FLAG IS WRONG.\n";
constexpr const char* kBytesAfterChecksumText =
    "THE DATA BLOCK HAS BYTES FOLLOWING THE CHECKSUM.\n";
constexpr const char* kMissedBlockText = "MISSED A BLOCK.\n";

/// Position of the zero byte that ends the file name, or the end of the store without one.
std::size_t NameEnd(const ByteStore& store) {
  if (store.size() <= kFileNameStart) {
    return store.size();
  }
  const auto zero = std::find(store.begin() + kFileNameStart, store.end(), std::uint8_t{0});
  return static_cast<std::size_t>(zero - store.begin());
}

int ReadLittleEndian16(const ByteStore& store, std::size_t position) {
  return store[position] | (store[position + 1] << 8);
}

bool CRCMatches(const ByteStore& store, std::size_t begin, std::size_t end) {
  const std::uint16_t crc = BuildCRC(store, begin, end);
  return store[end] == (crc >> 8) && store[end + 1] == (crc & 0xFF);
}

void WriteMessage(const char* text) {
  OutputFiles_ns::gLog->Stream() << text << std::flush;
}

}  // namespace

bool BBCStandardBlockMixIn::StoreHeaderComplete(const ByteStore& store) const {
  return store.size() >= NameEnd(store) + kDataOffset;
}

bool BBCStandardBlockMixIn::StoreLastBlock(const ByteStore& store) const {
  return (store[NameEnd(store) + kBlockFlagOffset] & kLastBlockFlag) != 0;
}

int BBCStandardBlockMixIn::StoreBlockNumber(const ByteStore& store) const {
  return ReadLittleEndian16(store, NameEnd(store) + kBlockNumberOffset);
}

bool BBCStandardBlockMixIn::StoreReachesBlockLength(const ByteStore& store) const {
  return store.size() > NameEnd(store) + kBlockLengthOffset;
}

bool BBCStandardBlockMixIn::ValidateBlock(const ByteStore& store, bool withMessages) const {
  // The Pellino edition has none of these messages; its blocks are only good or defective.
  const bool reporting = withMessages && !Globals_ns::IsPellino();
  if (!StoreHeaderComplete(store)) {
    return true;
  }
  const std::size_t t = NameEnd(store);
  const std::size_t nameBytes = t - kFileNameStart;
  if (nameBytes == 0 || nameBytes > kMaxFileNameBytes) {
    return true;
  }
  if (!CRCMatches(store, kFileNameStart, t + kHeaderCRCOffset)) {
    return true;
  }

  const auto blockLength =
      static_cast<std::size_t>(ReadLittleEndian16(store, t + kBlockLengthOffset));
  const bool emptyFlag = (store[t + kBlockFlagOffset] & kEmptyBlockFlag) != 0;
  if (emptyFlag && blockLength == 0) {
    return false;  // an empty block carries neither data nor data CRC
  }
  if (emptyFlag != (blockLength == 0)) {
    if (reporting) {
      WriteMessage(kEmptyFlagWrongText);
    }
    if (blockLength == 0) {
      return false;
    }
  }

  const std::size_t dataStart = t + kDataOffset;
  const std::size_t dataRead =
      store.size() > dataStart + kCRCBytes ? store.size() - kCRCBytes - dataStart : 0;
  if (dataRead > blockLength && reporting) {
    WriteMessage(kBytesAfterChecksumText);
  }
  if (dataRead < blockLength) {
    return true;  // cut short
  }
  const std::size_t dataEnd = dataStart + blockLength;
  if (store.size() < dataEnd + kCRCBytes) {
    return true;
  }
  return !CRCMatches(store, dataStart, dataEnd);
}

void BBCStandardBlockMixIn::ListBlock(const ByteStore& store) {
  const std::size_t t = NameEnd(store);
  const int blockNumber = StoreBlockNumber(store);
  const bool lastBlock = StoreLastBlock(store);

  if (Globals_ns::IsPellino()) {
    // Block numbers count up from 0 within a file; any other jump means a block was lost.
    BBCBlockSequence& sequence = gDataFoundShared->bbcBlockSequence;
    if (blockNumber != sequence.expectedBlockNumber && blockNumber != 0) {
      OutputFiles_ns::gLog->Stream() << kMissedBlockText << std::flush;
      Globals_ns::BeepOnDataError();
    }
    sequence.expectedBlockNumber = blockNumber + 1;
  }

  ListFoundBlock(
      ByteStore(store.begin() + kFileNameStart, store.begin() + static_cast<std::ptrdiff_t>(t)),
      blockNumber, kChecksumOkText, kLastBlockFlagText, lastBlock);
}

void BBCStandardBlockMixIn::WriteLeadIn() {
  UEFFormat_ns::UEFFormatWriting& writer = OutputFiles_ns::gUEF->Writer(true);
  BBCBlockSequence& sequence = gDataFoundShared->bbcBlockSequence;
  if (sequence.newFile) {
    writer.WriteUInt32Chunk(UEFFormat_ns::kCarrierDummyByteChunk, kNewFileLeadIn);
    sequence.newFile = false;
  } else {
    writer.WriteUInt16Chunk(UEFFormat_ns::kCarrierChunk, kLeadInWaves);
  }
}

void BBCStandardBlockMixIn::WriteLeadOut() {
  OutputFiles_ns::gUEF->Writer(true).WriteUInt16Chunk(UEFFormat_ns::kCarrierChunk, kLeadOutWaves);
  OutputFiles_ns::gUEF->Writer(true).WriteFloatChunk(UEFFormat_ns::kFloatGapChunk,
                                                     kLeadOutGapSeconds);
  gDataFoundShared->bbcBlockSequence.newFile = true;
}

}  // namespace DataBlockProcessing_ns
