// The table of block kinds and how a block of each kind is handled once read. Data blocks
// stage.
#include "engine/datablocks/Blockkinds.h"

#include <array>
#include <ostream>

#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Bbcdatafound.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datafound.h"
#include "engine/output/Outputfiles.h"

namespace DataBlockProcessing_ns {

namespace {

namespace dbp = DataBlockProcessing_ns;

constexpr const char* kNonStandardBlockText =
    "Data block written with a non-standard data format.\n";

// Name columns of a "Found : " line: a BBC file name has at most 10 characters, an Atom one 13.
constexpr std::size_t kBBCNameColumns = 10;
constexpr std::size_t kAtomNameColumns = 13;

dbp::DataFoundPolymorphicInterface& BBCHandler() {
  return *dbp::gBBCDataFound;
}

dbp::DataFoundPolymorphicInterface& AtomHandler() {
  return *dbp::gAtomDataFound;
}

BlockOutcome HandleBBCBlock() {
  dbp::BBCDataFound& handler = *dbp::gBBCDataFound;
  dbp::BBCDataFragmentsFound& fragments = *dbp::gBBCDataFragmentsFound;
  BlockOutcome outcome;
  if (!handler.IsDefective()) {
    handler.WriteBlock();
    outcome.written = true;
    fragments.ClearFragments();
    return outcome;
  }
  // A block read with an extra stop bit arrives in pieces; the pieces so far may make it whole.
  outcome.defective = true;
  handler.WriteDefectiveBlock();
  if (!fragments.FragmentsDefective()) {
    fragments.CompleteFromFragments();
    outcome.written = true;
    outcome.writtenFromFragments = true;
  } else {
    fragments.ReportMisread();
    outcome.misread = true;
  }
  return outcome;
}

BlockOutcome HandleAtomBlock() {
  dbp::AtomDataFound& handler = *dbp::gAtomDataFound;
  InputSourceProcessing_ns::BlockForm& form = *InputSourceProcessing_ns::gBlockForm;
  BlockOutcome outcome;
  if (form.AtomHeaderExpected()) {
    if (handler.StartChecksum()) {
      // A broken header is still written; its data block is expected next all the same.
      outcome.defective = true;
      handler.WriteDefectiveHeader();
      form.ExpectAtomData();
      return outcome;
    }
    handler.WriteHeaderBlock();
    outcome.written = true;
    if (handler.DataBlockFollows()) {
      form.ExpectAtomData();
    }
  } else {
    handler.ContinueChecksum();
    handler.WriteDataBlock();
    outcome.written = true;
    form.ExpectAtomHeader();
  }
  return outcome;
}

BlockOutcome HandleDefinedBlock() {
  // An 8N1 entry is written as plain 8N1 data (chunk 0x0100), any other framing with its
  // format (chunk 0x0104).
  if (InputSourceProcessing_ns::gBlockForm->IsImplicitFormat()) {
    dbp::gBBCDataFound->WriteImplicitFormatBlock();
  } else {
    dbp::CurrentHandler().WriteDefinedFormatBlock();
  }
  OutputFiles_ns::gLog->Stream() << kNonStandardBlockText << std::flush;
  dbp::ReportBlocksWritten();
  return {};
}

// The rows in the order of BlockKind. A defined format shares the BBC handler: its bytes are
// collected in the same data queue and written unchecked.
constexpr std::array<BlockKindRow, 3> kRows{{
    {BlockKind::kBBC, "BBC", 8, 'N', 1, false, kBBCNameColumns, BBCHandler, HandleBBCBlock, false,
     false, true},
    {BlockKind::kAtom, "ATM", 8, 'N', -1, true, kAtomNameColumns, AtomHandler, HandleAtomBlock,
     true, true, false},
    {BlockKind::kDefined, nullptr, 0, 0, 0, false, kBBCNameColumns, BBCHandler, HandleDefinedBlock,
     false, false, false},
}};
static_assert(kRows[0].kind == BlockKind::kBBC && kRows[1].kind == BlockKind::kAtom &&
              kRows[2].kind == BlockKind::kDefined);

}  // namespace

const BlockKindRow& KindRow(BlockKind kind) {
  return kRows[static_cast<std::size_t>(kind)];
}

const BlockKindRow& KindNamed(const std::string& formatName) {
  for (const BlockKindRow& row : kRows) {
    if (row.formatName != nullptr && formatName == row.formatName) return row;
  }
  return KindRow(BlockKind::kDefined);
}

}  // namespace DataBlockProcessing_ns
