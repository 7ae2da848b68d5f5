// Acorn Atom blocks: header completeness, the listing line, data and defective header blocks,
// the block-start check, the check byte, and the Atom run state around a check byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datablockprocessing.h"
#include "engine/processing/Inputsourceprocessing.h"
#include "engine/startup/Mainprogram.h"
#include "tests/datablocks/DataBlocksFixture.h"
#include "tests/support/FakeSequences.h"
#include "tests/support/TapeFiles.h"

namespace DataBlocksTesting {
namespace {

using DataBlockProcessing_ns::gAtomChecksum;
using DataBlockProcessing_ns::gAtomDataBlock;
using DataBlockProcessing_ns::gAtomDataFound;
using DataBlockProcessing_ns::gDataFormats;
using InputSourceProcessing_ns::gBlockForm;

// Flag byte of an Atom header: bit 7 clear on the last block, bit 6 set when data follows.
constexpr std::uint8_t kMoreBlocksAndData = 0xC0;
// Bit 7 is clear and bit 6 is set, so this flag marks the final block and still announces data.
// The listing then ends in "Last block flag".
constexpr std::uint8_t kLastBlockWithData = 0x40;
// Bit 7 is set and bit 6 is clear: more blocks follow, but this header has no data block. A header
// built with it is therefore not listed as the last block.
constexpr std::uint8_t kNoData = 0x80;

// Builds four sync bytes, the name, a carriage return and eight bytes of flag and numbers. The
// size is thus 13 plus the name length: 17 bytes for "GAME", 14 for "A" and 26 for a name of
// thirteen letters. The completeness rows rest on these sizes.
Bytes AtomHeader(const std::string& name, std::uint8_t flag, std::uint16_t number) {
  TestSupport::AtomBlockHeader header;
  header.name = name;
  header.flag = flag;
  header.blockNumber = number;
  header.dataLengthMinusOne = 0xFF;
  header.execAddress = 0xC2B2;
  header.loadAddress = 0x2900;
  return TestSupport::AtomHeaderBytes(header);
}

// Cuts the block or pads it with spaces (0x20) up to the given size. It works on its own copy, so
// shared constants such as kGame stay as they are.
Bytes Resized(Bytes bytes, std::size_t size) {
  bytes.resize(size, 0x20);
  return bytes;
}

/// An engine whose block form reads Atom blocks from block 1 on (-z 1 ATM).
class AtomTest : public StandardDataBlocksTest {
 protected:
  // Adding the format is not enough: ApplyIfChanged makes it take effect for block 1, the block
  // the form stands at when a test starts. Tests that call NextBlock once are therefore at block
  // 2.
  AtomTest() {
    gDataFormats->AddDataFormat(1, "ATM");
    gDataFormats->ApplyIfChanged();
  }
};

struct CompletenessRow {
  const char* name;
  Bytes block;
  bool complete;
};

class AtomHeaderCompleteness : public AtomTest,
                               public testing::WithParamInterface<CompletenessRow> {};

// StartChecksum must answer the opposite of HeaderComplete for the same queued block: it returns
// true where the header is incomplete. A change to one result without the other fails here.
TEST_P(AtomHeaderCompleteness, NeedsNameAndNumbersWithinTwentySixBytes) {
  Queue(GetParam().block);
  EXPECT_EQ(gAtomDataFound->HeaderComplete(), GetParam().complete);
  EXPECT_EQ(gAtomDataFound->StartChecksum(), !GetParam().complete);
}

// The shared good header: 4 sync bytes, 4 letters, 1 carriage return and 8 bytes of numbers make
// 17. Cutting it to 16 therefore removes the last byte of the numbers.
const Bytes kGame = AtomHeader("GAME", kMoreBlocksAndData, 1);

// A name ended by a carriage return must have eight bytes after it, and the whole block may hold
// 26 bytes at most. Padding "GAME" to 26 still passes, while 27 fails. The row with fourteen
// letters stays at 26 bytes by having seven bytes after the carriage return, one too few, so it
// fails for its contents and not for its size.
INSTANTIATE_TEST_SUITE_P(
    Headers, AtomHeaderCompleteness,
    testing::Values(
        CompletenessRow{"GameWithSeventeenBytes", kGame, true},
        CompletenessRow{"GameWithSixteenBytes", Resized(kGame, 16), false},
        CompletenessRow{"TwentySevenBytesNeverComplete", Resized(kGame, 27), false},
        CompletenessRow{"TwentySixBytesWithShortName", Resized(kGame, 26), true},
        CompletenessRow{"ThirteenLetterName", AtomHeader("ABCDEFGHIJKLM", kNoData, 1), true},
        CompletenessRow{"FourteenLetterName",
                        Bytes{'*', '*', '*', '*', 'A', 'B',  'C',  'D', 'E', 'F', 'G', 'H', 'I',
                              'J', 'K', 'L', 'M', 'N', 0x0D, 0x80, 0,   1,   0,   0,   0,   0},
                        false},
        CompletenessRow{"NoCarriageReturn", Bytes(20, 'A'), false},
        CompletenessRow{"OneLetterNameInFourteenBytes", AtomHeader("A", kNoData, 1), true}),
    TestSupport::RowName());

// The flag verbose decides whether the count lines follow the "Found" line; the "Found" line
// itself is expected either way.
struct HeaderListingRow {
  const char* name;
  Bytes header;
  bool verbose;
  std::string log;
};

class AtomHeaderListing : public AtomTest, public testing::WithParamInterface<HeaderListingRow> {};

// The header goes out unchanged behind three bytes that describe the format, in the same chunk
// type that Atom data blocks use.
TEST_P(AtomHeaderListing, WritesTheHeaderAsAtomDataAndListsIt) {
  outputs.log.verbose = GetParam().verbose;
  Queue(GetParam().header);
  gAtomDataFound->WriteHeaderBlock();
  EXPECT_EQ(Log(), GetParam().log);
  const auto chunks = Chunks();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].id, 0x0104);
  // The prefix gives 8 data bits, no parity ('N') and a stop bit value of -1, stored as 0xFF. It
  // matches the StopBits() value of -1 that the Atom form reports.
  Bytes expected{0x08, 'N', 0xFF};
  expected.insert(expected.end(), GetParam().header.begin(), GetParam().header.end());
  EXPECT_EQ(chunks[0].payload, expected);
}

