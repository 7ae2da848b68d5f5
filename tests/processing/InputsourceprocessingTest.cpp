// The processing driver on scripted blocks: which handler writes each block, the file and
// block counters, the fragments of a split block, the troubleshooting line, the formats of -z
// and -y applied between blocks, the Atom cycle; and the hiss detector.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Bbcdatafound.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datablockprocessing.h"
#include "engine/datablocks/Datafound.h"
#include "engine/found/Hissdetector.h"
#include "engine/processing/Inputsourceprocessing.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeOutputs.h"
#include "tests/support/FakeSequences.h"
#include "tests/support/RowName.h"
#include "tests/support/TapeFiles.h"

namespace {

namespace dbp = DataBlockProcessing_ns;
namespace wsp = WaveSequenceProcessing_ns;
using Bytes = std::vector<std::uint8_t>;
using InputSourceProcessing_ns::gBlockForm;
using TestSupport::AfterBlock;
using TestSupport::UefChunk;

constexpr std::uint8_t kLast = TestSupport::kBbcLastBlockFlag;

// The data bytes follow a fixed pattern, 0x5A, 0x5B, 0x58 and so on, that takes every value once
// in 256 bytes, so a lost or swapped byte shows up in a payload comparison. The support code
// builds the rest of the block around it.
Bytes BbcBlock(const std::string& name, std::uint16_t number, std::uint8_t flag,
               std::size_t dataBytes) {
  TestSupport::BbcBlockHeader header;
  header.name = name;
  header.blockNumber = number;
  header.flag = flag;
  Bytes data(dataBytes);
  for (std::size_t i = 0; i < dataBytes; ++i) data[i] = static_cast<std::uint8_t>(i ^ 0x5A);
  return TestSupport::BbcBlockBytes(header, data);
}

// The range is half open: Part(block, 0, 100) and Part(block, 100, size) together give the block
// back with nothing lost or doubled. Both bounds must lie within the block and begin must not
// exceed end, since nothing checks them here.
Bytes Part(const Bytes& block, std::size_t begin, std::size_t end) {
  return Bytes(block.begin() + static_cast<std::ptrdiff_t>(begin),
               block.begin() + static_cast<std::ptrdiff_t>(end));
}

// Works on its own copy, so the caller's block stays good. A BBC block ends in a two-byte CRC, so
// the third byte from the end is the last data byte: the header still reads correctly and only the
// data check fails. The block must hold at least one data byte.
Bytes WithDataCorrupted(Bytes block) {
  block[block.size() - 3] ^= 0xFF;
  return block;
}

/// A fresh engine whose reading machinery is scripted: each fetch delivers the next block.
template <class EngineFixture>
class DriverFixture : public EngineFixture, protected TestSupport::FakeOutputParts {
 protected:
  /// What program initialisation does before the driver runs.
  void Start(const std::map<std::int16_t, std::string>& formats = {},
             const std::map<std::int16_t, std::int16_t>& baudRates = {}) {
    // Both maps are keyed by the number of the block from which the entry applies, counting from
    // 1. All entries must be in place before the calls below, because an entry for block 1 takes
    // effect here and not in Process.
    for (const auto& [block, name] : formats) dbp::gDataFormats->AddDataFormat(block, name);
    for (const auto& [block, baud] : baudRates) {
      InputSourceProcessing_ns::gBaudRateFormats->AddBaudRateFormat(block, baud);
    }
    dbp::SelectHandler();
    dbp::gDataFormats->ApplyIfChanged();
    InputSourceProcessing_ns::gBaudRateFormats->ApplyBaudRateFormat();
  }
  // The second argument says what the tape holds right after the block. Carrier suits ordinary
  // blocks; StartBit is what makes the Atom code expect a check byte.
  void Add(const Bytes& bytes, AfterBlock after = AfterBlock::Carrier) {
    fetching.script.push_back({bytes, after});
  }
  void Process() { InputSourceProcessing_ns::gInputSourceProcessing->Process(); }
  std::vector<std::uint16_t> ChunkIds() const {
    std::vector<std::uint16_t> ids;
    for (const UefChunk& chunk : Chunks()) ids.push_back(chunk.id);
    return ids;
  }

