// The data formats of option -z: which block form, handler and Atom run each entry sets when
// the driver reaches its block, and when the new format's bytes follow without carrier tone.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Bbcdatafound.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datablockprocessing.h"
#include "tests/datablocks/DataBlocksFixture.h"
#include "tests/support/FakeSequences.h"

namespace DataBlocksTesting {
namespace {

using DataBlockProcessing_ns::gDataFormats;
using InputSourceProcessing_ns::gBlockForm;
using TestSupport::AfterBlock;

/// The driver's part in the formats: apply the entries for block 1 at start-up, then after
/// each block advance the counter and apply the entry of the block now due.
class DataFormatsTest : public StandardDataBlocksTest {
 protected:
  // The entries go in before anything is applied, because ApplyIfChanged can only act on those
  // already present. When the first entry is for a later block, the form stays as a fresh run
  // leaves it.
  void StartWith(const std::map<std::int16_t, std::string>& entries) {
    for (const auto& [block, name] : entries) gDataFormats->AddDataFormat(block, name);
    DataBlockProcessing_ns::SelectHandler();
    gDataFormats->ApplyIfChanged();
  }
  // The counter moves on first, so the entry looked up belongs to the block now due and not to the
  // one just finished. Reset comes last and keeps this block's answer about the carrier from
  // reaching the next.
  void FinishBlock(AfterBlock after) {
    gBlockForm->NextBlock();
    following.after = after;
    following.examined = true;
    gDataFormats->ApplyForNextBlock(following.FollowedByCarrier());
    following.Reset();
  }
  // Block numbers start at 1, so reaching block 1 finishes nothing and reaching block 4 finishes
  // three blocks, each followed by the same kind of wave.
  void ReachBlock(std::int16_t block, AfterBlock after) {
    while (gBlockForm->BlockNumber() < block) FinishBlock(after);
  }

