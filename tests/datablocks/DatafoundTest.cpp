// The data-found framework: the data queue and its limit, defined-format chunks, the file-name
// column, the block-end report and the choice of handler.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Bbcdatafound.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datafound.h"
#include "engine/found/Foundsequences.h"
#include "tests/datablocks/DataBlocksFixture.h"

namespace DataBlocksTesting {
namespace {

using DataBlockProcessing_ns::CurrentHandler;
using DataBlockProcessing_ns::DataQueue;
using InputSourceProcessing_ns::gBlockForm;

/// The byte just framed: only its value matters to the data queue.
class ByteValueOnly : public FoundSequences_ns::CurrentByte {
 public:
  void ClearByte() override { value = 0; }
  void SetByteValue(std::uint8_t byte) override { value = byte; }
  std::uint8_t ByteValue() const override { return value; }
  // Length and waves are dropped, and the getters below give fixed answers, so a test that depends
  // on the timing of a byte cannot use this class.
  void SetByteLength(std::uint8_t, float) override {}
  std::uint8_t ByteWaves() const override { return 0; }
  float ByteBaseCycles() const override { return 0.0F; }
  void SetInvalidWave() override {}
  bool InvalidWave() const override { return false; }
  void SetUnreadable() override {}
  bool Unreadable() const override { return false; }

  // Public so that a test can set the next byte directly, without SetByteValue.
  std::uint8_t value = 0;
};

// The queue is filled to one byte below the limit, so the first append has to succeed and the
// second has to fail. This catches a limit that is off by one in either direction.
TEST_F(StandardDataBlocksTest, DataQueueTakesBlocksUpTo131072Bytes) {
  // Declared before swap so that it outlives it: swap is destroyed first and never holds the
  // address of a dead object.
  ByteValueOnly currentByte;
  TestSupport::ScopedGlobal<FoundSequences_ns::CurrentByte> swap(FoundSequences_ns::gCurrentByte,
                                                                 &currentByte);
  // The filler is 0x00, unlike the 0x5A appended next, so back() shows that the new byte went to
  // the end.
  Queue(Bytes(DataBlockProcessing_ns::kMaxBlockBytes - 1, 0x00));
  currentByte.value = 0x5A;
  CurrentHandler().AppendCurrentByte();
  EXPECT_EQ(DataQueue().size(), 131072u);
  EXPECT_EQ(DataQueue().back(), 0x5A);
  // A try block is used instead of a plain check for a throw because the text of the error matters
  // too. FAIL returns from the test at once if nothing is thrown.
  try {
    CurrentHandler().AppendCurrentByte();
    FAIL() << "the 131073rd byte was accepted";
  } catch (const std::length_error& error) {
    EXPECT_STREQ(error.what(), "Kasprel data block maximum size exceeded");
  }
  // The refused byte must leave the queue as it was: the limit is tested before the byte is added,
  // or the addition is undone.
  EXPECT_EQ(DataQueue().size(), 131072u);
}

// HasOneByte means exactly one, so it is false again with two bytes.
TEST_F(StandardDataBlocksTest, QueueAnswersEmptyAndOneByte) {
  EXPECT_TRUE(CurrentHandler().IsEmpty());
  Queue({0xAA});
  EXPECT_TRUE(CurrentHandler().HasOneByte());
  Queue({0xAA, 0x2A});
  EXPECT_FALSE(CurrentHandler().HasOneByte());
  CurrentHandler().ClearData();
  EXPECT_TRUE(CurrentHandler().IsEmpty());
}

TEST_F(StandardDataBlocksTest, DefinedFormatBlockCarriesItsFormatBytes) {
  // Both flags are cleared because a fresh form is a BBC block in the implicit format, and this
  // test needs neither. The frame set below is then the only description of the bytes.
  gBlockForm->SetBBCBlock(false);
  gBlockForm->SetImplicitFormat(false);
  gBlockForm->SetDataBits(7);
  gBlockForm->SetParity('O');
  gBlockForm->SetStopBits(2);
  Queue({0x41, 0x42, 0x43});
  CurrentHandler().WriteDefinedFormatBlock();
  const auto chunks = Chunks();
  // An ASSERT, since chunks[0] is read next and must exist.
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].id, 0x0104);
  // The payload opens with the frame: data bits and stop bits as plain numbers (0x07 and 0x02, not
  // digits), with the parity letter 'O' (0x4F) between them. The queued bytes follow unchanged.
  EXPECT_EQ(chunks[0].payload, (Bytes{0x07, 0x4F, 0x02, 0x41, 0x42, 0x43}));
  EXPECT_TRUE(outputs.uef.MarkedAsData(chunks[0]));
}

