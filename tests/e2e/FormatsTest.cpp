// Data formats and baud rates from a given block on, through the standard launcher: a section
// of a BBC tape in a defined format (-z) comes back as chunks 0x0104 with its format bytes and
// the BBC blocks after it are checked again; a baud-rate change (-y) writes chunk 0x0117 and
// the block after it is read at the new rate.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/FormatsConversion.h"
#include "tests/support/RowName.h"
#include "tests/support/TapeFiles.h"

namespace FormatsEndToEnd {
namespace {

constexpr char kBell = '\a';
constexpr const char* kNonStandardBlock = "Data block written with a non-standard data format.\n";

/// What a run must give: the data and baud-rate chunks in order, the "Found : " lines, LOG
/// texts with how often each occurs, and the bells on the console.
struct Outcome {
  std::vector<Chunk> chunks;
  std::vector<std::string> listing;
  std::vector<std::pair<std::string, int>> logTexts;
  int bells = 0;
  /// 5 when a block is written defective (the UEF is not a whole tape).
  int exitStatus = 0;
};

/// The two BBC blocks of FIRST (blocks 1 and 2), a section of two blocks in the format given
/// (blocks 3 and 4, each after a carrier tone), and the one BBC block of LAST (block 5).
struct SectionTape {
  std::vector<Bytes> first;
  Bytes blockThree;
  Bytes blockFour;
  std::vector<Bytes> last;
};

SectionTape WriteSectionTape(TestSupport::TapeWriter& tape, const TestSupport::ByteFormat& format,
                             bool dummyByteInFront) {
  SectionTape section;
  const std::uint8_t mask = format.dataBits == 7 ? 0x7F : 0xFF;
  section.blockThree = Pattern(20, 11, mask);
  section.blockFour = Pattern(16, 12, mask);
  tape.Gap(0.3);
  section.first = WriteShortBbcFile(tape, "FIRST", 40);
  if (dummyByteInFront) {
    tape.DummyByte(600, 1200);
  } else {
    tape.Carrier(1800);
  }
  tape.FormattedBytes(section.blockThree, format).Carrier(600);
  tape.FormattedBytes(section.blockFour, format).Carrier(300).Gap(0.5);
  section.last = WriteShortBbcFile(tape, "LAST", 20);
  return section;
}

const std::vector<std::string> kBbcListing{"Found : FIRST      00\tChecksum ok",
                                           "Found : FIRST      01\tChecksum ok, last block flag",
                                           "Found : LAST       00\tChecksum ok, last block flag"};

struct FormatRow {
  const char* name;
  std::vector<std::string> options;
  /// Builds the tape and works out what the run must give.
  std::function<Outcome(TestSupport::TapeWriter&)> build;
};

class FormatsFromABlockOn : public testing::TestWithParam<FormatRow> {};

TEST_P(FormatsFromABlockOn, ReadsAndWritesEachBlockInTheFormatInForce) {
  TestSupport::TapeWriter tape;
  const Outcome expected = GetParam().build(tape);

  const Conversion result = Convert(tape, GetParam().options);

  ASSERT_EQ(result.run.exitCode, expected.exitStatus) << result.run.standardError;
  EXPECT_EQ(
      ChunksWithIds(result.uef, {TestSupport::kUefImplicitDataChunk,
                                 TestSupport::kUefDefinedDataChunk, TestSupport::kUefBaudChunk}),
      expected.chunks);
  EXPECT_EQ(LinesStartingWith(result.log, "Found : "), expected.listing);
  for (const auto& [text, count] : expected.logTexts) {
    EXPECT_EQ(Occurrences(result.log, text), count) << text;
  }
  EXPECT_EQ(Occurrences(result.run.standardOutput, std::string(1, kBell)), expected.bells);
}

Outcome SectionOutcome(const SectionTape& section, const Chunk& three, const Chunk& four) {
  return {{ImplicitData(section.first[0]), ImplicitData(section.first[1]), three, four,
           ImplicitData(section.last[0])},
          kBbcListing,
          {{kNonStandardBlock, 2}},
          0};
}

Outcome SevenE1AfterPlainCarrier(TestSupport::TapeWriter& tape) {
  const SectionTape section = WriteSectionTape(tape, {7, 'E', 1}, false);
  return SectionOutcome(section, DefinedData(7, 'E', 1, section.blockThree),
                        DefinedData(7, 'E', 1, section.blockFour));
}

Outcome EightN2AfterPlainCarrier(TestSupport::TapeWriter& tape) {
  const SectionTape section = WriteSectionTape(tape, {8, 'N', 2}, false);
  return SectionOutcome(section, DefinedData(8, 'N', 2, section.blockThree),
                        DefinedData(8, 'N', 2, section.blockFour));
}

// An 8N1 entry leaves BBC blocks for plain data even while an earlier BBC entry is in force:
// the section is written as it was read, unchecked and unlisted.
Outcome EightN1AfterBbcEntry(TestSupport::TapeWriter& tape) {
  const SectionTape section = WriteSectionTape(tape, {8, 'N', 1}, false);
  return SectionOutcome(section, ImplicitData(section.blockThree), ImplicitData(section.blockFour));
}

/// A 7E1 frame read as 8N1: its parity bit becomes bit 7 of the byte.
Bytes AsEightN1(const Bytes& sevenE1) {
  Bytes bytes;
  for (const std::uint8_t value : sevenE1) {
    const bool parityBit = (std::popcount(value) % 2) != 0;  // even ones with the parity bit
    bytes.push_back(static_cast<std::uint8_t>(value | (parityBit ? 0x80 : 0x00)));
  }
  return bytes;
}

// The dummy byte 0xAA in front of block 3 is framed 8N1 as start, 0 1 0 1 0 1 0 1, stop; a
// 7E1 reader sees the data bits 0 1 0 1 0 1 0 (0x2A, three ones) and the parity bit 1, four
// ones in all: a good 7E1 byte. So the dummy byte is the whole of block 3, a one-byte 7E1
// block, and every later block moves up by one number: the first 7E1 block becomes block 4,
// the second becomes block 5 and is read as a BBC block, which it is not (no sync byte, no
// CRCs: the LOG calls it a misread), and LAST is block 6, a BBC block as before. Its bytes
// came in whole frames without a sync byte, so the summary keeps them as custom data and the
// run ends with status 0: nothing on the tape was lost.
Outcome DummyByteInFrontOfSevenE1(TestSupport::TapeWriter& tape) {
  const SectionTape section = WriteSectionTape(tape, {7, 'E', 1}, true);
  return {{ImplicitData(section.first[0]), ImplicitData(section.first[1]),
           DefinedData(7, 'E', 1, {0x2A}), DefinedData(7, 'E', 1, section.blockThree),
           ImplicitData(AsEightN1(section.blockFour)), ImplicitData(section.last[0])},
          kBbcListing,
          {{kNonStandardBlock, 2},
           {"THE FIRST BYTE OF THE NEXT BLOCK IS NOT '*'.\n", 1},
           {"DATA BLOCK WRITTEN WITH A BAD CHECKSUM OR NON-STANDARD BLOCK.\n", 1},
           {"MISREAD A BLOCK.\n", 1}},
          0,  // the bell rings only on a terminal, and the run's console is a pipe
          0};
}

const Chunk kBaud300{TestSupport::kUefBaudChunk, {0x2C, 0x01}};   // 300, little-endian
const Chunk kBaud1200{TestSupport::kUefBaudChunk, {0xB0, 0x04}};  // 1200

// FIRST at 1200 baud, then SLOW at 300 baud: block 3 needs -y 3 300.
Outcome BaudRateChangeBeforeBlockThree(TestSupport::TapeWriter& tape) {
  tape.Gap(0.3);
  const std::vector<Bytes> first = WriteShortBbcFile(tape, "FIRST", 40);
  const std::vector<Bytes> slow = WriteShortBbcFile(tape, "SLOW", 20, 300);
  return {
      {ImplicitData(first[0]), ImplicitData(first[1]), kBaud300, ImplicitData(slow[0])},
      {"Found : FIRST      00\tChecksum ok", "Found : FIRST      01\tChecksum ok, last block flag",
       "Found : SLOW       00\tChecksum ok, last block flag"},
      {{"Baud rate format changed to 300.\n", 1}},
      0};
}

// FIRST (blocks 1 and 2) at 1200 baud, then an Atom file at 300 baud from block 3 on.
Outcome AtomFileAfterBbcFile(TestSupport::TapeWriter& tape) {
  tape.Gap(0.3);
  const std::vector<Bytes> first = WriteShortBbcFile(tape, "FIRST", 40);
  const auto atom = WriteShortAtomFile(tape, "ATOMPROG", Pattern(18, 5), 32);
  std::vector<Chunk> chunks{ImplicitData(first[0]), ImplicitData(first[1]), kBaud300};
  const auto atomChunks = AtomBlockChunks(atom[0]);
  chunks.insert(chunks.end(), atomChunks.begin(), atomChunks.end());
  return {
      chunks,
      {"Found : FIRST      00\tChecksum ok", "Found : FIRST      01\tChecksum ok, last block flag",
       "Found : ATOMPROG      00\tLast block flag"},
      {{"Baud rate format changed to 300.\n", 1},
       {"Standard Atom block check byte written.\n", 1},
       {"BAD CHECK BYTE WITH ATOM BLOCK.\n", 0}},
      0};
}

// An Atom file at 300 baud (blocks 1 and 2), then AFTER at 1200 baud from block 3 on. Block 3
// is due once the check byte of block 2 has been read: its format and its baud rate are both
// applied then.
Outcome BbcFileAfterAtomFile(TestSupport::TapeWriter& tape) {
  tape.SetBaud(300).Gap(0.3);
  const auto atom = WriteShortAtomFile(tape, "ATOMPROG", Pattern(18, 5), 32);
  tape.SetBaud(1200);
  const std::vector<Bytes> after = WriteShortBbcFile(tape, "AFTER", 20);
  std::vector<Chunk> chunks{kBaud300};
  const auto atomChunks = AtomBlockChunks(atom[0]);
  chunks.insert(chunks.end(), atomChunks.begin(), atomChunks.end());
  chunks.push_back(kBaud1200);
  chunks.push_back(ImplicitData(after[0]));
  return {chunks,
          {"Found : ATOMPROG      00\tLast block flag",
           "Found : AFTER      00\tChecksum ok, last block flag"},
          {{"Baud rate format changed to 300.\n", 1},
           {"Baud rate format changed to 1200.\n", 1},
           {"BAD CHECK BYTE WITH ATOM BLOCK.\n", 0}},
          0};
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, FormatsFromABlockOn,
    testing::Values(
        FormatRow{"SevenE1SectionThenBbcAgain",
                  {"-z", "3", "7E1", "-z", "5", "BBC"},
                  SevenE1AfterPlainCarrier},
        FormatRow{"EightN2Section", {"-z", "3", "8N2", "-z", "5", "BBC"}, EightN2AfterPlainCarrier},
        FormatRow{"EightN1EntryWhileBbcIsInForce",
                  {"-z", "1", "BBC", "-z", "3", "8N1", "-z", "5", "BBC"},
                  EightN1AfterBbcEntry},
        FormatRow{"DummyByteInFrontOfSevenE1Section",
                  {"-z", "3", "7E1", "-z", "5", "BBC"},
                  DummyByteInFrontOfSevenE1},
        FormatRow{"BaudRateChangeAtBlockThree", {"-y", "3", "300"}, BaudRateChangeBeforeBlockThree},
        FormatRow{
            "AtomFileAfterBbcFile", {"-z", "3", "ATM", "-y", "3", "300"}, AtomFileAfterBbcFile},
        FormatRow{"BbcFileAfterAtomFile",
                  {"-y", "1", "300", "-z", "1", "ATM", "-z", "3", "BBC", "-y", "3", "1200"},
                  BbcFileAfterAtomFile}),
    TestSupport::RowName());

}  // namespace
}  // namespace FormatsEndToEnd
