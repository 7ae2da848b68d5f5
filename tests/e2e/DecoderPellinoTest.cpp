// The Pellino edition end to end: `KasprelPe` converts a CSW recording of two BBC files, one
// with a block split by an extra stop bit, the other with a block wiped out by a dropout, and
// writes nothing it measured: only the blocks, each behind its fixed lead-in carrier tone, and
// the fixed lead-out after the last block of a file.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/RowName.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/UefReader.h"

namespace {

using TestSupport::UefChunk;

constexpr std::uint32_t kRateHz = 44100;
constexpr char kBell = '\a';

// The fixed carrier tones and gap: 2400 waves, the dummy byte and 9600 waves in front of the
// first block of a file, 2400 waves in front of any other; 12000 waves and 10 seconds of silence
// after the last block of a file.
constexpr std::uint32_t kLeadInWaves = 2400;
constexpr std::uint32_t kLeadInWavesAfterDummy = 9600;
constexpr std::uint32_t kLeadOutWaves = 12000;
constexpr float kLeadOutGapSeconds = 10.0F;

UefChunk Chunk(std::uint16_t id, std::vector<std::uint8_t> payload) {
  UefChunk chunk;
  chunk.id = id;
  chunk.payload = std::move(payload);
  return chunk;
}

std::vector<std::uint8_t> Little(std::uint32_t value, int bytes) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}