// Names are padded to 13 columns, and block numbers are hexadecimal with two digits, or four when
// two are too few: 0x0A gives "0A" and 0x0123 gives "0123". The count of ordinary files goes up
// with a last block, so the first row has no such line although it is verbose.
INSTANTIATE_TEST_SUITE_P(
    Headers, AtomHeaderListing,
    testing::Values(HeaderListingRow{"MoreBlocksFollow", kGame, true,
                                     "Found : GAME          01\n1 data blocks written.\n"},
                    HeaderListingRow{"LastBlock", AtomHeader("GAME", kLastBlockWithData, 0x0123),
                                     true,
                                     "Found : GAME          0123\tLast block flag\n"
                                     "1 data blocks written.\n1 ordinary files written.\n"},
                    HeaderListingRow{"LastBlockQuiet", AtomHeader("GAME", kLastBlockWithData, 0x0A),
                                     false, "Found : GAME          0A\tLast block flag\n"},
                    HeaderListingRow{"ThirteenLetterName", AtomHeader("ABCDEFGHIJKLM", kNoData, 2),
                                     false, "Found : ABCDEFGHIJKLM 02\n"}),
    TestSupport::RowName());

// 0xC0 has both bits set, so data follows and the block is not the last. 0x80 differs in bit 6
// alone, which is what turns the second answer to false.
TEST_F(AtomTest, FlagBitSixSaysWhetherDataFollows) {
  Queue(AtomHeader("GAME", kMoreBlocksAndData, 1));
  EXPECT_TRUE(gAtomDataFound->DataBlockFollows());
  EXPECT_FALSE(gAtomDataFound->LastBlock());
  Queue(AtomHeader("GAME", kNoData, 1));
  EXPECT_FALSE(gAtomDataFound->DataBlockFollows());
}

