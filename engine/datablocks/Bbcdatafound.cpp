// The BBC handler: checks the block in the data queue, writes it as implicit-format data and
// lists it; a defective block is written as read and handed to the fragments store.
// Data blocks stage.
#include "engine/datablocks/Bbcdatafound.h"

#include <ostream>

#include "engine/common/Globals.h"
#include "engine/datablocks/Blockform.h"
#include "engine/output/Outputfiles.h"

namespace DataBlockProcessing_ns {

namespace {

constexpr const char* kDefectiveBlockText =
    "DATA BLOCK WRITTEN WITH A BAD CHECKSUM OR NON-STANDARD BLOCK.\n";
constexpr const char* kNoSyncByteText = "THE FIRST BYTE OF THE NEXT BLOCK IS NOT '*'.\n";

}  // namespace

class BBCDataFoundImplementation final : public BBCDataFound, public virtual DataFoundMixIn {
 public:
  bool HeaderComplete() const override { return StoreHeaderComplete(DataQueue()); }
  bool LastBlock() const override { return StoreLastBlock(DataQueue()); }
  void WriteBlock() override;
  void WriteDefectiveBlock() override;
  void CheckBlockStart() override;
  bool IsDefective() override { return ValidateBlock(DataQueue(), true); }
  void WriteImplicitFormatBlock() override { WriteImplicitFormatChunk(DataQueue()); }
};

void BBCDataFoundImplementation::WriteBlock() {
  const bool pellino = Globals_ns::IsPellino();
  if (pellino) {
    WriteLeadIn();
  }
  WriteImplicitFormatChunk(DataQueue());
  ListBlock(DataQueue());
  if (pellino && LastBlock()) {
    WriteLeadOut();
  }
}

void BBCDataFoundImplementation::WriteDefectiveBlock() {
  // The Pellino edition keeps a defective block only in the fragments store: it reaches the
  // UEF file only if the fragments together make a good block.
  if (!Globals_ns::IsPellino()) {
    WriteImplicitFormatChunk(DataQueue());
    OutputFiles_ns::gLog->Stream() << kDefectiveBlockText << std::flush;
  }
  ReportBlocksWritten();
  gBBCDataFragmentsFound->AppendFragment();
}

void BBCDataFoundImplementation::CheckBlockStart() {
  if (!InputSourceProcessing_ns::gBlockForm->IsBBCBlock()) {
    return;
  }
  const ByteStore& queue = DataQueue();
  if (queue.empty() || queue.front() != DataBlockProcessing_ns::BBCLayout::kSyncByte) {
    OutputFiles_ns::gLog->Stream() << kNoSyncByteText << std::flush;
  }
}

BBCDataFound* gBBCDataFound = nullptr;
std::unique_ptr<BBCDataFound> CreateBBCDataFound() {
  return std::make_unique<BBCDataFoundImplementation>();
}

}  // namespace DataBlockProcessing_ns
