// Acorn Atom tapes through the standard launcher (-y 1 300 -z 1 ATM): every header and data
// block comes back as Atom-format data, each check byte is checked and kept, each header is
// listed; a wrong check byte is reported (with a bell unless -b); and a block named by -u is
// read straight after a check byte, without a carrier tone in front of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/FormatsConversion.h"
#include "tests/support/RowName.h"
#include "tests/support/TapeFiles.h"

namespace FormatsEndToEnd {
namespace {

const std::vector<std::string> kAtomOptions{"-y", "1", "300", "-z", "1", "ATM"};

constexpr std::uint8_t kLastBlockWithData = 0x40;  // bit 7 clear: last block; bit 6: data
constexpr char kBell = '\a';
constexpr const char* kBadCheckByte = "BAD CHECK BYTE WITH ATOM BLOCK.\n";
constexpr const char* kCheckByteWritten = "Standard Atom block check byte written.\n";
constexpr const char* kDataBlockWritten = "Atom data format data block written.\n";

std::vector<std::string> WithAtomOptions(const std::vector<std::string>& more) {
  std::vector<std::string> options = kAtomOptions;
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

std::uint8_t SumOf(const Bytes& first, const Bytes& second) {
  unsigned sum = 0;
  for (const std::uint8_t byte : first) sum += byte;
  for (const std::uint8_t byte : second) sum += byte;
  return static_cast<std::uint8_t>(sum % 256);
}

/// "Found : ", the name in 13 columns, a space, the header's block number in two hex digits.
std::string FoundLine(const std::string& name, unsigned blockNumber, bool last) {
  char number[3];
  std::snprintf(number, sizeof number, "%02X", blockNumber);
  std::string line = "Found : " + name + std::string(13 - name.size(), ' ') + " " + number;
  return last ? line + "\tLast block flag" : line;
}

TEST(AtomTape, EveryBlockOfSeveralFilesComesBackWithItsCheckByteAndListing) {
  struct File {
    std::string name;
    std::size_t size;
    std::size_t blockSize;
  };
  const std::vector<File> files{{"PROG", 40, 16}, {"SCORES", 24, 12}, {"ABCDEFGHIJKLM", 5, 8}};

  TestSupport::TapeWriter tape(300);
  tape.Gap(0.3);
  std::vector<Chunk> expectedChunks;
  std::vector<std::string> expectedListing;
  unsigned seed = 1;
  for (const File& file : files) {
    const auto blocks =
        WriteShortAtomFile(tape, file.name, Pattern(file.size, seed++), file.blockSize);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const auto chunks = AtomBlockChunks(blocks[i]);
      expectedChunks.insert(expectedChunks.end(), chunks.begin(), chunks.end());
      expectedListing.push_back(
          FoundLine(file.name, static_cast<unsigned>(i), i + 1 == blocks.size()));
    }
  }
  ASSERT_EQ(expectedListing.size(), 6u);

  const Conversion result = Convert(tape, kAtomOptions);

  ASSERT_EQ(result.run.exitCode, 0) << result.run.standardError;
  EXPECT_EQ(ChunksWithIds(result.uef,
                          {TestSupport::kUefImplicitDataChunk, TestSupport::kUefDefinedDataChunk}),
            expectedChunks);
  EXPECT_EQ(LinesStartingWith(result.log, "Found : "), expectedListing);
  EXPECT_EQ(Occurrences(result.log, kDataBlockWritten), 6);
  EXPECT_EQ(Occurrences(result.log, kCheckByteWritten), 6);
  EXPECT_EQ(Occurrences(result.log, kBadCheckByte), 0);
  EXPECT_EQ(Occurrences(result.log, "3 ordinary files written.\n"), 1);
  EXPECT_EQ(Occurrences(result.run.standardOutput, std::string(1, kBell)), 0);
}

/// One Atom block laid out as the Atom writes it, with the check byte given.
void WriteAtomBlock(TestSupport::TapeWriter& tape, const Bytes& header, const Bytes& data,
                    std::uint8_t checkByte) {
  tape.Carrier(600).AtomBytes(header).Carrier(300).AtomBytes(data).AtomByte(checkByte).Gap(0.4);
}

Bytes Header(const std::string& name, std::uint8_t flag, std::uint16_t number,
             std::size_t dataSize) {
  TestSupport::AtomBlockHeader header;
  header.name = name;
  header.flag = flag;
  header.blockNumber = number;
  header.dataLengthMinusOne = static_cast<std::uint8_t>(dataSize - 1);
  header.execAddress = 0xC2B2;
  header.loadAddress = 0x2900;
  return TestSupport::AtomHeaderBytes(header);
}

struct BadCheckByteRow {
  const char* name;
  std::vector<std::string> moreOptions;
  int bells;
};

class AtomBadCheckByte : public testing::TestWithParam<BadCheckByteRow> {};

TEST_P(AtomBadCheckByte, IsReportedAndKeptAndRingsUnlessSilenced) {
  const Bytes firstData = Pattern(12, 7);
  const Bytes secondData = Pattern(10, 9);
  const Bytes firstHeader = Header("DATA", 0xC0, 0, firstData.size());
  const Bytes secondHeader = Header("DATA", kLastBlockWithData, 1, secondData.size());
  const std::uint8_t wrongCheckByte = static_cast<std::uint8_t>(SumOf(firstHeader, firstData) + 1);
  const std::uint8_t goodCheckByte = SumOf(secondHeader, secondData);

  TestSupport::TapeWriter tape(300);
  tape.Gap(0.3);
  WriteAtomBlock(tape, firstHeader, firstData, wrongCheckByte);
  WriteAtomBlock(tape, secondHeader, secondData, goodCheckByte);

  const Conversion result = Convert(tape, WithAtomOptions(GetParam().moreOptions));

  // The block whose check byte does not match is defective: the UEF is not a whole tape.
  ASSERT_EQ(result.run.exitCode, 5) << result.run.standardError;
  const std::vector<Chunk> expected{
      DefinedData(8, 'N', -1, firstHeader), DefinedData(8, 'N', -1, firstData),
      ImplicitData({wrongCheckByte}),       DefinedData(8, 'N', -1, secondHeader),
      DefinedData(8, 'N', -1, secondData),  ImplicitData({goodCheckByte})};
  EXPECT_EQ(ChunksWithIds(result.uef,
                          {TestSupport::kUefImplicitDataChunk, TestSupport::kUefDefinedDataChunk}),
            expected);
  // Only the first block's check byte is wrong, and it is reported right after its data block.
  EXPECT_EQ(Occurrences(result.log, kBadCheckByte), 1);
  EXPECT_LT(result.log.find(kBadCheckByte), result.log.find("Found : DATA          01"));
  // Standard output is a pipe: no bell goes into it, whatever the option -b.
  EXPECT_EQ(Occurrences(result.run.standardOutput, std::string(1, kBell)), 0);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, AtomBadCheckByte,
                         testing::Values(BadCheckByteRow{"RingsTheBell", {}, 1},
                                         BadCheckByteRow{"SilentWithOptionB", {"-b"}, 0}),
                         TestSupport::RowName());

/// Block 1 is a header, block 2 its data block with its check byte; block 3 is a second data
/// block that follows that check byte after a short silence, with no carrier tone at all.
struct BareDataBlockTape {
  TestSupport::TapeWriter tape{300};
  Bytes firstData = Pattern(12, 3);
  Bytes header = Header("PART", kLastBlockWithData, 0, firstData.size());
  std::uint8_t firstCheckByte = SumOf(header, firstData);
  Bytes secondData = Pattern(14, 4);
  std::uint8_t secondCheckByte = SumOf({}, secondData);