  // The order of these members matters. The next two fakes refer to this one, and the swaps below
  // hold pointers to all four, so the fakes must be constructed before the swaps and destroyed
  // after them.
  TestSupport::FakeDataBlockFetching fetching;
  TestSupport::FakeWavesFollowingData following{&fetching.lastAfter};
  TestSupport::FakeWavesBuffer waves{fetching};
  TestSupport::FakeSamplesInputPosition position;

 private:
  // Members are destroyed in reverse order, so these swaps end while the fakes they point to still
  // exist. They must stay below the fakes.
  TestSupport::ScopedGlobal<wsp::DataBlockFetching> fetchingSwap_{wsp::gDataBlockFetching,
                                                                  &fetching};
  TestSupport::ScopedGlobal<wsp::WavesFollowingDataProcessor> followingSwap_{
      wsp::gWavesFollowingDataProcessor, &following};
  TestSupport::ScopedGlobal<WavesInput_ns::WavesBuffer> wavesSwap_{WavesInput_ns::gWavesBuffer,
                                                                   &waves};
  TestSupport::ScopedGlobal<wsp::SamplesInputPosition> positionSwap_{wsp::gSamplesInputPosition,
                                                                     &position};
};

using DriverTest = DriverFixture<TestSupport::EngineTest>;
using PellinoDriverTest = DriverFixture<TestSupport::PellinoEngineTest>;

// With an empty script the single fetch finds nothing and ends the run. No block is finished, and
// the block number stays at its starting value of 1.
TEST_F(DriverTest, RecordingWithoutBlockEndsAtOnce) {
  Start();
  Process();
  EXPECT_EQ(fetching.fetches, 1);
  EXPECT_EQ(fetching.blocksFinished, 0);
  EXPECT_TRUE(Chunks().empty());
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(gBlockForm->BlockNumber(), 1);
}

TEST_F(DriverTest, BbcBlocksAreWrittenAndCountedByFile) {
  outputs.log.verbose = false;
  // The third block is a file of its own: it is number 00 and last block at once, and it carries
  // no data. It shows that an empty block is written and counted like the others.
  const std::vector<Bytes> blocks{BbcBlock("ONE", 0, 0, 256), BbcBlock("ONE", 1, kLast, 10),
                                  BbcBlock("TWO", 0, kLast | TestSupport::kBbcEmptyBlockFlag, 0)};
  Start();
  for (const Bytes& block : blocks) Add(block);
  Process();
  EXPECT_EQ(Log(),
            "Found : ONE        00\tChecksum ok\n"
            "Found : ONE        01\tChecksum ok, last block flag\n"
            "Found : TWO        00\tChecksum ok, last block flag\n");
  const std::vector<UefChunk> chunks = Chunks();
  ASSERT_EQ(chunks.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(chunks[i].id, 0x0100);
    EXPECT_EQ(chunks[i].payload, blocks[i]);
  }
  // Both counters start at 1 and name what comes next. The last block flag of ONE moves the file
  // number to 2 and that of TWO to 3, while the three blocks move the block number to 4.
  EXPECT_EQ(gBlockForm->FileNumber(), 3);
  EXPECT_EQ(gBlockForm->BlockNumber(), 4);
  EXPECT_EQ(fetching.blocksFinished, 3);
  EXPECT_EQ(following.examinations, 3);
  EXPECT_EQ(position.resets, 3);
  EXPECT_TRUE(dbp::DataQueue().empty());
}

// One row is the pieces in which a single last block arrives, and the file number expected
// afterwards: 2 if the block ended its file, 1 if it did not.
struct LastBlockRow {
  const char* name;
  std::vector<Bytes> pieces;
  std::int16_t fileNumberAfter;
};

class LastBlockOfFile : public DriverTest, public testing::WithParamInterface<LastBlockRow> {};

TEST_P(LastBlockOfFile, EndsTheFileOnlyWhenWrittenAsStandardBlock) {
  Start();
  for (const Bytes& piece : GetParam().pieces) Add(piece);
  Process();
  EXPECT_EQ(gBlockForm->FileNumber(), GetParam().fileNumberAfter);
}

// The block is 227 bytes long: a sync byte, four name bytes, 20 more up to the data, 200 data
// bytes and two of CRC. The cut at 120 in the rows below therefore falls inside the data, and the
// first piece keeps the whole header with its last block flag.
const Bytes kLastBlock = BbcBlock("FILE", 3, kLast, 200);

// In the last row the second piece starts at 121, so byte 120 is missing and the joined pieces
// fail their check. The flag was readable in the first piece, yet the file number stays at 1,
// because a flag counts only in a block that validates.
INSTANTIATE_TEST_SUITE_P(
    Files, LastBlockOfFile,
    testing::Values(
        LastBlockRow{"GoodLastBlock", {kLastBlock}, 2},
        LastBlockRow{"DefectiveLastBlock", {WithDataCorrupted(kLastBlock)}, 1},
        LastBlockRow{"LastBlockFromFragments",
                     {Part(kLastBlock, 0, 120), Part(kLastBlock, 120, kLastBlock.size())},
                     2},
        LastBlockRow{"FragmentsThatNeverValidate",
                     {Part(kLastBlock, 0, 120), Part(kLastBlock, 121, kLastBlock.size())},
                     1}),
    TestSupport::RowName());

// The pieces of 100 and 184 bytes are each written as a bad block when they arrive. When the
// second one completes the block, the log reports it as found, but the count stays at 2 because
// nothing further is written.
TEST_F(DriverTest, SplitBlockIsCompletedFromItsFragments) {
  const Bytes block = BbcBlock("HELLO", 0, kLast, 256);
  Start();
  Add(Part(block, 0, 100));
  Add(Part(block, 100, block.size()));
  Process();
  EXPECT_EQ(Log(),
            "DATA BLOCK WRITTEN WITH A BAD CHECKSUM OR NON-STANDARD BLOCK.\n"
            "1 data blocks written.\n"
            "BLOCK NUMBER 00 MISREAD.\n"
            "DATA BLOCK WRITTEN WITH A BAD CHECKSUM OR NON-STANDARD BLOCK.\n"
            "2 data blocks written.\n"
            "Block with occasional extra stop bits read.  Ignore previous error messages.\n"
            "Found : HELLO      00\tChecksum ok, last block flag\n"
            "2 data blocks written.\n"
            "1 ordinary files written.\n");
  // Only the first piece rings the bell. The second completes the block, so it brings no misread
  // message.
  EXPECT_EQ(Bells(), 1);
  const std::vector<UefChunk> chunks = Chunks();
  ASSERT_EQ(chunks.size(), 2u);
  // The two chunks laid end to end must equal the block, which shows that the output holds each
  // piece once and no extra copy of the completed block.
  Bytes together = chunks[0].payload;
  together.insert(together.end(), chunks[1].payload.begin(), chunks[1].payload.end());
  EXPECT_EQ(together, block);
}

// The first piece has 40 bytes and so includes the whole 22-byte header, which is why its message
// can name block 00. The last piece starts after the header, and its message has no number to
// give.
TEST_F(DriverTest, GoodBlockEmptiesTheFragmentsStore) {
  outputs.log.verbose = false;
  const Bytes first = BbcBlock("A", 0, 0, 64);
  const Bytes second = BbcBlock("A", 1, 0, 64);
  Start();
  Add(Part(first, 0, 40));
  Add(second);
  Add(Part(first, 40, first.size()));
  Process();
  // Without the good block in between, the two pieces of the first block would have joined.
  EXPECT_EQ(Log(),
            "DATA BLOCK WRITTEN WITH A BAD CHECKSUM OR NON-STANDARD BLOCK.\n"
            "BLOCK NUMBER 00 MISREAD.\n"
            "Found : A          01\tChecksum ok\n"
            "DATA BLOCK WRITTEN WITH A BAD CHECKSUM OR NON-STANDARD BLOCK.\n"
            "MISREAD A BLOCK.\n");
}

// The position fake returns the same pulse and time for each block, so the same line is expected
// twice: after the found line of the good block and after the misread message of the bad one. The
// time is rounded to six decimals, 2.123456789 becoming 2.123457.
TEST_F(DriverTest, ReportLineFollowsEveryBlockWithOptionR) {
  outputs.log.verbose = false;
  outputs.log.report = true;
  position.pulseNumber = 123456;
  position.timeSeconds = 2.123456789;
  Start();
  Add(BbcBlock("R", 0, 0, 8));
  Add(WithDataCorrupted(BbcBlock("R", 1, 0, 8)));
  Process();
  const std::string reportLine =
      "First pulse and time of a start bit of an unreadable byte: 123456, 2.123457 seconds.\n";
  EXPECT_EQ(Log(), "Found : R          00\tChecksum ok\n" + reportLine +
                       "DATA BLOCK WRITTEN WITH A BAD CHECKSUM OR NON-STANDARD BLOCK.\n"
                       "BLOCK NUMBER 01 MISREAD.\n" +
                       reportLine);
}

// formatBytes is what stands in the payload before the data: data bits, parity letter and stop
// bits, so 7E1 gives 0x07, 'E', 0x01. It is empty for 8N1, whose chunk 0x0100 implies the format.
struct DefinedFormatRow {
  const char* name;
  std::string format;
  std::uint16_t chunkId;
  Bytes formatBytes;
};

class DefinedFormatBlock : public DriverTest,
                           public testing::WithParamInterface<DefinedFormatRow> {};

TEST_P(DefinedFormatBlock, IsWrittenWithItsFormatAndANote) {
  outputs.log.verbose = false;
  const Bytes bytes{0x41, 0x42, 0x43, 0x44};
  Start({{1, GetParam().format}});
  Add(bytes);
  Process();
  EXPECT_EQ(Log(), "Data block written with a non-standard data format.\n");
  const std::vector<UefChunk> chunks = Chunks();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].id, GetParam().chunkId);
  Bytes expected = GetParam().formatBytes;
  expected.insert(expected.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(chunks[0].payload, expected);
  // Four raw bytes carry no last block flag, so a block in a defined format leaves the file number
  // alone.
  EXPECT_EQ(gBlockForm->FileNumber(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DefinedFormatBlock,
    testing::Values(DefinedFormatRow{"SevenE1", "7E1", 0x0104, {0x07, 'E', 0x01}},
                    DefinedFormatRow{"EightN2", "8N2", 0x0104, {0x08, 'N', 0x02}},
                    DefinedFormatRow{"EightN1IsImplicit", "8N1", 0x0100, {}}),
    TestSupport::RowName());

// A format stays in force until another entry replaces it. Blocks 1 and 2 use the starting format,
// 7E1 covers block 3 and also block 4, which has no entry, and BBC returns with block 5.
TEST_F(DriverTest, FormatsChangeFromTheirBlockOn) {
  outputs.log.verbose = true;
  const Bytes raw3{0x01, 0x02, 0x03};
  const Bytes raw4{0x04, 0x05};
  const Bytes bbc5 = BbcBlock("FIVE", 0, kLast, 16);
  Start({{3, "7E1"}, {5, "BBC"}});
  Add(BbcBlock("ONE", 0, 0, 16));
  Add(BbcBlock("ONE", 1, 0, 16));
  Add(raw3);
  Add(raw4);
  Add(bbc5);
  Process();
  EXPECT_EQ(ChunkIds(), (std::vector<std::uint16_t>{0x0100, 0x0100, 0x0104, 0x0104, 0x0100}));
  const std::vector<UefChunk> chunks = Chunks();
  EXPECT_EQ(chunks[2].payload, (Bytes{0x07, 'E', 0x01, 0x01, 0x02, 0x03}));
  EXPECT_EQ(chunks[3].payload, (Bytes{0x07, 'E', 0x01, 0x04, 0x05}));
  EXPECT_EQ(chunks[4].payload, bbc5);
  // Only the lines from block 3 on are compared, as one unbroken run. The counts 3 and 4 show that
  // blocks in a defined format share the counter of the BBC blocks.
  EXPECT_NE(Log().find("Data block written with a non-standard data format.\n"
                       "3 data blocks written.\n"
                       "Data block written with a non-standard data format.\n"
                       "4 data blocks written.\n"
                       "Found : FIVE       00\tChecksum ok, last block flag\n"),
            std::string::npos)
      << Log();
  // Of the five blocks only FIVE has the last block flag, so the file number rises once, from 1 to
  // 2.
  EXPECT_EQ(gBlockForm->FileNumber(), 2);
}

// The hook notes the rate in force just before each block is fetched. The third entry must already
// be 300, since a block can only be read at the right rate if the change comes before its fetch
// and not after it.
TEST_F(DriverTest, BaudRateChangeIsWrittenBeforeItsBlock) {
  outputs.log.verbose = false;
  std::vector<std::int16_t> baudAtFetch;
  fetching.beforeFetch = [&] { baudAtFetch.push_back(gBlockForm->BaudRate()); };
  Start({}, {{3, 300}});
  Add(BbcBlock("B", 0, 0, 8));
  Add(BbcBlock("B", 1, 0, 8));
  Add(BbcBlock("B", 2, 0, 8));
  Process();
  EXPECT_EQ(baudAtFetch, (std::vector<std::int16_t>{1200, 1200, 300}));
  // The change has a chunk of its own, 0x0117, between the second and third blocks. It holds the
  // new rate as a 16-bit number and is not marked as data.
  EXPECT_EQ(ChunkIds(), (std::vector<std::uint16_t>{0x0100, 0x0100, 0x0117, 0x0100}));
  const UefChunk baudChunk = Chunks()[2];
  EXPECT_EQ(TestSupport::ChunkUInt16(baudChunk), 300);
  EXPECT_FALSE(outputs.uef.MarkedAsData(baudChunk));
  EXPECT_EQ(Log(),
            "Found : B          00\tChecksum ok\n"
            "Found : B          01\tChecksum ok\n"
            "Baud rate format changed to 300.\n"
            "Found : B          02\tChecksum ok\n");
}

// The rate is already 1200 when block 3 is reached, so the entry changes nothing and leaves
// neither a chunk nor a log line.
TEST_F(DriverTest, BaudRateAlreadyInForceWritesNothing) {
  outputs.log.verbose = false;
  Start({}, {{3, 1200}});
  Add(BbcBlock("B", 0, 0, 8));
  Add(BbcBlock("B", 1, 0, 8));
  Add(BbcBlock("B", 2, 0, 8));
  Process();
  EXPECT_EQ(ChunkIds(), (std::vector<std::uint16_t>{0x0100, 0x0100, 0x0100}));
  EXPECT_EQ(Log().find("Baud rate"), std::string::npos);
}

// Process is not called: the log line and the chunk come from Start alone. A rate for block 1 has
// to be in force before the first fetch.
TEST_F(DriverTest, BaudRateOfBlockOneIsSetAtStart) {
  Start({}, {{1, 300}});
  EXPECT_EQ(gBlockForm->BaudRate(), 300);
  EXPECT_EQ(Log(), "Baud rate format changed to 300.\n");
  ASSERT_EQ(Chunks().size(), 1u);
  EXPECT_EQ(Chunks()[0].id, 0x0117);
}

Bytes AtomHeader(const std::string& name, std::uint8_t flag, std::uint16_t number) {
  TestSupport::AtomBlockHeader header;
  header.name = name;
  header.flag = flag;
  header.blockNumber = number;
  return TestSupport::AtomHeaderBytes(header);
}

TEST_F(DriverTest, AtomHeadersAndDataBlocksAlternate) {
  outputs.log.verbose = false;
  // The first-byte logic takes the check byte after a data block and restores the Atom form.
  std::vector<bool> checkByteDue;
  // The flag is recorded before the restore, because restoring ends the wait for the check byte.
  // Without the restore the next header would not be read in the Atom form.
  fetching.beforeFetch = [&] {
    checkByteDue.push_back(dbp::gAtomDataBlock->CheckByteExpected());
    if (dbp::gAtomDataBlock->CheckByteExpected()) {
      InputSourceProcessing_ns::RestoreFormatsAfterAtomCheckByte();
    }
  };
  const Bytes data(256, 0x11);
  Start({{1, "ATM"}});
  // Bit 7 of the flag means that more blocks follow and bit 6 that a data block follows. 0xC0 sets
  // both, 0x40 only the second, which makes it a last block, and 0x80 only the first.
  Add(AtomHeader("PROG", 0xC0, 0));  // more blocks, data follows
  Add(data, AfterBlock::StartBit);   // the check byte follows at once
  Add(AtomHeader("PROG", 0x40, 1));  // last block, data follows
  Add(data, AfterBlock::StartBit);
  Add(AtomHeader("NOTE", 0x80, 0));  // no data block: the next block is a header again
  Add(AtomHeader("NEXT", 0x80, 0));
  Process();
  EXPECT_EQ(Log(),
            "Found : PROG          00\n"
            "Atom data format data block written.\n"
            "Found : PROG          01\tLast block flag\n"
            "Atom data format data block written.\n"
            "Found : NOTE          00\n"
            "Found : NEXT          00\n");
  // One entry for each block, taken before its fetch. The check byte is due before the third and
  // fifth blocks, the ones that follow a data block ending in a start bit; a header never leaves
  // one due.
  EXPECT_EQ(checkByteDue, (std::vector<bool>{false, false, true, false, true, false}));
  for (const UefChunk& chunk : Chunks()) {
    EXPECT_EQ(chunk.id, 0x0104);
    EXPECT_EQ(Part(chunk.payload, 0, 3), (Bytes{0x08, 'N', 0xFF}));
  }
  EXPECT_EQ(Chunks().size(), 6u);
  // Only the second PROG header lacks the more-blocks bit, so the file number rises once. NOTE and
  // NEXT both announce further blocks and end nothing.
  EXPECT_EQ(gBlockForm->FileNumber(), 2);
}

// The header is cut to 16 bytes and fails its check, but the cycle still moves on and takes the
// next eight bytes as a data block. Both are followed by carrier, so no check byte is due and no
// hook is needed.
TEST_F(DriverTest, DefectiveAtomHeaderIsFollowedByItsDataBlock) {
  outputs.log.verbose = false;
  Start({{1, "ATM"}});
  Add(Part(AtomHeader("PROG", 0xC0, 0), 0, 16));
  Add(Bytes(8, 0x22));
  Process();
  EXPECT_EQ(Log(),
            "ATOM DATA FORMAT HEADER BLOCK WRITTEN WITH INTEGRITY CHECK FAILED.\n"
            "Atom data format data block written.\n");
  EXPECT_EQ(Bells(), 1);
}

// No hook restores the format here, so the state after Process is the one between a data block and
// its check byte: the Atom form is set aside for the implicit format, and the check byte is still
// expected.
TEST_F(DriverTest, AtomBlockFollowedByStartBitWaitsForItsCheckByte) {
  Start({{1, "ATM"}});
  Add(AtomHeader("PROG", 0xC0, 0));
  Add(Bytes(8, 0x22), AfterBlock::StartBit);
  Process();
  EXPECT_FALSE(gBlockForm->IsAtomBlock());
  EXPECT_TRUE(gBlockForm->IsImplicitFormat());
  EXPECT_TRUE(gBlockForm->DataFollows());
  EXPECT_TRUE(dbp::gAtomDataBlock->CheckByteExpected());
}

// Unlike the plain engine, which writes each piece as it arrives, this one holds them back until
// the block is whole. The chunk at index 3 is therefore the complete block 1, and no misread
// message or bell precedes it.
TEST_F(PellinoDriverTest, SplitBlockJoinsTheSequenceOfItsFile) {
  const Bytes block0 = BbcBlock("P", 0, 0, 64);
  const Bytes block1 = BbcBlock("P", 1, 0, 64);
  const Bytes block2 = BbcBlock("P", 2, kLast, 64);
  const Bytes next0 = BbcBlock("Q", 0, kLast, 64);
  Start();
  Add(block0);
  Add(Part(block1, 0, 30));
  Add(Part(block1, 30, block1.size()));
  Add(block2);
  Add(next0);
  Process();
  // Written once, whole, in the lead-in of a block inside a file; the blocks after it are in
  // sequence, and the next file begins with the dummy-byte lead-in.
  EXPECT_EQ(ChunkIds(),
            (std::vector<std::uint16_t>{0x0111, 0x0100, 0x0110, 0x0100, 0x0110, 0x0100, 0x0110,
                                        0x0116, 0x0111, 0x0100, 0x0110, 0x0116}));
  const std::vector<UefChunk> chunks = Chunks();
  EXPECT_EQ(chunks[3].payload, block1);
  EXPECT_EQ(Log().find("MISSED A BLOCK."), std::string::npos) << Log();
  EXPECT_EQ(Log().find("MISREAD"), std::string::npos) << Log();
  EXPECT_EQ(Bells(), 0);
  EXPECT_EQ(gBlockForm->FileNumber(), 3);
}

// The defective block is counted but not written: the log reaches three data blocks while the
// output has only two 0x0100 chunks. The step from block 00 to 02 brings the message about a
// missed block and the one bell.
TEST_F(PellinoDriverTest, BlockThatNeverValidatesIsLeftOut) {
  const Bytes block0 = BbcBlock("P", 0, 0, 64);
  const Bytes block2 = BbcBlock("P", 2, 0, 64);
  Start();
  Add(block0);
  Add(WithDataCorrupted(BbcBlock("P", 1, 0, 64)));
  Add(block2);
  Process();
  EXPECT_EQ(ChunkIds(), (std::vector<std::uint16_t>{0x0111, 0x0100, 0x0110, 0x0100}));
  EXPECT_EQ(Chunks()[3].payload, block2);
  EXPECT_EQ(Log(),
            "Found : P          00\tChecksum ok\n"
            "1 data blocks written.\n"
            "2 data blocks written.\n"
            "MISSED A BLOCK.\n"
            "Found : P          02\tChecksum ok\n"
            "3 data blocks written.\n");
  EXPECT_EQ(Bells(), 1);
}

// The hiss detector, fed in the order the found sequences are written.
struct HissRow {
  const char* name;
  std::string events;  // C carrier tone or block, G gap, S security waves
  bool hiss;
};

class HissDetector : public TestSupport::EngineTest, public testing::WithParamInterface<HissRow> {};

// Security waves count as hiss when a gap follows and no carrier or block touches them on either
// side. The start of the recording serves as a gap, so SG is enough, while CSG and GSC are not.
// Once found, the suspicion stays: in SGCGC the later carriers do not clear it.
TEST_P(HissDetector, SuspectsSecurityWavesBetweenGaps) {
  FoundSequences_ns::Hiss& hiss = *FoundSequences_ns::gHiss;
  for (const char event : GetParam().events) {
    if (event == 'C') hiss.NoteCarrierOrBlock();
    if (event == 'G') hiss.NoteGap();
    if (event == 'S') hiss.NoteSecurityWaves();
  }
  EXPECT_EQ(hiss.PossibleHiss(), GetParam().hiss);
}

INSTANTIATE_TEST_SUITE_P(Sequences, HissDetector,
                         testing::Values(HissRow{"NothingYet", "", false},
                                         HissRow{"StartSecurityGap", "SG", true},
                                         HissRow{"StartGapSecurityGap", "GSG", true},
                                         HissRow{"CarrierGapSecurityCarrierGap", "CGSCG", false},
                                         HissRow{"SecurityRightAfterCarrier", "CSG", false},
                                         HissRow{"GapSecurityCarrier", "GSC", false},
                                         HissRow{"HissStaysFound", "SGCGC", true}),
                         TestSupport::RowName());

}  // namespace
