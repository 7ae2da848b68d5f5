// The block form: how a fresh run reads blocks, the format names it accepts and the name it
// builds from its frame.
#include <gtest/gtest.h>

#include <string>

#include "engine/datablocks/Blockform.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RowName.h"

namespace {

using InputSourceProcessing_ns::gBlockForm;
using TestSupport::EngineTest;

// These values hold before any -z entry is applied. BBC, standard and implicit are true together,
// and both counters start at 1, not 0, so an entry for block 1 concerns the very first block.
TEST_F(EngineTest, FreshBlockFormReadsBbcBlocksAt1200Baud) {
  EXPECT_TRUE(gBlockForm->IsBBCBlock());
  EXPECT_FALSE(gBlockForm->IsAtomBlock());
  EXPECT_TRUE(gBlockForm->IsStandardBlock());
  EXPECT_TRUE(gBlockForm->IsImplicitFormat());
  EXPECT_EQ(gBlockForm->BaudRate(), 1200);
  EXPECT_EQ(gBlockForm->BlockNumber(), 1);
  EXPECT_EQ(gBlockForm->FileNumber(), 1);
  EXPECT_TRUE(gBlockForm->AtomHeaderExpected());
  EXPECT_FALSE(gBlockForm->DataFollows());
}

struct FormatNameRow {
  const char* name;
  std::string text;
  bool valid;
};

class FormatNames : public EngineTest, public testing::WithParamInterface<FormatNameRow> {};

// The match is on the whole text: small letters, a trailing space and the empty text are refused.
TEST_P(FormatNames, AcceptsExactlyTheTenNames) {
  EXPECT_EQ(gBlockForm->IsValidFormat(GetParam().text), GetParam().valid);
}

// The ten valid rows are the full list, not every mix of digits and letters: 7E2 is accepted while
// 8E2 is refused.
INSTANTIATE_TEST_SUITE_P(
    Option, FormatNames,
    testing::Values(
        FormatNameRow{"SevenE1", "7E1", true}, FormatNameRow{"SevenE2", "7E2", true},
        FormatNameRow{"SevenO1", "7O1", true}, FormatNameRow{"SevenO2", "7O2", true},
        FormatNameRow{"EightE1", "8E1", true}, FormatNameRow{"EightN1", "8N1", true},
        FormatNameRow{"EightN2", "8N2", true}, FormatNameRow{"EightO1", "8O1", true},
        FormatNameRow{"Atom", "ATM", true}, FormatNameRow{"Bbc", "BBC", true},
        FormatNameRow{"ThreeStopBits", "8N3", false}, FormatNameRow{"NineDataBits", "9N1", false},
        FormatNameRow{"SmallParityLetter", "8n1", false},
        FormatNameRow{"SmallLetters", "bbc", false}, FormatNameRow{"EmptyText", "", false},
        FormatNameRow{"LongerThanAName", "BBC ", false}, FormatNameRow{"EightE2", "8E2", false},
        FormatNameRow{"PastTheLastName", "ZZZ", false}),
    TestSupport::RowName());

// Each count becomes one character by adding it to '0', with the parity letter between: 7, 'O' and
// 2 give "7O2".
TEST_F(EngineTest, FormatNameIsBuiltFromTheFrame) {
  gBlockForm->SetDataBits(7);
  gBlockForm->SetParity('O');
  gBlockForm->SetStopBits(2);
  EXPECT_EQ(gBlockForm->FormatName(), "7O2");
  // The Atom frame's stop-bit count -1 wraps to the character before '0'.
  gBlockForm->SetDataBits(8);
  // '0' is 0x30, so -1 gives 0x2F, which is '/'. An Atom form is therefore recognised by "8N/"
  // here, never by "ATM".
  gBlockForm->SetParity('N');
  gBlockForm->SetStopBits(-1);
  EXPECT_EQ(gBlockForm->FormatName(), "8N/");
}

// 300 is set first because a fresh form already stands at 1200; the other order would not show
// that SetBaudRate1200 changes anything.
TEST_F(EngineTest, BaudRateSwitchesBetween300And1200) {
  gBlockForm->SetBaudRate300();
  EXPECT_EQ(gBlockForm->BaudRate(), 300);
  gBlockForm->SetBaudRate1200();
  EXPECT_EQ(gBlockForm->BaudRate(), 1200);
}

// Clearing the Atom form does not bring the BBC form back, so neither is set afterwards.
// IsImplicitFormat stays true while IsStandardBlock is false: the two answers are not
// interchangeable.
TEST_F(EngineTest, ClearingTheAtomFormLeavesTheRest) {
  gBlockForm->SetBBCBlock(false);
  gBlockForm->SetAtomBlock(true);
  gBlockForm->ClearAtomBlock();
  EXPECT_FALSE(gBlockForm->IsAtomBlock());
  EXPECT_FALSE(gBlockForm->IsBBCBlock());
  EXPECT_TRUE(gBlockForm->IsImplicitFormat());
  EXPECT_FALSE(gBlockForm->IsStandardBlock());
}

}  // namespace
