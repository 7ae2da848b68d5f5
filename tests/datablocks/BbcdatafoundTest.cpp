// BBC standard blocks: the CRC, the checks of a block against its layout, the listing line, the
// defective block and the fragments store, and what the Pellino edition writes instead.
#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/datablocks/Bbcdatafound.h"
#include "engine/startup/Mainprogram.h"
#include "tests/datablocks/DataBlocksFixture.h"
#include "tests/support/TapeFiles.h"

namespace DataBlocksTesting {
namespace {

using DataBlockProcessing_ns::ByteStore;
using DataBlockProcessing_ns::gBBCDataFound;
using DataBlockProcessing_ns::gBBCDataFragmentsFound;
using TestSupport::UefChunk;

constexpr std::uint8_t kLast = TestSupport::kBbcLastBlockFlag;
constexpr std::uint8_t kEmpty = TestSupport::kBbcEmptyBlockFlag;

// The bytes go 3, 10, 17 and so on, modulo 256; index 37 gives 262, stored as 6. As 7 is odd, 256
// bytes in a row all differ, so a shifted or swapped byte shows up in comparisons.
Bytes Data(std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return data;
}

// The header takes 21 bytes plus the name: the sync byte, the name, a zero byte, 17 bytes of
// numbers and a CRC of 2 bytes. With "HELLO" the data therefore starts at index 26, an offset that
// many rows below use directly.
Bytes BbcBlock(const std::string& name, std::uint16_t number, std::uint8_t flag,
               std::size_t dataBytes) {
  TestSupport::BbcBlockHeader header;
  header.name = name;
  header.loadAddress = 0xFFFF0E00;
  header.execAddress = 0xFFFF8023;
  header.blockNumber = number;
  header.flag = flag;
  return TestSupport::BbcBlockBytes(header, Data(dataBytes));
}

Bytes Concatenated(Bytes block, const Bytes& tail) {
  block.insert(block.end(), tail.begin(), tail.end());
  return block;
}

// The count must not exceed the block size, since the end iterator is computed from it without a
// check.
Bytes FirstBytes(const Bytes& block, std::size_t count) {
  return Bytes(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
}

// Flipping one bit leaves the size and layout as they were, so a CRC is what has to catch the
// change. The position must lie inside the block.
Bytes WithByteFlipped(Bytes block, std::size_t position) {
  block[position] ^= 0x01;
  return block;
}

// A name of eleven letters, which no BBC Micro writes, with a header CRC that matches it.
Bytes ElevenLetterNameBlock() {
  Bytes block = BbcBlock("ABCDEFGHIJ", 0, 0, 16);
  // Index 0 is '*' and the ten letters fill 1 to 10, so the new letter lands at 11, just before
  // the zero byte that ends the name.
  block.insert(block.begin() + 11, 'K');
  // The sync byte, eleven letters, the zero byte and 17 bytes of numbers put the CRC at index 30.
  // It covers indexes 1 to 29, without the sync byte.
  const std::size_t crcPosition = 1 + 11 + 1 + 17;
  const std::uint16_t crc =
      TestSupport::Crc16Xmodem(std::span<const std::uint8_t>(block.data() + 1, crcPosition - 1));
  // The high byte of the CRC comes first. With a matching CRC the block cannot be rejected for its
  // header checksum, which leaves the name length as the cause.
  block[crcPosition] = static_cast<std::uint8_t>(crc >> 8);
  block[crcPosition + 1] = static_cast<std::uint8_t>(crc & 0xFF);
  return block;
}

TEST(BuildCRC, MatchesTheXmodemCheckValues) {
  // Check values of CRC-16/XMODEM from the published catalogue and from Python's crc_hqx.
  const std::string digits = "123456789";
  const ByteStore digitStore(digits.begin(), digits.end());
  EXPECT_EQ(DataBlockProcessing_ns::BuildCRC(digitStore, 0, digitStore.size()), 0x31C3);
  const ByteStore letter{'A'};
  EXPECT_EQ(DataBlockProcessing_ns::BuildCRC(letter, 0, 1), 0x58E5);
  ByteStore counting(256);
  std::iota(counting.begin(), counting.end(), std::uint8_t{0});
  EXPECT_EQ(DataBlockProcessing_ns::BuildCRC(counting, 0, 256), 0x7E55);
  // The two numbers are a start and an end that is itself left out, so equal values cover no bytes
  // and the starting value of zero comes back.
  EXPECT_EQ(DataBlockProcessing_ns::BuildCRC(digitStore, 4, 4), 0x0000);
}

struct ValidationRow {
  const char* name;
  Bytes block;
  bool defective;
  std::string messages;
};

class BbcValidation : public StandardDataBlocksTest,
                      public testing::WithParamInterface<ValidationRow> {};

// ValidateBlock returns true for a defective block, and its second argument permits messages
// without changing the verdict. The silent call comes first, so that the text checked at the end
// can only stem from the second call.
TEST_P(BbcValidation, JudgesTheBlockAndReportsOnlyWithMessages) {
  const ValidationRow& row = GetParam();
  const ByteStore store(row.block.begin(), row.block.end());
  EXPECT_EQ(gBBCDataFound->ValidateBlock(store, false), row.defective);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(gBBCDataFound->ValidateBlock(store, true), row.defective);
  EXPECT_EQ(Log(), row.messages);
}

// With 256 data bytes the block has 26 bytes of header, data at 26 to 281 and the data CRC at 282
// and 283, which makes 284 in all.
const Bytes kHello = BbcBlock("HELLO", 0, 0, 256);

// A wrong empty flag or extra bytes after the CRC give a message but leave the block valid, while
// the defective rows return true without a message. The flipped byte 8 lies in the load address,
// which starts after the zero byte at 6, so the header CRC fails. Byte 66 is data byte 40, so
// there the data CRC fails. Forty letters 'A' contain no zero byte to end the name.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BbcValidation,
    testing::Values(ValidationRow{"GoodBlock", kHello, false, ""},
                    ValidationRow{"EmptyFlagWithoutDataNeedsNoDataCrc", BbcBlock("E", 3, kEmpty, 0),
                                  false, ""},
                    ValidationRow{"NoDataWithoutEmptyFlag", BbcBlock("E", 3, 0, 0), false,
                                  "THE EMPTY BLOCK FLAG IS WRONG.\n"},
                    ValidationRow{"EmptyFlagOnBlockWithData", BbcBlock("E", 3, kEmpty, 16), false,
                                  "THE EMPTY BLOCK FLAG IS WRONG.\n"},
                    ValidationRow{"TwoBytesAfterTheDataCrc", Concatenated(kHello, {0x12, 0x34}),
                                  false, "THE DATA BLOCK HAS BYTES FOLLOWING THE CHECKSUM.\n"},
                    ValidationRow{"CutShortInItsData", FirstBytes(kHello, 26 + 100), true, ""},
                    ValidationRow{"OneByteOfHeaderMissing", FirstBytes(kHello, 25), true, ""},
                    ValidationRow{"ElevenLetterName", ElevenLetterNameBlock(), true, ""},
                    ValidationRow{"HeaderCrcWrong", WithByteFlipped(kHello, 8), true, ""},
                    ValidationRow{"DataCrcWrong", WithByteFlipped(kHello, 26 + 40), true, ""},
                    ValidationRow{"NoZeroAfterTheName", Bytes(40, 'A'), true, ""}),
    TestSupport::RowName());

struct ListingRow {
  const char* name;
  Bytes block;
  bool verbose;
  std::string line;
};

class BbcListing : public StandardDataBlocksTest, public testing::WithParamInterface<ListingRow> {};

// The chunk must hold the queued bytes exactly, from the sync byte to the last CRC byte, with no
// format bytes in front.
TEST_P(BbcListing, WritesTheBlockAsReadAndListsIt) {
  const ListingRow& row = GetParam();
  outputs.log.verbose = row.verbose;
  Queue(row.block);
  gBBCDataFound->WriteBlock();
  EXPECT_EQ(Log(), row.line);
  const std::vector<UefChunk> chunks = Chunks();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].id, 0x0100);
  EXPECT_EQ(chunks[0].payload, row.block);
  EXPECT_TRUE(outputs.uef.MarkedAsData(chunks[0]));
}

