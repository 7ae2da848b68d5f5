// The UEF chunk writer: header, chunk framing, every number little-endian, and the patching of
// a base-frequency placeholder, byte for byte.
#include "engine/output/Uefformatwriting.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/common/Globals.h"
#include "tests/output/OutputTestSupport.h"
#include "tests/support/EngineFixture.h"

namespace {

using OutputTestSupport::Bytes;
using UEFFormat_ns::UEFFormatWriting;

/// "UEF File!", a zero byte, minor version 10, major version 0.
const Bytes kHeader{0x55, 0x45, 0x46, 0x20, 0x46, 0x69, 0x6C, 0x65, 0x21, 0x00, 0x0A, 0x00};

// Works on a copy, so kHeader stays the same for each row. Since the header leads every expected
// file, each row checks it again along with its own chunks.
Bytes AfterHeader(const Bytes& chunks) {
  Bytes file = kHeader;
  file.insert(file.end(), chunks.begin(), chunks.end());
  return file;
}

// One case of the table: write runs on a writer that is already open, and expectedFile is the
// whole file, header included.
struct ChunkRow {
  std::string name;
  Globals_ns::Edition edition;
  std::function<void(UEFFormatWriting&)> write;
  Bytes expectedFile;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of a dump of the object's bytes.
void PrintTo(const ChunkRow& row, std::ostream* out) {
  *out << row.name;
}

class ChunkWriting : public ::testing::TestWithParam<ChunkRow> {};

TEST_P(ChunkWriting, AppendsExactlyTheseBytes) {
  const ChunkRow& row = GetParam();
  // The row's edition enters the test only here, as the writer takes no edition argument. The
  // engine is therefore set up before the writer and outlives it.
  TestSupport::TestEngine engine(row.edition);
  UEFFormatWriting writer;
  writer.OpenInMemory("tape.uef", 10, 0);
  row.write(writer);
  // Comparing the whole file also catches surplus bytes, a wrong length field or a chunk out of
  // order.
  EXPECT_EQ(writer.Data(), row.expectedFile);
}

// The rows copy kHeader while they are initialised, so this table must stay below it in the file.
const ChunkRow kChunkRows[] = {
    {"HeaderOnlyIsTwelveBytes", Globals_ns::Edition::Standard, [](UEFFormatWriting&) {}, kHeader},
    {"CarrierOfMostCyclesIdentifierLowByteFirst", Globals_ns::Edition::Standard,
     [](UEFFormatWriting& w) { w.WriteUInt16Chunk(0x0110, 65535); },
     AfterHeader({0x10, 0x01, 0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF})},
    {"GapOfHalfASecondAsSingleFloat", Globals_ns::Edition::Standard,
     [](UEFFormatWriting& w) { w.WriteFloatChunk(0x0116, 0.5F); },
     AfterHeader({0x16, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F})},
    {"OriginTextCountsItsZeroByte", Globals_ns::Edition::Standard,
     [](UEFFormatWriting& w) { w.WriteTextChunk(0x0000, "abc"); },
     AfterHeader({0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x00})},
    {"CarrierWithDummyByteFiveBeforeThreeAfter", Globals_ns::Edition::Standard,
     [](UEFFormatWriting& w) { w.WriteUInt32Chunk(0x0111, 5U + 3U * 65536U); },
     AfterHeader({0x11, 0x01, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x03, 0x00})},
    {"EmptyDataBlockIsFramingOnly", Globals_ns::Edition::Standard,
     [](UEFFormatWriting& w) { w.WriteChunk(0x0100, 0, nullptr); },
     AfterHeader({0x00, 0x01, 0x00, 0x00, 0x00, 0x00})},
    {"DefinedFormatBlockFromByteList", Globals_ns::Edition::Standard,
     [](UEFFormatWriting& w) {
       // The length field comes from the size of the list, here 4, and 'N' is stored as 0x4E.
       w.WriteChunk(0x0104, Bytes{8, 'N', 1, 0x2A});
     },
     AfterHeader({0x04, 0x01, 0x04, 0x00, 0x00, 0x00, 0x08, 0x4E, 0x01, 0x2A})},
    {"PlaceholderPatchedFollowingChunksUntouched", Globals_ns::Edition::Standard,
     [](UEFFormatWriting& w) {
       // Reserves a 0x0113 chunk whose four data bytes are filled in later; 1200.0F is 0x44960000,
       // stored as 00 00 96 44.
       w.BeginBaseFrequency();
       w.WriteUInt16Chunk(0x0110, 0x1234);
       // The explicit length gives one data byte with no closing zero, unlike WriteTextChunk.
       w.WriteChunk(0x0100, std::string_view("\xAA", 1));
       w.SetBaseFrequency(1200.0F);
       // Written after the patch to show that output goes on at the end of the file and not behind
       // the patched bytes; 300 is 0x012C, stored as 2C 01.
       w.WriteUInt16Chunk(0x0117, 300);
     },
     AfterHeader({0x13, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x96, 0x44,  //
                  0x10, 0x01, 0x02, 0x00, 0x00, 0x00, 0x34, 0x12,              //
                  0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0xAA,                    //
                  0x17, 0x01, 0x02, 0x00, 0x00, 0x00, 0x2C, 0x01})},
    {"OnlyTheLatestPlaceholderIsPatched", Globals_ns::Edition::Standard,
     [](UEFFormatWriting& w) {
       w.BeginBaseFrequency();
       // The second call takes over as the patch target, so the first chunk keeps its four zero
       // bytes while this one receives 2400.0F, 0x45160000.
       w.BeginBaseFrequency();
       w.SetBaseFrequency(2400.0F);
     },
     AfterHeader({0x13, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                  0x13, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0x45})},
    {"BaseFrequencyWithoutPlaceholderWritesNothing", Globals_ns::Edition::Standard,
     [](UEFFormatWriting& w) {
       w.WriteUInt16Chunk(0x0115, 180);
       // With no placeholder begun, the call must neither append a chunk nor overwrite the one
       // before it.
       w.SetBaseFrequency(1200.0F);
     },
     AfterHeader({0x15, 0x01, 0x02, 0x00, 0x00, 0x00, 0xB4, 0x00})},
    {"PellinoWritesNoBaseFrequencyChunk", Globals_ns::Edition::Pellino,
     [](UEFFormatWriting& w) {
       // In this edition the call adds nothing, so the later SetBaseFrequency must leave the
       // 0x0110 chunk alone too.
       w.BeginBaseFrequency();
       w.WriteUInt16Chunk(0x0110, 1);
       w.SetBaseFrequency(1200.0F);
     },
     AfterHeader({0x10, 0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00})},
};

// The row names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(UEFFormatWriting, ChunkWriting, ::testing::ValuesIn(kChunkRows),
                         [](const auto& row) { return row.param.name; });

TEST(UEFFormatWriting, SecondOpenInMemoryIsRefusedAndKeepsTheOpenFile) {
  TestSupport::TestEngine engine;
  UEFFormatWriting writer;
  writer.OpenInMemory("first.uef", 10, 0);
  writer.WriteUInt16Chunk(0x0117, 1200);
  // A copy, so that it still holds the old bytes if the refused call changes the writer's data.
  const Bytes before = writer.Data();

  OutputTestSupport::ExpectRuntimeError([&] { writer.OpenInMemory("second.uef", 10, 0); },
                                        "A UEF output in memory file is already open");
  EXPECT_EQ(writer.Data(), before);
  EXPECT_EQ(writer.FileName(), "first.uef");
}

}  // namespace