// Verbose is off, yet the note is expected: it does not depend on that option, unlike the count
// lines of the header listing. The payload has the same three format bytes in front as a header
// has.
TEST_F(AtomTest, DataBlockIsWrittenWithItsNote) {
  outputs.log.verbose = false;
  Queue({0x01, 0x02, 0x03});
  gAtomDataFound->WriteDataBlock();
  EXPECT_EQ(Log(), "Atom data format data block written.\n");
  const auto chunks = Chunks();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].payload, (Bytes{0x08, 'N', 0xFF, 0x01, 0x02, 0x03}));
}

// Sixteen bytes leave the header one byte short. It is still written as a chunk of type 0x0104, so
// the bytes read from tape are kept, and the message comes with one ring of the bell.
TEST_F(AtomTest, DefectiveHeaderIsWrittenReportedAndRings) {
  Queue(Resized(kGame, 16));
  gAtomDataFound->WriteDefectiveHeader();
  EXPECT_EQ(Log(), "ATOM DATA FORMAT HEADER BLOCK WRITTEN WITH INTEGRITY CHECK FAILED.\n");
  EXPECT_EQ(Bells(), 1);
  ASSERT_EQ(Chunks().size(), 1u);
  EXPECT_EQ(Chunks()[0].id, 0x0104);
}

struct BlockStartRow {
  const char* name;
  Bytes block;
  bool headerExpected;
  bool reported;
};

class AtomBlockStart : public AtomTest, public testing::WithParamInterface<BlockStartRow> {};

// The block size is logged in every row; the warning, when due, comes before it. A block of three
// bytes is reported as well, even if all three are '*', since four are required.
TEST_P(AtomBlockStart, HeadersMustBeginWithFourSyncBytes) {
  // The form expects a header at the start of a test, so just the data row has to switch it.
  // Without this call "GAME" would be checked for sync bytes and reported.
  if (!GetParam().headerExpected) gBlockForm->ExpectAtomData();
  Queue(GetParam().block);
  gAtomDataFound->ReportBlockEnd();
  const std::string size =
      "The following block size is " + std::to_string(GetParam().block.size()) + "\n";
  EXPECT_EQ(Log(), GetParam().reported
                       ? "THE FIRST 4 BYTES OF THE NEXT STANDARD ATOM BLOCK ARE NOT '*'.\n" + size
                       : size);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, AtomBlockStart,
    testing::Values(BlockStartRow{"Header", kGame, true, false},
                    BlockStartRow{"ThreeSyncBytes", Bytes{'*', '*', '*', 'G', 'A'}, true, true},
                    BlockStartRow{"TooShortForFourSyncBytes", Bytes{'*', '*', '*'}, true, true},
                    BlockStartRow{"DataBlockIsNotChecked", Bytes{'G', 'A', 'M', 'E'}, false,
                                  false}),
    TestSupport::RowName());

// Header bytes that sum to 0x1F0 and data bytes that sum to 0x2345: the check byte is the sum
// modulo 256, (0xF0 + 0x45) mod 256 = 0x35.
const Bytes kHeaderSumming1F0 = {0xF8, 0xF8};
Bytes DataSumming2345() {
  Bytes data(35, 0xFF);  // 35 x 0xFF = 0x22DD
  data.push_back(0x68);  // 0x22DD + 0x68 = 0x2345
  return data;
}

// Copies test bytes into the container type that the checksum calls take.
DataBlockProcessing_ns::ByteStore Store(const Bytes& bytes) {
  return DataBlockProcessing_ns::ByteStore(bytes.begin(), bytes.end());
}

struct CheckByteRow {
  const char* name;
  std::uint8_t checkByte;
  bool reported;
};

class AtomCheckByte : public AtomTest, public testing::WithParamInterface<CheckByteRow> {};