// Names are padded to ten columns, and a byte that cannot be printed becomes '?'. Numbers are
// hexadecimal with two digits up to FF and four from 0100 on. The string literal is split after
// \x07 because a following B would be read as part of the hexadecimal escape.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BbcListing,
    testing::Values(ListingRow{"HelloBlockZero", kHello, true,
                               "Found : HELLO      00\tChecksum ok\n1 data blocks written.\n"},
                    ListingRow{"LastBlockNumber123", BbcBlock("HELLO", 0x123, kLast, 256), true,
                               "Found : HELLO      0123\tChecksum ok, last block flag\n"
                               "1 data blocks written.\n1 ordinary files written.\n"},
                    ListingRow{"LastBlockWithoutVerboseMessages",
                               BbcBlock("HELLO", 0x123, kLast, 256), false,
                               "Found : HELLO      0123\tChecksum ok, last block flag\n"},
                    ListingRow{"UnprintableNameByte",
                               BbcBlock("A\x07"
                                        "B",
                                        0, 0, 8),
                               false, "Found : A?B        00\tChecksum ok\n"},
                    ListingRow{"TenLetterNameAndBlockFF", BbcBlock("ABCDEFGHIJ", 0xFF, 0, 8), false,
                               "Found : ABCDEFGHIJ FF\tChecksum ok\n"},
                    ListingRow{"BlockNumber256HasFourDigits", BbcBlock("X", 0x100, 0, 8), false,
                               "Found : X          0100\tChecksum ok\n"}),
    TestSupport::RowName());

