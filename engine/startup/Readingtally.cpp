// The tally of a trial reading, filled from what the stages report. Engine frame.
#include "engine/startup/Readingtally.h"

#include <algorithm>
#include <cstdint>

#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datafound.h"
#include "engine/found/Foundsequences.h"
#include "engine/sequences/Datablockfetching.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"

namespace StartUpAndShutDown_ns {

namespace {

// A gap at least this long parts two stretches of the recording: a tape's files are separated
// by the motor stopping, the only place where the phase of a recording chain can change.
constexpr double kStretchGapSeconds = 0.25;

// The four '*' that every Atom header starts with.
constexpr std::size_t kAtomSyncBytes = 4;
constexpr std::uint8_t kAtomSyncByte = '*';

// A block that follows a check byte without a carrier tone holds two bytes at least (one byte
// alone would be a lone check byte).
constexpr std::uint32_t kFewestBytesWithoutCarrier = 2;

std::uint8_t Sum(const DataBlockProcessing_ns::ByteStore& bytes) {
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  return static_cast<std::uint8_t>(sum);
}

std::uint64_t FrontPosition() {
  return WavesInput_ns::FrontPosition();
}

}  // namespace

Tallying::Tallying(ReadingTally& tally) : tally_(tally), previous_(Common_ns::gReadingObserver) {
  Common_ns::gReadingObserver = this;
}

Tallying::~Tallying() {
  Common_ns::gReadingObserver = previous_;
}

void Tallying::AtomBlock(bool written, std::uint32_t bytes) {
  // An Atom block counts as good only when its check byte matches and its header is a whole
  // header that starts with four '*': a stretch of another tape that happens to frame as Atom
  // bytes never passes that. Until then the block waits.
  ReadingTally& tally = tally_;
  const auto& queue = DataBlockProcessing_ns::gDataFoundShared->dataQueue;
  const bool header = written && queue.size() > kAtomSyncBytes &&
                      std::all_of(queue.begin(), queue.begin() + kAtomSyncBytes,
                                  [](std::uint8_t byte) { return byte == kAtomSyncByte; }) &&
                      DataBlockProcessing_ns::gAtomDataFound->HeaderComplete();
  tally.blocks.push_back({FrontPosition(), bytes, false, true});
  tally.blockWithoutCarrier = ReadingTally::kNoBlock;
  if (tally.countBlocksWithoutCarrier &&
      WaveSequenceProcessing_ns::gDataBlockFetching->StartedWithoutCarrier() &&
      bytes >= kFewestBytesWithoutCarrier) {
    // Read at once after a check byte, as a data block: its own check byte follows it.
    tally.blockWithoutCarrier = tally.blocks.size() - 1;
    tally.sumWithoutCarrier = Sum(queue);
    tally.pendingWithoutCarrier = {tally.afterCheckByte, FrontPosition()};
    tally.atomHeader = tally.atomData = ReadingTally::kNoBlock;
  } else if (header) {
    tally.atomHeader = tally.blocks.size() - 1;
    tally.atomData = ReadingTally::kNoBlock;
  } else if (tally.atomHeader != ReadingTally::kNoBlock &&
             tally.atomData == ReadingTally::kNoBlock) {
    tally.atomData = tally.blocks.size() - 1;
  } else {
    tally.atomHeader = tally.atomData = ReadingTally::kNoBlock;
  }
  tally.atomChecksMatched = DataBlockProcessing_ns::gAtomChecksum->MatchedCheckBytes();
}

void Tallying::BlockHandled(bool good) {
  const auto bytes =
      static_cast<std::uint32_t>(DataBlockProcessing_ns::gDataFoundShared->dataQueue.size());
  if (InputSourceProcessing_ns::gBlockForm->IsAtomBlock()) {
    AtomBlock(good, bytes);
    return;
  }
  tally_.blockWithoutCarrier = ReadingTally::kNoBlock;
  tally_.blocks.push_back({FrontPosition(), bytes, good});
}

void Tallying::AtomCheckByte(std::uint8_t byte) {
  if (!tally_.countBlocksWithoutCarrier) return;
  ReadingTally& tally = tally_;
  if (tally.blockWithoutCarrier != ReadingTally::kNoBlock && byte == tally.sumWithoutCarrier) {
    tally.blocks[tally.blockWithoutCarrier].good = true;
    tally.withoutCarrier.push_back(tally.pendingWithoutCarrier);
  }
  tally.blockWithoutCarrier = ReadingTally::kNoBlock;
  tally.afterCheckByte = FrontPosition();
}

void Tallying::BlockFetched() {
  ReadingTally& tally = tally_;
  const std::uint32_t matched = DataBlockProcessing_ns::gAtomChecksum->MatchedCheckBytes();
  if (matched == tally.atomChecksMatched) return;
  tally.atomChecksMatched = matched;
  if (tally.atomHeader != ReadingTally::kNoBlock && tally.atomData != ReadingTally::kNoBlock) {
    tally.blocks[tally.atomHeader].good = true;
    tally.blocks[tally.atomData].good = true;
  }
  tally.atomHeader = tally.atomData = ReadingTally::kNoBlock;
}

void Tallying::GapWritten(std::uint64_t lengthSamples, bool dropout) {
  const std::uint64_t before =
      lengthSamples + static_cast<std::uint64_t>(FoundSequences_ns::CurrentDuration().samples);
  const std::uint64_t front = FrontPosition();
  const std::uint64_t start = front > before ? front - before : 0;
  if (dropout) tally_.dropouts.push_back(start);
  const double samplingRate =
      static_cast<double>(WavesInput_ns::gInputSource->Sound().SamplingRate());
  if (static_cast<double>(lengthSamples) >= kStretchGapSeconds * samplingRate) {
    tally_.gaps.push_back({start, lengthSamples});
  }
}

}  // namespace StartUpAndShutDown_ns
