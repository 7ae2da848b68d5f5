// The reading of BBC and Atom block headers: fields, byte order, the point from which a header
// counts as whole, names that do not fit, and the CRCs; the block bytes come from the tests'
// own tape builders, written independently of the engine.
#include "engine/datablocks/Blockheaders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/RowName.h"
#include "tests/support/TapeFiles.h"

namespace {

using DataBlockProcessing_ns::ByteStore;

// Copies the builders' plain byte vector into the container that the engine's readers take. A
// braced list such as {'*', 0x0D} also works as the argument.
ByteStore Store(const std::vector<std::uint8_t>& bytes) {
  return ByteStore(bytes.begin(), bytes.end());
}

// The count must not exceed the store's size, since the end iterator would then lie outside it.
// Callers use this to cut a block off at an exact byte.
ByteStore FirstBytes(const ByteStore& store, std::size_t count) {
  return ByteStore(store.begin(), store.begin() + static_cast<std::ptrdiff_t>(count));
}

// The bytes run 5, 18, 31 and so on, wrapping at 256: index 20 gives 265, stored as 9. As 13 is
// odd, 256 bytes hold each value once, so neighbouring bytes always differ. Size 0 gives no data.
std::vector<std::uint8_t> Data(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return data;
}

// One block to build and read back: name labels the test row, while fileName is what goes into the
// block.
struct BBCCase {
  const char* name;
  std::string fileName;
  std::uint16_t blockNumber;
  std::uint8_t flag;
  std::size_t dataBytes;
};

class BBCHeaderReading : public testing::TestWithParam<BBCCase> {};

// The builder's block is cut just before and just after the end of its header, so the test pins
// the exact length from which ReadBBCHeader gives a result. The CRC checks then work on the uncut
// block.
TEST_P(BBCHeaderReading, ReadsEveryFieldOnceTheHeaderIsWhole) {
  const BBCCase& c = GetParam();
  TestSupport::BbcBlockHeader fields;
  fields.name = c.fileName;
  fields.loadAddress = 0xFFFF1900;
  fields.execAddress = 0x00008023;
  fields.blockNumber = c.blockNumber;
  fields.flag = c.flag;
  const ByteStore block = Store(TestSupport::BbcBlockBytes(fields, Data(c.dataBytes)));

  // Index of the zero byte that ends the name: the sync byte is at 0 and the name starts at 1, so
  // "GAME" gives 5. Every other position in the header is counted from here; its last CRC byte is
  // at t + 19, or 24 for "GAME".
  const std::size_t t = 1 + c.fileName.size();
  EXPECT_EQ(DataBlockProcessing_ns::BBCNameEnd(block), t);
  // One byte short of the header CRC's second byte, the header is not whole yet.
  EXPECT_FALSE(DataBlockProcessing_ns::ReadBBCHeader(FirstBytes(block, t + 19)).has_value());
  // No data bytes are passed, so the data length must come from the header's own field and not
  // from the size of the store.
  const std::optional<DataBlockProcessing_ns::BBCHeader> header =
      DataBlockProcessing_ns::ReadBBCHeader(FirstBytes(block, t + 20));
  // Has to be an ASSERT: the lines below dereference the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->nameEnd, t);
  EXPECT_EQ(header->loadAddress, 0xFFFF1900U);
  EXPECT_EQ(header->executionAddress, 0x00008023U);
  EXPECT_EQ(header->blockNumber, c.blockNumber);
  EXPECT_EQ(header->dataLength, c.dataBytes);
  EXPECT_EQ(header->flags, c.flag);
  EXPECT_EQ(header->LastBlock(), (c.flag & TestSupport::kBbcLastBlockFlag) != 0);
  EXPECT_EQ(header->EmptyFlag(), (c.flag & TestSupport::kBbcEmptyBlockFlag) != 0);
  EXPECT_TRUE(header->NameFits());
  EXPECT_EQ(header->DataStart(), t + 20);
  // DataEnd is one past the last data byte: for "GAME" with 256 bytes the data runs from 25 up to,
  // but not including, 281.
  EXPECT_EQ(header->DataEnd(), t + 20 + c.dataBytes);
  EXPECT_TRUE(DataBlockProcessing_ns::BBCHeaderCRCMatches(block, *header));
  EXPECT_EQ(DataBlockProcessing_ns::BBCBlockNumber(block, t), c.blockNumber);
  // The empty block has no data for a CRC to cover, so only rows with data ask for the check.
  if (c.dataBytes > 0) {
    EXPECT_TRUE(DataBlockProcessing_ns::BBCDataCRCMatches(block, *header));
  }
}

// Each row covers an edge: 256 bytes need the second byte of the length, 0x1234 has two different
// bytes so that a swapped order shows, "TENLETTERS" has the ten letters that still fit, and the
// last row sets both flags with no data.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BBCHeaderReading,
    testing::Values(BBCCase{"first", "GAME", 0, 0, 256}, BBCCase{"wide", "A", 0x1234, 0, 3},
                    BBCCase{"last", "TENLETTERS", 7, TestSupport::kBbcLastBlockFlag, 17},
                    BBCCase{"empty", "EMPTY", 2,
                            TestSupport::kBbcLastBlockFlag | TestSupport::kBbcEmptyBlockFlag, 0}),
    TestSupport::RowName());