TEST_F(StandardDataBlocksTest, HelloChunkHoldsAllBytesRead) {
  // '*', 5 name bytes, 0, 19 bytes of numbers and header CRC, 256 data bytes, 2 CRC bytes.
  Queue(kHello);
  gBBCDataFound->WriteBlock();
  ASSERT_EQ(Chunks().size(), 1u);
  EXPECT_EQ(Chunks()[0].payload.size(), 284u);
}

TEST_F(StandardDataBlocksTest, DefectiveBlockIsWrittenAsReadAndKeptAsFragment) {
  // These 100 bytes hold the 26 header bytes and 74 of the 256 data bytes. That is why the store
  // reports a complete header while the fragments are still defective.
  const Bytes piece = FirstBytes(kHello, 100);
  Queue(piece);
  gBBCDataFound->WriteDefectiveBlock();
  EXPECT_EQ(Log(),
            "DATA BLOCK WRITTEN WITH A BAD CHECKSUM OR NON-STANDARD BLOCK.\n"
            "1 data blocks written.\n");
  ASSERT_EQ(Chunks().size(), 1u);
  EXPECT_EQ(Chunks()[0].id, 0x0100);
  EXPECT_EQ(Chunks()[0].payload, piece);
  EXPECT_TRUE(gBBCDataFragmentsFound->HeaderComplete());
  EXPECT_TRUE(gBBCDataFragmentsFound->FragmentsDefective());

  // The remaining 184 bytes bring the store to 284. WriteDefectiveBlock adds to the fragments
  // already there, so the two pieces together pass as the original block.
  Queue(Bytes(kHello.begin() + 100, kHello.end()));
  gBBCDataFound->WriteDefectiveBlock();
  EXPECT_FALSE(gBBCDataFragmentsFound->FragmentsDefective());
}

struct MisreadRow {
  const char* name;
  Bytes fragments;
  std::string message;
};

class BbcMisread : public StandardDataBlocksTest, public testing::WithParamInterface<MisreadRow> {};

// AppendFragment takes the queued bytes into the store, and ReportMisread reads the block number
// from there, so the calls must come in this order. The bell rings whether or not a number can be
// named.
TEST_P(BbcMisread, NamesTheBlockWhenItsNumberWasReadAndRingsTheBell) {
  Queue(GetParam().fragments);
  gBBCDataFragmentsFound->AppendFragment();
  gBBCDataFragmentsFound->ReportMisread();
  EXPECT_EQ(Log(), GetParam().message);
  EXPECT_EQ(Bells(), 1);
}

// "HELLO": the zero byte is at 6, the block number at 15 and 16, the block length from 17 on.
INSTANTIATE_TEST_SUITE_P(
    Fragments, BbcMisread,
    testing::Values(MisreadRow{"BlockLengthReached", FirstBytes(BbcBlock("HELLO", 5, 0, 64), 18),
                               "BLOCK NUMBER 05 MISREAD.\n"},
                    MisreadRow{"WideBlockNumber", FirstBytes(BbcBlock("HELLO", 0x123, 0, 64), 40),
                               "BLOCK NUMBER 0123 MISREAD.\n"},
                    MisreadRow{"CutJustBeforeTheBlockLength",
                               FirstBytes(BbcBlock("HELLO", 5, 0, 64), 17), "MISREAD A BLOCK.\n"},
                    MisreadRow{"NoNameEnd", Bytes{'*', 'H', 'E'}, "MISREAD A BLOCK.\n"}),
    TestSupport::RowName());

