// The table of block kinds: the -z names that pick a kind, the framing and handler each kind
// brings, and what applying an entry of each kind leaves in the block form.
#include "engine/datablocks/Blockkinds.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Bbcdatafound.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datablockprocessing.h"
#include "engine/datablocks/Datafound.h"
#include "tests/datablocks/DataBlocksFixture.h"

namespace DataBlocksTesting {
namespace {

using DataBlockProcessing_ns::BlockKind;
using InputSourceProcessing_ns::gBlockForm;

struct KindRow {
  const char* name;
  const char* entry;  // the -z entry applied to block 1
  BlockKind kind;
  int dataBits;
  char parity;
  int stopBits;
  bool implicit;  // read as standard 8N1 bytes (chunk 0x0100 or a standard block)
  bool atomRun;   // an Atom run begins
  bool atomHandler;
  const char* formatInForce;  // the name the form gives back
};

class EntryOfEachKind : public StandardDataBlocksTest,
                        public testing::WithParamInterface<KindRow> {};

TEST_P(EntryOfEachKind, SetsTheKindItsFramingAndItsHandler) {
  const KindRow& row = GetParam();
  EXPECT_EQ(DataBlockProcessing_ns::KindNamed(row.entry).kind, row.kind);
  DataBlockProcessing_ns::gDataFormats->AddDataFormat(1, row.entry);
  DataBlockProcessing_ns::gDataFormats->ApplyDataFormat(1);

  EXPECT_EQ(gBlockForm->Kind(), row.kind);
  EXPECT_EQ(gBlockForm->DataBits(), row.dataBits);
  EXPECT_EQ(gBlockForm->Parity(), row.parity);
  EXPECT_EQ(gBlockForm->StopBits(), row.stopBits);
  EXPECT_EQ(gBlockForm->IsImplicitFormat(), row.implicit);
  EXPECT_EQ(DataBlockProcessing_ns::gAtomDataBlock->AtomRunActive(), row.atomRun);
  const DataBlockProcessing_ns::DataFoundPolymorphicInterface* atom =
      DataBlockProcessing_ns::gAtomDataFound;
  const DataBlockProcessing_ns::DataFoundPolymorphicInterface* bbc =
      DataBlockProcessing_ns::gBBCDataFound;
  EXPECT_EQ(&DataBlockProcessing_ns::CurrentHandler(), row.atomHandler ? atom : bbc);
  EXPECT_EQ(&DataBlockProcessing_ns::KindRow(row.kind).handler(), row.atomHandler ? atom : bbc);
  // The entry's name comes back as the format in force: the same entry again changes nothing.
  const DataBlockProcessing_ns::BlockKindRow& kind =
      DataBlockProcessing_ns::KindRow(gBlockForm->Kind());
  EXPECT_EQ(kind.formatName != nullptr ? std::string(kind.formatName) : gBlockForm->FormatName(),
            row.formatInForce);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryOfEachKind,
    testing::Values(
        KindRow{"Bbc", "BBC", BlockKind::kBBC, 8, 'N', 1, true, false, false, "BBC"},
        KindRow{"Atom", "ATM", BlockKind::kAtom, 8, 'N', -1, true, true, true, "ATM"},
        KindRow{"Plain8N1", "8N1", BlockKind::kDefined, 8, 'N', 1, true, false, false, "8N1"},
        KindRow{"SevenEvenTwo", "7E2", BlockKind::kDefined, 7, 'E', 2, false, false, false, "7E2"}),
    TestSupport::RowName());

TEST(BlockKindTable, EachKindHasItsOwnRowAndOnlyTheAtomEndsWithACheckByte) {
  for (const BlockKind kind : {BlockKind::kBBC, BlockKind::kAtom, BlockKind::kDefined}) {
    const DataBlockProcessing_ns::BlockKindRow& row = DataBlockProcessing_ns::KindRow(kind);
    EXPECT_EQ(row.kind, kind);
    EXPECT_EQ(row.extraShortWave, kind == BlockKind::kAtom);
    EXPECT_EQ(row.checkByteFollowsData, kind == BlockKind::kAtom);
    EXPECT_EQ(row.formsRun, kind == BlockKind::kAtom);
    EXPECT_EQ(row.recoverable, kind == BlockKind::kBBC);
    EXPECT_EQ(row.nameColumns, kind == BlockKind::kAtom ? 13U : 10U);
  }
  // Names are case-sensitive: "bbc" is a defined format's name no more than a kind's.
  EXPECT_EQ(DataBlockProcessing_ns::KindNamed("bbc").kind, BlockKind::kDefined);
  EXPECT_EQ(DataBlockProcessing_ns::KindNamed("").kind, BlockKind::kDefined);
}

}  // namespace
}  // namespace DataBlocksTesting