// Reading and checking are separate steps: ReadBBCHeader still returns a header when a CRC is
// wrong, so a caller has to ask for each CRC itself.
TEST(BBCHeaderReading, AFlippedByteFailsTheCRCOfItsPart) {
  TestSupport::BbcBlockHeader fields;
  fields.name = "FILE";
  const ByteStore block = Store(TestSupport::BbcBlockBytes(fields, Data(40)));
  const std::size_t t = 5;

  ByteStore badHeader = block;
  // The load address takes t + 1 to t + 4. The length field is untouched, so the data CRC is still
  // found in its place and matches.
  badHeader[t + 3] ^= 0x10;  // inside the load address
  const auto header = DataBlockProcessing_ns::ReadBBCHeader(badHeader);
  ASSERT_TRUE(header.has_value());
  EXPECT_FALSE(DataBlockProcessing_ns::BBCHeaderCRCMatches(badHeader, *header));
  EXPECT_TRUE(DataBlockProcessing_ns::BBCDataCRCMatches(badHeader, *header));

  ByteStore badData = block;
  // With t at 5 the data starts at 25, and its 40 bytes end at index 64, the byte changed here.
  badData[t + 20 + 39] ^= 0x01;  // the last data byte
  const auto same = DataBlockProcessing_ns::ReadBBCHeader(badData);
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(DataBlockProcessing_ns::BBCHeaderCRCMatches(badData, *same));
  EXPECT_FALSE(DataBlockProcessing_ns::BBCDataCRCMatches(badData, *same));
}

TEST(BBCHeaderReading, NamesThatDoNotFitAndStoresWithoutAName) {
  // No zero byte: the name runs to the end of the store, and no header is read.
  const ByteStore noZero = Store({0x2A, 'A', 'B', 'C'});
  // A result equal to the store's size means that no zero byte was found; it is not an index that
  // may be read. The sync byte alone gives 1 and an empty store gives 0 by the same rule.
  EXPECT_EQ(DataBlockProcessing_ns::BBCNameEnd(noZero), noZero.size());
  EXPECT_FALSE(DataBlockProcessing_ns::ReadBBCHeader(noZero).has_value());
  EXPECT_EQ(DataBlockProcessing_ns::BBCNameEnd(Store({0x2A})), 1U);
  EXPECT_EQ(DataBlockProcessing_ns::BBCNameEnd(ByteStore{}), 0U);

  // A zero byte right after the sync byte: an empty name, read but not fitting.
  ByteStore empty = Store({0x2A, 0x00});
  // Here t is 1, so a whole header needs 21 bytes and these 22 are enough. The zeros are only
  // filler, as reading does not check the CRC.
  empty.resize(2 + 20, 0);
  const auto emptyName = DataBlockProcessing_ns::ReadBBCHeader(empty);
  ASSERT_TRUE(emptyName.has_value());
  EXPECT_FALSE(emptyName->NameFits());

  // Eleven letters: more than a BBC Micro writes.
  ByteStore eleven = Store({0x2A, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 0x00});
  eleven.resize(eleven.size() + 20, 0);
  const auto elevenName = DataBlockProcessing_ns::ReadBBCHeader(eleven);
  ASSERT_TRUE(elevenName.has_value());
  // The zero byte is at index 12 and the sync byte is not counted, which leaves 11. The name is
  // still measured in full; only NameFits refuses it.
  EXPECT_EQ(elevenName->NameBytes(), 11U);
  EXPECT_FALSE(elevenName->NameFits());
}

// The length is given as the tape carries it, one less than the number of data bytes. The two
// bools are what the flag byte should be read as.
struct AtomCase {
  const char* name;
  std::string fileName;
  std::uint8_t flag;
  std::uint16_t blockNumber;
  std::uint8_t lengthMinusOne;
  bool lastBlock;
  bool dataFollows;
};

class AtomHeaderReading : public testing::TestWithParam<AtomCase> {};