// Nothing has been added to the store, so this also covers a misread with no fragments: the
// general message is logged without a number.
TEST_F(StandardDataBlocksTest, MisreadWithoutBellUnderOptionB) {
  MainProgramWithoutBeep mainProgram;
  TestSupport::ScopedGlobal<StartUpAndShutDown_ns::MainProgram> swap(
      StartUpAndShutDown_ns::gMainProgram, &mainProgram);
  gBBCDataFragmentsFound->ReportMisread();
  EXPECT_EQ(Log(), "MISREAD A BLOCK.\n");
  EXPECT_EQ(Bells(), 0);
}

TEST_F(StandardDataBlocksTest, FragmentsStoreHoldsAtMost131072Bytes) {
  // One byte below the limit comes first and a single byte then fills the store exactly, which
  // must be accepted.
  Queue(Bytes(DataBlockProcessing_ns::kMaxBlockBytes - 1, 0x55));
  gBBCDataFragmentsFound->AppendFragment();
  Queue(Bytes{0x55});
  gBBCDataFragmentsFound->AppendFragment();
  try {
    // No new block is queued, so the same single byte is added again and takes the store one past
    // the limit. The try block is there to compare the exact text of the exception as well as its
    // type.
    gBBCDataFragmentsFound->AppendFragment();
    FAIL() << "a store of 131073 bytes was accepted";
  } catch (const std::length_error& error) {
    EXPECT_STREQ(error.what(), "Kasprel data block maximum size exceeded");
  }
}

// One 'X' and 259 zero bytes make 260. The wrong first byte adds a warning before the size line,
// and the good block after it gets its size line alone.
TEST_F(StandardDataBlocksTest, BlockStartWithoutSyncByteIsReported) {
  Queue(Concatenated(Bytes{'X'}, Bytes(259, 0)));
  gBBCDataFound->ReportBlockEnd();
  Queue(kHello);
  gBBCDataFound->ReportBlockEnd();
  EXPECT_EQ(Log(),
            "THE FIRST BYTE OF THE NEXT BLOCK IS NOT '*'.\n"
            "The following block size is 260\n"
            "The following block size is 284\n");
}

// The Pellino edition writes its own carrier tones around every block it lists.

std::uint32_t LeadInWithDummyByte() {
  // The chunk holds two 16-bit numbers with the low byte first: 2400 cycles of tone before the
  // dummy byte and 9600 after it. Read as one 32-bit value, the first is the low half and the
  // second the high half.
  return 2400 + (9600u << 16);
}

// The first block of a file gets the lead-in 0x0111, and a block that is not the last is followed
// by a tone of 2400 cycles. After a last block come 12000 cycles and a gap of 10 seconds. The
// three blocks thus give 3, 3 and 4 chunks, since the second block of "ONE" needs no lead-in and
// "TWO" starts with its own.
TEST_F(PellinoDataBlocksTest, BlocksGetFixedLeadInAndLeadOut) {
  for (const Bytes& block :
       {BbcBlock("ONE", 0, 0, 16), BbcBlock("ONE", 1, kLast, 16), BbcBlock("TWO", 0, kLast, 16)}) {
    Queue(block);
    gBBCDataFound->WriteBlock();
  }
  const std::vector<UefChunk> chunks = Chunks();
  std::vector<std::uint16_t> ids;
  for (const UefChunk& chunk : chunks) {
    ids.push_back(chunk.id);
    EXPECT_TRUE(outputs.uef.MarkedAsData(chunk)) << "chunk at " << chunk.offset;
  }
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{0x0111, 0x0100, 0x0110, 0x0100, 0x0110, 0x0116, 0x0111,
                                             0x0100, 0x0110, 0x0116}));
  EXPECT_EQ(TestSupport::ChunkUInt32(chunks[0]), LeadInWithDummyByte());
  EXPECT_EQ(TestSupport::ChunkUInt16(chunks[2]), 2400);
  EXPECT_EQ(TestSupport::ChunkUInt16(chunks[4]), 12000);
  EXPECT_EQ(TestSupport::ChunkFloat(chunks[5]), 10.0F);
  EXPECT_EQ(TestSupport::ChunkUInt32(chunks[6]), LeadInWithDummyByte());
}