// The sum runs over both parts: 0x1F0 + 0x2345 = 0x2535, whose low byte is 0x35. The value 0x45 is
// the low byte of the data sum alone, so that row also catches a sum that loses the header. A
// mismatch gives one message and one ring.
TEST_P(AtomCheckByte, ComparesWithTheSumOfHeaderAndData) {
  gAtomChecksum->StartChecksum(Store(kHeaderSumming1F0));
  gAtomChecksum->ContinueChecksum(Store(DataSumming2345()));
  gAtomChecksum->CheckByte(GetParam().checkByte);
  EXPECT_EQ(Log(), GetParam().reported ? "BAD CHECK BYTE WITH ATOM BLOCK.\n" : "");
  EXPECT_EQ(Bells(), GetParam().reported ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(CheckBytes, AtomCheckByte,
                         testing::Values(CheckByteRow{"Expected", 0x35, false},
                                         CheckByteRow{"OneTooMany", 0x36, true},
                                         CheckByteRow{"SumWithoutModulo", 0x45, true}),
                         TestSupport::RowName());

// A check byte is compared when both a header and its data have been summed, and one comparison
// uses up the sum. Each 0x99 here falls in a state with nothing to compare, so even a wrong value
// leaves the log empty.
TEST_F(AtomTest, CheckByteWithNothingSummedIsAccepted) {
  gAtomChecksum->CheckByte(0x99);
  gAtomChecksum->StartChecksum(Store(kHeaderSumming1F0));
  gAtomChecksum->CheckByte(0x99);  // a header alone is not yet a block with its check byte
  // The header summed before the early check byte must still count: 0x35 is right for header and
  // data together, while the data alone would give 0x45.
  gAtomChecksum->ContinueChecksum(Store(DataSumming2345()));
  gAtomChecksum->CheckByte(0x35);
  gAtomChecksum->CheckByte(0x99);  // the sum was used up by the check byte before
  EXPECT_EQ(Log(), "");
}

// This fixture does not set the Atom format for block 1. The same sums would call for 0x35, so
// silence on 0x99 shows that the comparison depends on an active Atom run.
TEST_F(StandardDataBlocksTest, CheckByteOutsideAnAtomRunIsNotCompared) {
  gAtomChecksum->StartChecksum(Store(kHeaderSumming1F0));
  gAtomChecksum->ContinueChecksum(Store(DataSumming2345()));
  gAtomChecksum->CheckByte(0x99);
  EXPECT_EQ(Log(), "");
}

TEST_F(AtomTest, BadCheckByteWithoutBellUnderOptionB) {
  MainProgramWithoutBeep mainProgram;
  // The swap is declared after mainProgram and is therefore destroyed before it, so the
  // replacement object outlives the swap that points to it.
  TestSupport::ScopedGlobal<StartUpAndShutDown_ns::MainProgram> swap(
      StartUpAndShutDown_ns::gMainProgram, &mainProgram);
  gAtomChecksum->StartChecksum(Store(kHeaderSumming1F0));
  gAtomChecksum->ContinueChecksum(Store(DataSumming2345()));
  gAtomChecksum->CheckByte(0x00);
  EXPECT_EQ(Log(), "BAD CHECK BYTE WITH ATOM BLOCK.\n");
  EXPECT_EQ(Bells(), 0);
}

// Around the check byte: the driver clears the Atom form for the lone byte, the first-byte
// logic restores it and looks whether the next block comes without carrier tone (-u).
class AtomRunTest : public AtomTest {
 protected:
  TestSupport::FakeWavesFollowingData following;
  TestSupport::FakeDataBlockFetching fetching;
  // The fakes are declared above the swaps because members are built in order of declaration and
  // destroyed in reverse. Each fake thus exists before its address is handed over and is still
  // alive when its swap ends.
  TestSupport::ScopedGlobal<WaveSequenceProcessing_ns::WavesFollowingDataProcessor> followingSwap{
      WaveSequenceProcessing_ns::gWavesFollowingDataProcessor, &following};
  TestSupport::ScopedGlobal<WaveSequenceProcessing_ns::DataBlockFetching> fetchingSwap{
      WaveSequenceProcessing_ns::gDataBlockFetching, &fetching};
};

// ExpectCheckByte puts the form into the implicit format for the lone byte while the Atom run
// stays remembered. RestoreAtomFormat then brings back the Atom form with its stop bit value of -1
// and clears the expectation, so the next byte is not taken for a check byte again.
TEST_F(AtomRunTest, CheckByteIsReadAsPlainByteThenTheAtomFormIsBack) {
  gBlockForm->NextBlock();
  gAtomDataBlock->ExpectCheckByte();
  EXPECT_FALSE(gBlockForm->IsAtomBlock());
  EXPECT_TRUE(gBlockForm->IsImplicitFormat());
  EXPECT_TRUE(gAtomDataBlock->CheckByteExpected());

  // Set to true beforehand so that the false expected below must come from RestoreAtomFormat.
  gBlockForm->SetDataFollows(true);
  gAtomDataBlock->RestoreAtomFormat();
  EXPECT_TRUE(gBlockForm->IsAtomBlock());
  EXPECT_EQ(gBlockForm->StopBits(), -1);
  EXPECT_FALSE(gBlockForm->DataFollows());
  EXPECT_FALSE(gAtomDataBlock->CheckByteExpected());
  EXPECT_TRUE(gAtomDataBlock->AtomRunActive());
}

// The form starts at block 1, so two NextBlock calls reach block 3, where the BBC format begins.
// Restoring must follow the format list and not simply return to Atom, and the change also ends
// the Atom run.
TEST_F(AtomRunTest, RestoringAppliesTheFormatOfTheBlockNowDue) {
  gDataFormats->AddDataFormat(3, "BBC");
  gBlockForm->NextBlock();
  gBlockForm->NextBlock();
  gAtomDataBlock->ExpectCheckByte();
  InputSourceProcessing_ns::RestoreFormatsAfterAtomCheckByte();
  // No carrier tone was examined after the check byte: the BBC block starts straight after it.
  EXPECT_TRUE(gBlockForm->IsBBCBlock());
  EXPECT_FALSE(gBlockForm->IsAtomBlock());
  EXPECT_TRUE(gBlockForm->DataFollows());
  EXPECT_TRUE(gAtomDataBlock->NoAtomRun());
}

// The driver applies no formats after a block that a check byte follows; the block after the
// check byte gets its baud rate (-y) on the check-byte path, together with its data format.
TEST_F(AtomRunTest, RestoringAppliesTheBaudRateOfTheBlockNowDue) {
  // The rate is listed for block 3, which the two NextBlock calls below reach. The form is set to
  // 300 first, so that 1200 is a real change and has to be written and logged.
  InputSourceProcessing_ns::gBaudRateFormats->AddBaudRateFormat(3, 1200);
  gBlockForm->SetBaudRate300();
  gBlockForm->NextBlock();
  gBlockForm->NextBlock();
  gAtomDataBlock->ExpectCheckByte();
  InputSourceProcessing_ns::RestoreFormatsAfterAtomCheckByte();
  EXPECT_EQ(gBlockForm->BaudRate(), 1200);
  const auto chunks = Chunks();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].id, 0x0117);
  // The rate is stored with its low byte first: 0x04B0 is 1200.
  EXPECT_EQ(chunks[0].payload, (Bytes{0xB0, 0x04}));
  EXPECT_EQ(Log(), "Baud rate format changed to 1200.\n");
}