std::vector<std::uint8_t> Text(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

std::vector<std::uint8_t> Content(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525U + 1013904223U;
    bytes.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  return bytes;
}

TestSupport::BbcFileOptions FileOptions(const std::string& name, std::uint32_t seed) {
  TestSupport::BbcFileOptions options;
  options.name = name;
  options.data = Content(250, seed);
  options.blockSize = 100;
  options.leaderCyclesBeforeDummy = 600;
  options.leaderCyclesAfterDummy = 1200;
  options.interBlockCycles = 600;
  options.trailerCycles = 600;
  options.gapAfterSeconds = 1.0;
  return options;
}

struct PellinoTape {
  TestSupport::TapeWriter writer;
  std::vector<std::vector<std::uint8_t>> first;
  std::vector<std::vector<std::uint8_t>> second;
};

// FIRST: three blocks, block 1 split by an extra stop bit before byte 60. SECOND: three blocks,
// block 1 broken off by 40 ms of silence in its file name, so it can never be made whole.
PellinoTape TwoFiles() {
  PellinoTape tape;
  tape.writer.Gap(0.5);
  TestSupport::BbcFileOptions first = FileOptions("FIRST", 21);
  first.extraStopBitBefore = TestSupport::BlockPosition{1, 60};
  tape.first = TestSupport::WriteBbcFile(tape.writer, first);
  TestSupport::BbcFileOptions second = FileOptions("SECOND", 22);
  second.dropoutBefore = TestSupport::BlockPosition{1, 5};
  tape.second = TestSupport::WriteBbcFile(tape.writer, second);
  return tape;
}

struct PellinoRow {
  const char* name;
  /// The level of the first pulse of the recording.
  bool initialHigh;
  /// The recording's polarity is inverted: every cycle starts with its low half.
  bool inverted;
  TestSupport::CswCompression compression;
  std::vector<std::string> options;
  const char* expectedPhaseShift;
  bool bell;
};

void PrintTo(const PellinoRow& row, std::ostream* out) {
  *out << row.name;
}

class PellinoDecoder : public ::testing::TestWithParam<PellinoRow> {};

TEST_P(PellinoDecoder, WritesEachBlockOnceBetweenFixedCarrierTones) {
  const PellinoRow& row = GetParam();
  const PellinoTape tape = TwoFiles();
  // A square wave holds only the lengths of its pulses and the level of the first: the inverted
  // recording is the same pulses, every level swapped.
  const std::vector<std::uint8_t> recording = TestSupport::TapeCsw(
      tape.writer.Halves(), {.rateHz = kRateHz,
                             .compression = row.compression,
                             .pulses = {.initialHigh = row.initialHigh != row.inverted},
                             .inverted = row.inverted});
  const EndToEnd::ConverterRun run =
      EndToEnd::RunConverter(EndToEnd::Edition::kPellino, recording, "tape.csw", row.options);
  // SECOND's block 1 stays defective: the UEF is written, but it is not a whole tape.
  ASSERT_EQ(run.process.exitCode, 5) << run.process.standardError;
  EXPECT_EQ(EndToEnd::OutsideSummary(run.process.standardError), "");

  const UefChunk leadInNewFile = Chunk(TestSupport::kUefCarrierDummyChunk,
                                       Little(kLeadInWaves | (kLeadInWavesAfterDummy << 16), 4));
  const UefChunk leadIn = Chunk(TestSupport::kUefCarrierChunk, Little(kLeadInWaves, 2));
  const UefChunk leadOutCarrier = Chunk(TestSupport::kUefCarrierChunk, Little(kLeadOutWaves, 2));
  const UefChunk leadOutGap =
      Chunk(TestSupport::kUefGapChunk, Little(std::bit_cast<std::uint32_t>(kLeadOutGapSeconds), 4));
  const auto block = [](const std::vector<std::uint8_t>& bytes) {
    return Chunk(TestSupport::kUefImplicitDataChunk, bytes);
  };
  // The split block is written once, whole, when its second piece completes it; the broken
  // block of SECOND is left out.
  const std::vector<UefChunk> expected = {
      Chunk(TestSupport::kUefOriginChunk, Text("Kasprel Pellino V2.3.")),
      Chunk(TestSupport::kUefOriginChunk, Text("The input format was CSW.")),
      leadInNewFile,
      block(tape.first[0]),
      leadIn,
      block(tape.first[1]),
      leadIn,
      block(tape.first[2]),
      leadOutCarrier,
      leadOutGap,
      leadInNewFile,
      block(tape.second[0]),
      leadIn,
      block(tape.second[2]),
      leadOutCarrier,
      leadOutGap};
  ASSERT_EQ(run.uef.chunks.size(), expected.size()) << EndToEnd::ChunkSummary(run.uef);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(run.uef.chunks[i].id, expected[i].id) << "chunk " << i;
    EXPECT_EQ(run.uef.chunks[i].payload, expected[i].payload) << "chunk " << i;
  }

  const std::vector<std::string> lines = EndToEnd::Lines(run.log);
  EXPECT_TRUE(EndToEnd::HasLinesInOrder(
      lines,
      {std::string("Expected phase shift is +") + row.expectedPhaseShift + ".",
       "Found : FIRST      00\tChecksum ok", "Found : FIRST      01\tChecksum ok",
       "Found : FIRST      02\tChecksum ok, last block flag", "Found : SECOND     00\tChecksum ok",
       "MISSED A BLOCK.", "Found : SECOND     02\tChecksum ok, last block flag"}))
      << run.log;
  const std::vector<EndToEnd::Listing> listed = EndToEnd::FoundListings(run.log);
  EXPECT_EQ(listed.size(), 5U) << EndToEnd::ToString(listed);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "MISSED A BLOCK."), 1);
  // Standard output is a pipe: the bell of a missed block never goes into it.
  EXPECT_EQ(run.process.standardOutput.find(kBell), std::string::npos);
}

// The pulses pair as high then low half (+0) or, with -p for a recording of inverted polarity,
// low then high (+180); the recording may start at either level.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, PellinoDecoder,
    ::testing::Values(
        PellinoRow{
            "InitialLevelLow", false, false, TestSupport::CswCompression::Rle, {}, "0", true},
        PellinoRow{
            "InitialLevelHigh", true, false, TestSupport::CswCompression::ZRle, {}, "0", true},
        PellinoRow{"InvertedInitialLevelLow",
                   false,
                   true,
                   TestSupport::CswCompression::ZRle,
                   {"-p"},
                   "180",
                   true},
        PellinoRow{"InvertedInitialLevelHigh",
                   true,
                   true,
                   TestSupport::CswCompression::Rle,
                   {"-p"},
                   "180",
                   true},
        PellinoRow{"NoBeep", false, false, TestSupport::CswCompression::Rle, {"-b"}, "0", false}),
    TestSupport::RowName());

}  // namespace