// Both lists are read with the same index, so missedBefore needs one entry for each block number.
struct SequenceRow {
  const char* name;
  std::vector<std::uint16_t> blockNumbers;
  std::vector<bool> missedBefore;
};

class PellinoBlockSequence : public PellinoDataBlocksTest,
                             public testing::WithParamInterface<SequenceRow> {};

TEST_P(PellinoBlockSequence, ReportsAMissedBlockWithBell) {
  std::string expected;
  for (std::size_t i = 0; i < GetParam().blockNumbers.size(); ++i) {
    const std::uint16_t number = GetParam().blockNumbers[i];
    Queue(BbcBlock("SEQ", number, 0, 4));
    gBBCDataFound->WriteBlock();
    if (GetParam().missedBefore[i]) expected += "MISSED A BLOCK.\n";
    // The listing is hexadecimal while to_string gives decimal digits. The two agree for 0 to 9,
    // so block numbers in the rows have to stay in that range.
    expected += "Found : SEQ        " + std::string(number < 16 ? "0" : "") +
                std::to_string(number) + "\tChecksum ok\n1 data blocks written.\n";
  }
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(Bells(),
            std::count(GetParam().missedBefore.begin(), GetParam().missedBefore.end(), true));
}

// After a skip the count goes on from the block that was read: in 0, 2, 3 the 2 is reported and
// the 3 is not. A first block numbered 1 counts as a miss, while a return to 0 starts a new file
// and does not.
INSTANTIATE_TEST_SUITE_P(
    Blocks, PellinoBlockSequence,
    testing::Values(SequenceRow{"InOrder", {0, 1, 2}, {false, false, false}},
                    SequenceRow{"OneSkipped", {0, 2, 3}, {false, true, false}},
                    SequenceRow{"FirstBlockMissing", {1, 2}, {true, false}},
                    SequenceRow{"BlockZeroAlwaysStartsAFile", {0, 1, 0}, {false, false, false}}),
    TestSupport::RowName());

// The block has 92 bytes, of which the first piece holds 40. This edition puts no chunk in the
// output for either piece; CompleteFromFragments writes the joined block once, with the lead-in,
// tone and gap of a file made of one last block.
TEST_F(PellinoDataBlocksTest, DefectiveBlockIsOnlyCollectedUntilItsFragmentsValidate) {
  const Bytes block = BbcBlock("SPLIT", 0, kLast, 64);
  Queue(FirstBytes(block, 40));
  gBBCDataFound->WriteDefectiveBlock();
  EXPECT_TRUE(Chunks().empty());
  EXPECT_TRUE(gBBCDataFragmentsFound->FragmentsDefective());
  Queue(Bytes(block.begin() + 40, block.end()));
  gBBCDataFound->WriteDefectiveBlock();
  EXPECT_FALSE(gBBCDataFragmentsFound->FragmentsDefective());
  gBBCDataFragmentsFound->CompleteFromFragments();

  EXPECT_EQ(Log(),
            "1 data blocks written.\n1 data blocks written.\n"
            "Found : SPLIT      00\tChecksum ok, last block flag\n"
            "1 data blocks written.\n1 ordinary files written.\n");
  const std::vector<UefChunk> chunks = Chunks();
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].id, 0x0111);
  EXPECT_EQ(chunks[1].id, 0x0100);
  EXPECT_EQ(chunks[1].payload, block);
  EXPECT_EQ(chunks[2].id, 0x0110);
  EXPECT_EQ(chunks[3].id, 0x0116);
}

// The same block without an empty flag and the same wrong first byte give messages in the standard
// edition. Here the verdict is unchanged, but the log stays empty and a misread does not ring the
// bell.
TEST_F(PellinoDataBlocksTest, ChecksAnswerWithoutMessages) {
  const Bytes noDataWithoutFlag = BbcBlock("E", 3, 0, 0);
  const ByteStore store(noDataWithoutFlag.begin(), noDataWithoutFlag.end());
  EXPECT_FALSE(gBBCDataFound->ValidateBlock(store, true));
  Queue(Bytes{'X', 'Y'});
  gBBCDataFound->ReportBlockEnd();
  gBBCDataFragmentsFound->AppendFragment();
  gBBCDataFragmentsFound->ReportMisread();
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Bells(), 0);
}

}  // namespace
}  // namespace DataBlocksTesting