// Block 3 is listed. After one NextBlock the form is at block 2, so nothing is fetched and a
// header is still expected. After the second it is at block 3: one fetch is made, and the form now
// expects data, since a block without a carrier tone continues as a data block.
TEST_F(AtomRunTest, BlockListedByOptionUIsReadAtOnceAsData) {
  DataBlockProcessing_ns::gAtomLeadingCarrierTone->AddBlockWithoutLeadingCarrier(3);
  gBlockForm->NextBlock();
  InputSourceProcessing_ns::ReadNextBlockAtOnceIfListed();
  EXPECT_EQ(fetching.readsAtOnce, 0);
  EXPECT_TRUE(gBlockForm->AtomHeaderExpected());

  gBlockForm->NextBlock();
  InputSourceProcessing_ns::ReadNextBlockAtOnceIfListed();
  EXPECT_EQ(fetching.readsAtOnce, 1);
  EXPECT_FALSE(gBlockForm->AtomHeaderExpected());
}

// Without -u, the automatic choice plans the places right after a check byte where a block
// follows without a carrier tone; the block due there gets the entry -u would give it, each
// place once, and the Atom choice's LOG line names it. Nothing has been read here: the front of
// the waves lies at the start of the recording.
struct PlanRow {
  const char* name;
  std::vector<std::uint64_t> plan;
  std::vector<std::int16_t> chosen;  // the check bytes are met before blocks 3 and 5
  const char* text;
};

