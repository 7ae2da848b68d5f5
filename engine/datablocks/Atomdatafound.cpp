// Acorn Atom blocks: the header and data handler, the check-byte sum, the state of an Atom
// run and the blocks that follow without a leading carrier tone (option -u). Data blocks stage.
//
// The layout of an Atom header and the check byte after its data block are described with
// their reading in Blockheaders.h.
#include "engine/datablocks/Atomdatafound.h"

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/common/Readingobserver.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Blockheaders.h"
#include "engine/datablocks/Datablockprocessing.h"
#include "engine/output/Outputfiles.h"
#include "engine/results/Tapefindings.h"
#include "engine/waves/Wavesbuffer.h"

namespace DataBlockProcessing_ns {

namespace {

namespace AtomLayout = DataBlockProcessing_ns::AtomLayout;

// The sizes of data queue that the handler takes for a whole header: the sync bytes, the
// numbers after the name and a name of 1 to 13 bytes, the carriage return left out of the
// count. A header with a name of 13 bytes thus holds one byte more than the window allows and
// is taken as a broken one.
constexpr std::size_t kMinHeaderBytes = AtomLayout::kSyncBytes + 1 + AtomLayout::kBytesAfterName;
constexpr std::size_t kMaxHeaderBytes =
    AtomLayout::kSyncBytes + AtomLayout::kMaxNameBytes + AtomLayout::kBytesAfterName;

constexpr const char* kLastBlockFlagText = "\tLast block flag";
constexpr const char* kDataBlockWrittenText = "Atom data format data block written.\n";
constexpr const char* kDefectiveHeaderText =
    "ATOM DATA FORMAT HEADER BLOCK WRITTEN WITH INTEGRITY CHECK FAILED.\n";
constexpr const char* kNoSyncBytesText =
    "THE FIRST 4 BYTES OF THE NEXT STANDARD ATOM BLOCK ARE NOT '*'.\n";
constexpr const char* kBadCheckByteText = "BAD CHECK BYTE WITH ATOM BLOCK.\n";

std::ostream& LogStream() {
  return OutputFiles_ns::gLog->Stream();
}

/// Position of the carriage return after the name; just after the sync bytes without a name.
std::size_t NameEnd(const ByteStore& store) {
  return AtomLayout::kSyncBytes + DataBlockProcessing_ns::AtomNameLength(store);
}

std::uint8_t Flag(const ByteStore& store) {
  return store[NameEnd(store) + AtomLayout::kFlagOffset];
}

std::uint8_t Sum(const ByteStore& bytes) {
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) {
    sum += byte;
  }
  return static_cast<std::uint8_t>(sum);
}

}  // namespace

bool AtomDataFound::HeaderComplete() const {
  const ByteStore& queue = DataQueue();
  return queue.size() >= kMinHeaderBytes && queue.size() <= kMaxHeaderBytes &&
         DataBlockProcessing_ns::ReadAtomHeader(queue).has_value();
}

bool AtomDataFound::LastBlock() const {
  return (Flag(DataQueue()) & AtomLayout::kNotLastBlockFlag) == 0;
}

bool AtomDataFound::DataBlockFollows() const {
  return (Flag(DataQueue()) & AtomLayout::kDataFollowsFlag) != 0;
}

void AtomDataFound::CheckBlockStart() {
  if (!InputSourceProcessing_ns::gBlockForm->AtomHeaderExpected()) {
    return;
  }
  if (!DataBlockProcessing_ns::AtomSynchronised(DataQueue())) {
    LogStream() << kNoSyncBytesText << std::flush;
  }
}

bool AtomDataFound::StartChecksum() {
  gAtomChecksum->StartChecksum(DataQueue());
  return !HeaderComplete();
}

void AtomDataFound::ContinueChecksum() {
  gAtomChecksum->ContinueChecksum(DataQueue());
}

void AtomDataFound::WriteHeaderBlock() {
  WriteDefinedFormatBlock();
  const ByteStore& queue = DataQueue();
  const std::size_t nameEnd = NameEnd(queue);
  const int blockNumber = (queue[nameEnd + AtomLayout::kBlockNumberOffset] << 8) |
                          queue[nameEnd + AtomLayout::kBlockNumberOffset + 1];
  const bool lastBlock = LastBlock();
  ListFoundBlock(ByteStore(queue.begin() + AtomLayout::kSyncBytes,
                           queue.begin() + static_cast<std::ptrdiff_t>(nameEnd)),
                 blockNumber, "", kLastBlockFlagText, lastBlock);
}

void AtomDataFound::WriteDataBlock() {
  WriteDefinedFormatBlock();
  LogStream() << kDataBlockWrittenText << std::flush;
  ReportBlocksWritten();
}

void AtomDataFound::WriteDefectiveHeader() {
  WriteDefinedFormatBlock();
  LogStream() << kDefectiveHeaderText << std::flush;
  Globals_ns::BeepOnDataError();
}

AtomDataFound* gAtomDataFound = nullptr;
std::unique_ptr<AtomDataFound> CreateAtomDataFound() {
  return std::make_unique<AtomDataFound>();
}

class AtomChecksumImplementation final : public AtomChecksum {
 public:
  void CheckByte(std::uint8_t byte) override;
  void StartChecksum(const ByteStore& bytes) override {
    sum = Sum(bytes);
    headerSummed = true;
  }
  void ContinueChecksum(const ByteStore& bytes) override;
  std::uint32_t MatchedCheckBytes() const override { return matched; }

 private:
  std::uint8_t sum = 0;
  bool headerSummed = false;
  bool dataSummed = false;
  std::uint32_t matched = 0;
};