  BareDataBlockTape() {
    tape.Gap(0.3);
    WriteAtomBlock(tape, header, firstData, firstCheckByte);
    tape.AtomBytes(secondData).AtomByte(secondCheckByte).Gap(0.5);
  }
  std::vector<Chunk> FirstBlockChunks() const {
    return {DefinedData(8, 'N', -1, header), DefinedData(8, 'N', -1, firstData),
            ImplicitData({firstCheckByte})};
  }
};

TEST(AtomTape, BlockNamedByOptionUIsReadStraightAfterTheCheckByte) {
  const BareDataBlockTape bare;

  const Conversion result = Convert(bare.tape, WithAtomOptions({"-u", "3"}));

  ASSERT_EQ(result.run.exitCode, 0) << result.run.standardError;
  std::vector<Chunk> expected = bare.FirstBlockChunks();
  // Read as a data block; its check byte follows no header, so it is taken as it is.
  expected.push_back(DefinedData(8, 'N', -1, bare.secondData));
  expected.push_back(ImplicitData({bare.secondCheckByte}));
  EXPECT_EQ(ChunksWithIds(result.uef,
                          {TestSupport::kUefImplicitDataChunk, TestSupport::kUefDefinedDataChunk}),
            expected);
  EXPECT_EQ(Occurrences(result.log, kDataBlockWritten), 2);
  EXPECT_EQ(Occurrences(result.log, kBadCheckByte), 0);
  // The only carrier tones are those in front of the header and between header and data.
  EXPECT_EQ(
      ChunksWithIds(result.uef, {TestSupport::kUefCarrierChunk, TestSupport::kUefCarrierDummyChunk})
          .size(),
      2u);
  EXPECT_EQ(Occurrences(result.run.standardOutput, std::string(1, kBell)), 0);
}

// Without -u the same block is looked for after a carrier tone, and the first one bit inside it
// (eight short waves at 300 baud) passes for one: its first byte (0x04, a single one bit) is
// lost in carrier tones and security waves, the reading starts again after the stop bit and
// extra wave of that byte, and the rest is taken for an Atom header, which it is not.
TEST(AtomTape, WithoutOptionUABlockWithoutCarrierToneLosesItsFirstByte) {
  const BareDataBlockTape bare;
  ASSERT_EQ(bare.secondData[0], 0x04);

  const Conversion result = Convert(bare.tape, kAtomOptions);

  // What is left of the block fails its check byte: the UEF is not a whole tape.
  ASSERT_EQ(result.run.exitCode, 5) << result.run.standardError;
  std::vector<Chunk> expected = bare.FirstBlockChunks();
  expected.push_back(
      DefinedData(8, 'N', -1, Bytes(bare.secondData.begin() + 1, bare.secondData.end())));
  expected.push_back(ImplicitData({bare.secondCheckByte}));
  EXPECT_EQ(ChunksWithIds(result.uef,
                          {TestSupport::kUefImplicitDataChunk, TestSupport::kUefDefinedDataChunk}),
            expected);
  EXPECT_EQ(Occurrences(result.log, kDataBlockWritten), 1);
  EXPECT_EQ(Occurrences(result.log,
                        "ATOM DATA FORMAT HEADER BLOCK WRITTEN WITH INTEGRITY CHECK FAILED.\n"),
            1);
  EXPECT_EQ(Occurrences(result.run.standardOutput, std::string(1, kBell)), 0);
}

}  // namespace
}  // namespace FormatsEndToEnd
