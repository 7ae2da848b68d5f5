// The checks of a BBC standard block (its layout is read in Blockheaders.h) and its "Found : "
// line, on any byte store; and the Pellino edition's fixed carrier tones around blocks. Data
// blocks stage.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>

#include "engine/common/Globals.h"
#include "engine/datablocks/Bbcdatafound.h"
#include "engine/datablocks/Blockheaders.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"

namespace DataBlockProcessing_ns {

namespace {

using DataBlockProcessing_ns::BBCHeader;
namespace BBCLayout = DataBlockProcessing_ns::BBCLayout;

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

void WriteMessage(const char* text) {
  OutputFiles_ns::gLog->Stream() << text << std::flush;
}

}  // namespace

bool BBCStandardBlockMixIn::StoreHeaderComplete(const ByteStore& store) const {
  return DataBlockProcessing_ns::ReadBBCHeader(store).has_value();
}

bool BBCStandardBlockMixIn::StoreLastBlock(const ByteStore& store) const {
  return (store[DataBlockProcessing_ns::BBCNameEnd(store) + BBCLayout::kFlagOffset] &
          BBCLayout::kLastBlockFlag) != 0;
}

int BBCStandardBlockMixIn::StoreBlockNumber(const ByteStore& store) const {
  return DataBlockProcessing_ns::BBCBlockNumber(store, DataBlockProcessing_ns::BBCNameEnd(store));
}

bool BBCStandardBlockMixIn::StoreReachesBlockLength(const ByteStore& store) const {
  return store.size() > DataBlockProcessing_ns::BBCNameEnd(store) + BBCLayout::kLengthOffset;
}

bool BBCStandardBlockMixIn::ValidateBlock(const ByteStore& store, bool withMessages) const {
  // The Pellino edition has none of these messages; its blocks are only good or defective.
  const bool reporting = withMessages && !Globals_ns::IsPellino();
  const std::optional<BBCHeader> header = DataBlockProcessing_ns::ReadBBCHeader(store);
  if (!header || !header->NameFits() || !BBCHeaderCRCMatches(store, *header)) {
    return true;
  }

  const std::size_t blockLength = header->dataLength;
  const bool emptyFlag = header->EmptyFlag();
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

  const std::size_t dataStart = header->DataStart();
  const std::size_t dataRead = store.size() > dataStart + BBCLayout::kCRCBytes
                                   ? store.size() - BBCLayout::kCRCBytes - dataStart
                                   : 0;
  if (dataRead > blockLength && reporting) {
    WriteMessage(kBytesAfterChecksumText);
  }
  if (dataRead < blockLength) {
    return true;  // cut short
  }
  if (store.size() < header->DataEnd() + BBCLayout::kCRCBytes) {
    return true;
  }
  return !BBCDataCRCMatches(store, *header);
}

void BBCStandardBlockMixIn::ListBlock(const ByteStore& store) {
  const std::size_t t = DataBlockProcessing_ns::BBCNameEnd(store);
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

  ListFoundBlock(ByteStore(store.begin() + BBCLayout::kNameStart,
                           store.begin() + static_cast<std::ptrdiff_t>(t)),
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