void AtomChecksumImplementation::ContinueChecksum(const ByteStore& bytes) {
  sum = static_cast<std::uint8_t>(sum + Sum(bytes));
  if (headerSummed) {
    dataSummed = true;
    headerSummed = false;
  }
}

void AtomChecksumImplementation::CheckByte(std::uint8_t byte) {
  // Only a check byte that follows a summed header and data block is compared; any other lone
  // byte in an Atom run is accepted as it is. A trial reading of the automatic choice notes
  // every one: it checks the blocks read at once after a check byte by itself.
  if (!gAtomDataBlock->AtomRunActive()) {
    return;
  }
  if (Common_ns::ReadingObserver* observer = Common_ns::gReadingObserver)
    observer->AtomCheckByte(byte);
  if (!dataSummed) {
    // After a block read at once without a header: it holds the sum of that block alone.
    Results_ns::NoteCheckByteValue(byte);
    return;
  }
  dataSummed = false;
  Results_ns::NoteAtomCheckByte(byte == sum);
  if (byte != sum) {
    LogStream() << kBadCheckByteText << std::flush;
    Globals_ns::BeepOnDataError();
  } else {
    ++matched;
  }
}

AtomChecksum* gAtomChecksum = nullptr;
std::unique_ptr<AtomChecksum> CreateAtomChecksum() {
  return std::make_unique<AtomChecksumImplementation>();
}

class AtomDataBlockImplementation final : public AtomDataBlock {
 public:
  void RestoreAtomFormat() override;
  bool NextBlockWithoutCarrier() override;
  void BeginAtomRun() override {
    active = true;
    startBlock = InputSourceProcessing_ns::gBlockForm->BlockNumber();
  }
  void EndAtomRun() override {
    active = false;
    startBlock = 0;
  }
  bool AtomRunActive() const override { return active; }
  bool NoAtomRun() const override { return !active; }
  void ExpectCheckByte() override {
    InputSourceProcessing_ns::gBlockForm->ClearAtomBlock();
    checkByteExpected = true;
  }
  bool CheckByteExpected() const override { return checkByteExpected; }

 private:
  bool active = false;
  std::int16_t startBlock = 0;
  bool checkByteExpected = false;
};

void AtomDataBlockImplementation::RestoreAtomFormat() {
  // The check byte was read as a lone 8N1 byte; the Atom form of the run comes back.
  if (!active) {
    return;
  }
  gDataFormats->ApplyDataFormat(startBlock);
  InputSourceProcessing_ns::gBlockForm->SetDataFollows(false);
  checkByteExpected = false;
}

bool AtomDataBlockImplementation::NextBlockWithoutCarrier() {
  if (!active) {
    return false;
  }
  gAtomLeadingCarrierTone->FollowPlanHere();
  return !gAtomLeadingCarrierTone->HasLeadingCarrierTone();
}

AtomDataBlock* gAtomDataBlock = nullptr;
std::unique_ptr<AtomDataBlock> CreateAtomDataBlock() {
  return std::make_unique<AtomDataBlockImplementation>();
}

class AtomLeadingCarrierToneImplementation final : public AtomLeadingCarrierTone {
 public:
  bool HasLeadingCarrierEntry(std::int16_t blockNumber) const override {
    return blocksWithoutCarrier.contains(blockNumber);
  }
  void AddBlockWithoutLeadingCarrier(std::int16_t blockNumber) override {
    blocksWithoutCarrier.insert(blockNumber);
  }
  bool HasLeadingCarrierTone() const override {
    return !everyBlock_ &&
           !blocksWithoutCarrier.contains(InputSourceProcessing_ns::gBlockForm->BlockNumber());
  }
  bool HasEntries() const override { return !blocksWithoutCarrier.empty(); }
  void ReadEveryBlockAtOnce() override { everyBlock_ = true; }
  void FollowPlan(std::vector<std::uint64_t> afterCheckBytes,
                  std::uint64_t toleranceSamples) override {
    plan_ = std::move(afterCheckBytes);
    nextPlanned_ = 0;
    toleranceSamples_ = toleranceSamples;
  }
  void FollowPlanHere() override;
  const std::vector<std::int16_t>& ChosenBlocks() const override { return chosen_; }

 private:
  std::set<std::int16_t> blocksWithoutCarrier;
  bool everyBlock_ = false;
  std::vector<std::uint64_t> plan_;
  std::size_t nextPlanned_ = 0;
  std::uint64_t toleranceSamples_ = 0;
  std::vector<std::int16_t> chosen_;
};

void AtomLeadingCarrierToneImplementation::FollowPlanHere() {
  if (nextPlanned_ == plan_.size()) {
    return;
  }
  // The check bytes of a tape lie a few Atom bytes apart at least, much further than the
  // tolerance: the planned place that the front has not passed is this check byte's or later.
  const std::uint64_t front = WavesInput_ns::FrontPosition();
  while (nextPlanned_ < plan_.size() && plan_[nextPlanned_] + toleranceSamples_ < front) {
    ++nextPlanned_;
  }
  if (nextPlanned_ == plan_.size() || plan_[nextPlanned_] > front + toleranceSamples_) {
    return;
  }
  ++nextPlanned_;
  const std::int16_t block = InputSourceProcessing_ns::gBlockForm->BlockNumber();
  if (blocksWithoutCarrier.insert(block).second) {
    chosen_.push_back(block);
  }
}

AtomLeadingCarrierTone* gAtomLeadingCarrierTone = nullptr;
std::unique_ptr<AtomLeadingCarrierTone> CreateAtomLeadingCarrierTone() {
  return std::make_unique<AtomLeadingCarrierToneImplementation>();
}

}  // namespace DataBlockProcessing_ns