struct BlockEndRow {
  const char* name;
  bool verbose;
};

class BlockEndReport : public StandardDataBlocksTest,
                       public testing::WithParamInterface<BlockEndRow> {};

// The size is that of the whole queue, with the leading '*' counted. The complete LOG is compared,
// so an extra line in verbose mode would fail the test.
TEST_P(BlockEndReport, GivesTheBlockSizeWithOrWithoutVerboseMessages) {
  outputs.log.verbose = GetParam().verbose;
  Bytes block(260, 0x33);
  block[0] = '*';
  Queue(block);
  CurrentHandler().ReportBlockEnd();
  EXPECT_EQ(Log(), "The following block size is 260\n");
}

INSTANTIATE_TEST_SUITE_P(Log, BlockEndReport,
                         testing::Values(BlockEndRow{"Verbose", true}, BlockEndRow{"Quiet", false}),
                         TestSupport::RowName());

struct FileNameRow {
  const char* name;
  Bytes nameBytes;
  bool atomForm;
  std::string column;
};

class FileNameColumn : public StandardDataBlocksTest,
                       public testing::WithParamInterface<FileNameRow> {};

// The block form sets the width: 10 columns, or 13 when the Atom form is on. "A?B" is therefore
// followed by seven spaces and the Atom name "GAME" by nine.
TEST_P(FileNameColumn, ShowsUnprintableBytesAsQuestionMarksAndPads) {
  gBlockForm->SetAtomBlock(GetParam().atomForm);
  const Bytes& bytes = GetParam().nameBytes;
  DataBlockProcessing_ns::ListFileName(
      DataBlockProcessing_ns::ByteStore(bytes.begin(), bytes.end()));
  EXPECT_EQ(Log(), GetParam().column);
}

// 0xC1 becomes '?' and not 'A', so the top bit is not stripped. The width is a minimum: twelve
// letters in ten columns are written in full, without padding.
INSTANTIATE_TEST_SUITE_P(
    Names, FileNameColumn,
    testing::Values(
        FileNameRow{"BellInBbcName", {0x41, 0x07, 0x42}, false, "A?B       "},
        FileNameRow{"TopBitSetAndDelete", {0xC1, 0x7F, 0x20, 0x7E}, false, "?? ~      "},
        FileNameRow{"AtomNameHasThirteenColumns", {'G', 'A', 'M', 'E'}, true, "GAME         "},
        FileNameRow{"LongNameIsNotCut", Bytes(12, 'N'), false, "NNNNNNNNNNNN"}),
    TestSupport::RowName());

// SelectHandler is called again after the form changes, as the handler is chosen from the form at
// the time of that call. Code that sets the Atom form should do the same before it uses
// CurrentHandler.
TEST_F(StandardDataBlocksTest, HandlerFollowsTheBlockForm) {
  DataBlockProcessing_ns::SelectHandler();
  EXPECT_EQ(&CurrentHandler(), static_cast<DataBlockProcessing_ns::DataFoundPolymorphicInterface*>(
                                   DataBlockProcessing_ns::gBBCDataFound));
  gBlockForm->SetAtomBlock(true);
  DataBlockProcessing_ns::SelectHandler();
  EXPECT_EQ(&CurrentHandler(), static_cast<DataBlockProcessing_ns::DataFoundPolymorphicInterface*>(
                                   DataBlockProcessing_ns::gAtomDataFound));
}

// The same 260-byte size that the standard engine reports gives no LOG text at all here, so the
// silence comes from the edition and not from the block.
TEST_F(PellinoDataBlocksTest, BlockEndIsNotReported) {
  Queue(Bytes(260, 0x33));
  CurrentHandler().ReportBlockEnd();
  EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace DataBlocksTesting