class AtomPlanOfBlocksWithoutCarrier : public AtomRunTest,
                                       public ::testing::WithParamInterface<PlanRow> {};

// The test visits blocks 3 and 5 with the front of the waves unmoved. A planned place near it
// would fit both blocks, so a result of block 3 alone shows that the place was used up by the
// first match.
TEST_P(AtomPlanOfBlocksWithoutCarrier, GivesTheBlockDueWhereThePlanHasOneItsEntry) {
  auto& withoutCarrier = *DataBlockProcessing_ns::gAtomLeadingCarrierTone;
  withoutCarrier.FollowPlan(GetParam().plan, 10);
  std::vector<std::int16_t> readAtOnce;
  for (const std::int16_t block : {std::int16_t{3}, std::int16_t{5}}) {
    while (gBlockForm->BlockNumber() < block) gBlockForm->NextBlock();
    // A block read at once leaves the form expecting data. Setting the header again before each
    // visit makes the later check of AtomHeaderExpected depend on this visit and not on the one
    // before.
    gBlockForm->ExpectAtomHeader();
    // The fake's counter adds up over both visits, so a read for this block shows as a rise above
    // the value noted here.
    const int readsBefore = fetching.readsAtOnce;
    InputSourceProcessing_ns::ReadNextBlockAtOnceIfListed();
    if (fetching.readsAtOnce > readsBefore) {
      EXPECT_FALSE(gBlockForm->AtomHeaderExpected());
      readAtOnce.push_back(block);
    }
  }
  EXPECT_EQ(readAtOnce, GetParam().chosen);
  EXPECT_EQ(withoutCarrier.ChosenBlocks(), GetParam().chosen);
  for (const std::int16_t block : GetParam().chosen) {
    EXPECT_TRUE(withoutCarrier.HasLeadingCarrierEntry(block)) << block;
  }
  EXPECT_EQ(gDataFormats->AutomaticChoiceText(), GetParam().text);
}

// The front is at 0 and the tolerance is 10, with the limit included: a place at 10 is taken and
// one at 11 is not. When no block is chosen, the text stays empty.
INSTANTIATE_TEST_SUITE_P(
    Plans, AtomPlanOfBlocksWithoutCarrier,
    ::testing::Values(PlanRow{"NoPlan", {}, {}, ""},
                      PlanRow{"PlannedHereTakenOnce",
                              {0},
                              {3},
                              "Atom blocks chosen automatically; the same as -u 3.\n"},
                      PlanRow{"PlannedWithinTheTolerance",
                              {10},
                              {3},
                              "Atom blocks chosen automatically; the same as -u 3.\n"},
                      PlanRow{"PlannedFurtherOn", {11, 500}, {}, ""}),
    TestSupport::RowName());

// The entry for block 1, the block now due, is stored and can be queried. Outside an Atom run it
// still causes no fetch, and RestoreAtomFormat leaves the BBC form alone.
TEST_F(StandardDataBlocksTest, OptionUHasNoEffectOutsideAnAtomRun) {
  TestSupport::FakeDataBlockFetching fetching;
  TestSupport::ScopedGlobal<WaveSequenceProcessing_ns::DataBlockFetching> swap(
      WaveSequenceProcessing_ns::gDataBlockFetching, &fetching);
  DataBlockProcessing_ns::gAtomLeadingCarrierTone->AddBlockWithoutLeadingCarrier(1);
  EXPECT_FALSE(DataBlockProcessing_ns::gAtomLeadingCarrierTone->HasLeadingCarrierTone());
  InputSourceProcessing_ns::ReadNextBlockAtOnceIfListed();
  gAtomDataBlock->RestoreAtomFormat();
  EXPECT_EQ(fetching.readsAtOnce, 0);
  EXPECT_TRUE(gBlockForm->IsBBCBlock());
}

}  // namespace
}  // namespace DataBlocksTesting
