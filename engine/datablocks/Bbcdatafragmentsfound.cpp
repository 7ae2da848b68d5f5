// The fragments store: a block read with occasional extra stop bits arrives as several
// defective pieces; gathered here they may validate as the block they were. Data blocks stage.
#include <ostream>
#include <stdexcept>

#include "engine/common/Globals.h"
#include "engine/datablocks/Bbcdatafound.h"
#include "engine/output/Outputfiles.h"

namespace DataBlockProcessing_ns {

namespace {

constexpr const char* kCompletedText =
    "Block with occasional extra stop bits read.  Ignore previous error messages.\n";
constexpr const char* kBlockNumberText = "BLOCK NUMBER ";
constexpr const char* kMisreadText = " MISREAD.\n";
constexpr const char* kMisreadBlockText = "MISREAD A BLOCK.\n";

}  // namespace

bool BBCDataFragmentsFound::HeaderComplete() const {
  return StoreHeaderComplete(fragments_);
}

bool BBCDataFragmentsFound::LastBlock() const {
  return StoreLastBlock(fragments_);
}

void BBCDataFragmentsFound::AppendFragment() {
  const ByteStore& queue = DataQueue();
  if (fragments_.size() + queue.size() > kMaxBlockBytes) {
    throw std::length_error(kBlockTooLongMessage);
  }
  fragments_.insert(fragments_.end(), queue.begin(), queue.end());
}

bool BBCDataFragmentsFound::FragmentsDefective() const {
  return ValidateBlock(fragments_, false);
}

void BBCDataFragmentsFound::CompleteFromFragments() {
  if (Globals_ns::IsPellino()) {
    // The pieces were never written: the whole block goes out now, in its fixed carrier tones.
    WriteLeadIn();
    WriteImplicitFormatChunk(fragments_);
    if (LastBlock()) {
      WriteLeadOut();
    }
  } else {
    // The pieces are in the UEF file already and together carry the block's bytes.
    OutputFiles_ns::gLog->Stream() << kCompletedText << std::flush;
  }
  ListBlock(fragments_);
}

void BBCDataFragmentsFound::ReportMisread() {
  if (Globals_ns::IsPellino()) {
    return;
  }
  std::ostream& stream = OutputFiles_ns::gLog->Stream();
  if (StoreReachesBlockLength(fragments_)) {
    stream << kBlockNumberText;
    WriteBlockNumberHex(StoreBlockNumber(fragments_));
    stream << kMisreadText;
  } else {
    stream << kMisreadBlockText;
  }
  stream << std::flush;
  Globals_ns::BeepOnDataError();
}

void BBCDataFragmentsFound::ClearFragments() {
  fragments_.clear();
}

BBCDataFragmentsFound* gBBCDataFragmentsFound = nullptr;
std::unique_ptr<BBCDataFragmentsFound> CreateBBCDataFragmentsFound() {
  return std::make_unique<BBCDataFragmentsFound>();
}

}  // namespace DataBlockProcessing_ns