  // Must stay declared before swap: members are built in this order and destroyed in reverse, so
  // the fake exists for as long as swap holds its address.
  TestSupport::FakeWavesFollowingData following;
  TestSupport::ScopedGlobal<WaveSequenceProcessing_ns::WavesFollowingDataProcessor> swap{
      WaveSequenceProcessing_ns::gWavesFollowingDataProcessor, &following};
};

// What the form and the Atom run should show once the walk has arrived at the block.
struct FormState {
  bool bbc;
  bool atom;
  bool implicit;
  std::string frame;  // data bits, parity, stop bits as FormatName gives them
  bool dataFollows;
  bool atomRun;
};

// An entry stays in force from its block number until a later entry replaces it. The value in
// after applies to every block passed on the way, not just to the last.
struct FormatRow {
  const char* name;
  std::map<std::int16_t, std::string> entries;
  AfterBlock after;
  std::int16_t block;
  FormState expected;
};

class DataFormatWalk : public DataFormatsTest, public testing::WithParamInterface<FormatRow> {};

// The first entry is applied by StartWith and later ones by FinishBlock, so a row for block 1
// tests start-up alone and the other rows test the change between blocks as well.
TEST_P(DataFormatWalk, SetsTheBlockFormFromTheEntryInForce) {
  StartWith(GetParam().entries);
  ReachBlock(GetParam().block, GetParam().after);
  const FormState& expected = GetParam().expected;
  EXPECT_EQ(gBlockForm->IsBBCBlock(), expected.bbc);
  EXPECT_EQ(gBlockForm->IsAtomBlock(), expected.atom);
  EXPECT_EQ(gBlockForm->IsImplicitFormat(), expected.implicit);
  EXPECT_EQ(gBlockForm->FormatName(), expected.frame);
  EXPECT_EQ(gBlockForm->DataFollows(), expected.dataFollows);
  EXPECT_EQ(DataBlockProcessing_ns::gAtomDataBlock->AtomRunActive(), expected.atomRun);
  // The two handlers have different types, so one branch is cast to the shared interface to give
  // the conditional a common type. The addresses are then compared as interface pointers.
  const DataBlockProcessing_ns::DataFoundPolymorphicInterface* handler =
      expected.atom ? static_cast<DataBlockProcessing_ns::DataFoundPolymorphicInterface*>(
                          DataBlockProcessing_ns::gAtomDataFound)
                    : DataBlockProcessing_ns::gBBCDataFound;
  EXPECT_EQ(&DataBlockProcessing_ns::CurrentHandler(), handler);
}

// The frame of a form on which no format was ever set: 0 data bits, a zero parity character and 0
// stop bits. It is built from a list of characters because a string made from a literal would end
// at the zero.
const std::string kNeverApplied{'0', '\0', '0'};

// DataFollows comes out true only where two things meet: the format changes, and no carrier tone
// follows the block before. Thus 8E1 after Nothing and 8O1 after a start bit set it, while BBC
// after Nothing does not, because BBC is already in force. The same skipped change explains the
// frames: BBC at block 2 of a fresh run keeps the unset frame, but BBC after 7E1 sets "8N1". An
// 8N1 entry gives that frame too, and is told apart by the BBC flag being off.
INSTANTIATE_TEST_SUITE_P(
    Entries, DataFormatWalk,
    testing::Values(FormatRow{"NoEntriesMeansBbcBlocks",
                              {},
                              AfterBlock::Carrier,
                              4,
                              {true, false, true, kNeverApplied, false, false}},
                    FormatRow{"AtomFromBlockOne",
                              {{1, "ATM"}},
                              AfterBlock::Carrier,
                              1,
                              {false, true, true, "8N/", false, true}},
                    FormatRow{"SevenE1FromBlockThree",
                              {{3, "7E1"}, {5, "BBC"}},
                              AfterBlock::Carrier,
                              3,
                              {false, false, false, "7E1", false, false}},
                    FormatRow{"SevenE1StaysForBlockFour",
                              {{3, "7E1"}, {5, "BBC"}},
                              AfterBlock::Carrier,
                              4,
                              {false, false, false, "7E1", false, false}},
                    FormatRow{"BbcAgainFromBlockFive",
                              {{3, "7E1"}, {5, "BBC"}},
                              AfterBlock::Carrier,
                              5,
                              {true, false, true, "8N1", false, false}},
                    FormatRow{"EightN2",
                              {{3, "8N2"}},
                              AfterBlock::Carrier,
                              6,
                              {false, false, false, "8N2", false, false}},
                    FormatRow{"ChangeWithoutCarrierReadsOnAtOnce",
                              {{2, "8E1"}},
                              AfterBlock::Nothing,
                              2,
                              {false, false, false, "8E1", true, false}},
                    FormatRow{"ChangeRightAfterAStartBit",
                              {{2, "8O1"}},
                              AfterBlock::StartBit,
                              2,
                              {false, false, false, "8O1", true, false}},
                    FormatRow{"EightN1AfterBbcIsPlainData",
                              {{1, "BBC"}, {3, "8N1"}},
                              AfterBlock::Carrier,
                              3,
                              {false, false, true, "8N1", false, false}},
                    FormatRow{"EightN1BeforeAnyFormatIsPlainData",
                              {{2, "8N1"}},
                              AfterBlock::Carrier,
                              2,
                              {false, false, true, "8N1", false, false}},
                    FormatRow{"BbcWhileBbcIsInForceChangesNothing",
                              {{2, "BBC"}},
                              AfterBlock::Nothing,
                              2,
                              {true, false, true, kNeverApplied, false, false}},
                    FormatRow{"AtomWhileAtomIsInForceChangesNothing",
                              {{1, "ATM"}, {2, "ATM"}},
                              AfterBlock::Nothing,
                              2,
                              {false, true, true, "8N/", false, true}},
                    FormatRow{"OtherFormatEndsTheAtomRun",
                              {{1, "ATM"}, {3, "7O2"}},
                              AfterBlock::Carrier,
                              3,
                              {false, false, false, "7O2", false, false}}),
    TestSupport::RowName());

// Block 3 changes the format to 7E1, and the entry for block 4 names the same format. FinishBlock
// must see that nothing changes and leave the form alone.
TEST_F(DataFormatsTest, EntryForTheFormatInForceLeavesDataFollowsAlone) {
  StartWith({{3, "7E1"}, {4, "7E1"}});
  ReachBlock(3, AfterBlock::Carrier);
  // Set by hand as a marker: the change at block 3 came after a carrier tone and left the flag
  // false, so a value still true at the end shows that the entry for block 4 was not applied.
  gBlockForm->SetDataFollows(true);
  FinishBlock(AfterBlock::Carrier);
  // Applying 7E1 again after a carrier tone would have cleared it.
  EXPECT_TRUE(gBlockForm->DataFollows());
}

}  // namespace
}  // namespace DataBlocksTesting