// Fields of two bytes come high byte first. Values such as 0xC2B2 and 0x0102 have unlike halves,
// so a swapped order would fail.
TEST_P(AtomHeaderReading, ReadsEveryFieldHighByteFirst) {
  const AtomCase& c = GetParam();
  TestSupport::AtomBlockHeader fields;
  fields.name = c.fileName;
  fields.flag = c.flag;
  fields.blockNumber = c.blockNumber;
  fields.dataLengthMinusOne = c.lengthMinusOne;
  fields.execAddress = 0xC2B2;
  fields.loadAddress = 0x2900;
  const ByteStore store = Store(TestSupport::AtomHeaderBytes(fields));

  EXPECT_TRUE(DataBlockProcessing_ns::AtomSynchronised(store));
  EXPECT_EQ(DataBlockProcessing_ns::AtomNameLength(store), c.fileName.size());
  // With its last byte missing the header gives nothing, not a part of its fields.
  EXPECT_FALSE(
      DataBlockProcessing_ns::ReadAtomHeader(FirstBytes(store, store.size() - 1)).has_value());
  const auto header = DataBlockProcessing_ns::ReadAtomHeader(store);
  ASSERT_TRUE(header.has_value());
  // Index of the carriage return: four '*' come first, so "PROG" takes 4 to 7 and its name ends at
  // 8.
  EXPECT_EQ(header->nameEnd, 4 + c.fileName.size());
  EXPECT_EQ(header->flags, c.flag);
  EXPECT_EQ(header->blockNumber, c.blockNumber);
  // 0xFF stands for 256 bytes, more than one byte can hold. The row without data still gives a
  // length of 1, so DataFollows has to be asked before the length is used.
  EXPECT_EQ(header->dataLength, c.lengthMinusOne + 1U);
  EXPECT_EQ(header->executionAddress, 0xC2B2U);
  EXPECT_EQ(header->loadAddress, 0x2900U);
  EXPECT_EQ(header->LastBlock(), c.lastBlock);
  EXPECT_EQ(header->DataFollows(), c.dataFollows);
}

// The rows show how the flag is read: bit 7 set means that more blocks come, bit 6 that data
// follows. So 0xC0 is not the last block and has data, 0x40 is the last with data, and 0x00 is the
// last without.
INSTANTIATE_TEST_SUITE_P(Headers, AtomHeaderReading,
                         testing::Values(AtomCase{"first", "PROG", 0xC0, 0, 0xFF, false, true},
                                         AtomCase{"last", "X", 0x40, 0x0102, 0x1F, true, true},
                                         AtomCase{"noData", "THIRTEENCHARS", 0x00, 3, 0, true,
                                                  false}),
                         TestSupport::RowName());

TEST(AtomHeaderReading, NoNameNoHeader) {
  // The carriage return is looked for after the first name byte, within 13 of them: a
  // carriage return right after the sync bytes is that first byte, not the end of the name.
  EXPECT_EQ(DataBlockProcessing_ns::AtomNameLength(Store({'*', '*', '*', '*', 0x0D, 'A', 0x0D})),
            2U);
  EXPECT_EQ(DataBlockProcessing_ns::AtomNameLength(Store({'*', '*', '*', '*', 'A', 0x0D})), 1U);
  // 0 means that no end of the name was found; a found name has at least one byte.
  EXPECT_EQ(DataBlockProcessing_ns::AtomNameLength(Store({'*', '*', '*', '*', 'A', 'B'})), 0U);
  ByteStore tooLong = Store({'*', '*', '*', '*'});
  // Fourteen letters put the carriage return one place beyond the limit. The nine zeros after it
  // supply bytes for the fields, so the refusal comes from the name and not from a short store.
  tooLong.insert(tooLong.end(), 14, 'N');
  tooLong.push_back(0x0D);
  tooLong.insert(tooLong.end(), 9, 0);
  EXPECT_EQ(DataBlockProcessing_ns::AtomNameLength(tooLong), 0U);
  EXPECT_FALSE(DataBlockProcessing_ns::ReadAtomHeader(tooLong).has_value());
  EXPECT_FALSE(DataBlockProcessing_ns::AtomSynchronised(Store({'*', '*', '*', '+', 'A', 0x0D})));
  EXPECT_FALSE(DataBlockProcessing_ns::AtomSynchronised(Store({'*', '*', '*'})));
}

// The range starts at the first index and stops before the second, so 1 and 6 take five bytes and
// leave out the zero; equal bounds give an empty text. Space (0x20) and '~' (0x7E) are shown as
// they are, while 0x07 and 0x7F become '?'.
TEST(PrintableNames, UnprintableBytesShowAsQuestionMarks) {
  const ByteStore store = Store({'*', 'A', 0x07, '~', 0x7F, ' ', 0x00});
  EXPECT_EQ(DataBlockProcessing_ns::PrintableName(store, 1, 6), "A?~? ");
  EXPECT_EQ(DataBlockProcessing_ns::PrintableName(store, 3, 3), "");
}

}  // namespace
