// The standard edition end to end: `Kasprel` converts CSW recordings rendered here from BBC
// files whose every byte is known, and its UEF file and LOG must give those bytes back with the
// chunks and reports that belong around them: off-speed and jittery tapes, both initial levels
// and both compressions, a long carrier tone, security waves, a dropout, a block split by an
// extra stop bit and a file at 300 baud. Then the LOG options -r and -v, and option -c.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/RowName.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/UefReader.h"

namespace {

using EndToEnd::Edition;
using TestSupport::CswCompression;
using TestSupport::UefChunk;

constexpr std::uint32_t kRateHz = 44100;
constexpr double kBaseFrequencyHz = 1200.0;
// A measured base frequency lies this close to 1200 Hz times the tape speed: every run here
// holds at least a few hundred waves, which average out rounding to whole samples and jitter.
constexpr double kBaseFrequencyTolerance = 0.01;
// A measured gap lies this close to the silence rendered (which the rendering lengthens by the
// low half of the last cycle before it, and the speed stretches).
constexpr double kGapToleranceSeconds = 0.005;
constexpr char kBell = '\a';
// The UEF was written, but it holds defective or missing blocks, or no data block at all.
constexpr int kDataFaultsStatus = 5;

// Short leaders keep the tapes short: 600 carrier cycles, the dummy byte, 1200 cycles.
constexpr std::uint32_t kCyclesBeforeDummy = 600;
constexpr std::uint32_t kCyclesAfterDummy = 1200;
constexpr std::uint32_t kInterBlockCycles = 600;
constexpr std::uint32_t kTrailerCycles = 600;
constexpr double kLeadingSilenceSeconds = 0.5;
constexpr double kGapAfterFileSeconds = 1.0;
constexpr std::uint16_t kMaxCarrierChunkWaves = 65535;

const std::string kBadBlock = "DATA BLOCK WRITTEN WITH A BAD CHECKSUM OR NON-STANDARD BLOCK.";
const std::string kReportPrefix = "First pulse and time of a start bit of an unreadable byte: ";

/// One block as the recording holds it, and what must surround it in the UEF file and the LOG.
struct BlockOnTape {
  EndToEnd::ExpectedBlock expected;
  /// The "Found : " entry of a block that is listed.
  std::optional<EndToEnd::Listing> listing;
  /// The chunk carrying the carrier tone in front of the block (before its base-frequency
  /// chunk): 0x0111 with the waves before and after the dummy byte, or 0x0110.
  std::optional<std::pair<std::uint16_t, std::uint32_t>> leader;
  /// For the first block of a file after a silence: the silence in nominal seconds.
  std::optional<double> gapBeforeSeconds;
};

struct Tape {
  TestSupport::TapeWriter writer;
  std::vector<BlockOnTape> blocks;
  /// Chunks that must appear in this order (other chunks may come between).
  std::vector<UefChunk> chunks;
  /// LOG lines that must appear in this order.
  std::vector<std::string> logLines;
  /// The first line of the LOG that reports a misread block.
  std::optional<std::string> firstMisread;
  /// A damaged block makes the converter report a data error with the BEL character.
  bool dataErrors = false;
};

UefChunk Chunk(std::uint16_t id, std::vector<std::uint8_t> payload) {
  UefChunk chunk;
  chunk.id = id;
  chunk.payload = std::move(payload);
  return chunk;
}

std::vector<std::uint8_t> Little16(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

std::vector<std::uint8_t> Little32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::uint32_t DummyCarrierValue(std::uint32_t before, std::uint32_t after) {
  return before | (after << 16);
}

/// Pseudo-random content, different for every seed.
std::vector<std::uint8_t> Content(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525U + 1013904223U;
    bytes.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  return bytes;
}

TestSupport::BbcFileOptions FileOptions(const std::string& name, std::vector<std::uint8_t> data,
                                        std::size_t blockSize) {
  TestSupport::BbcFileOptions options;
  options.name = name;
  options.data = std::move(data);
  options.blockSize = blockSize;
  options.leaderCyclesBeforeDummy = kCyclesBeforeDummy;
  options.leaderCyclesAfterDummy = kCyclesAfterDummy;
  options.interBlockCycles = kInterBlockCycles;
  options.trailerCycles = kTrailerCycles;
  options.gapAfterSeconds = kGapAfterFileSeconds;
  return options;
}

/// Writes a file and notes its blocks. The carrier tone in front of the first block is written
/// in chunks of at most 65535 waves, so the chunk before the block holds the rest. The block
/// after a damaged one follows stray waves, so its carrier tone is not judged.
void AddFile(Tape& tape, const TestSupport::BbcFileOptions& options, double gapBeforeSeconds) {
  const auto blocks = TestSupport::WriteBbcFile(tape.writer, options);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    BlockOnTape block;
    block.expected.bytes = blocks[i];
    block.expected.damaged = options.dropoutBefore && options.dropoutBefore->block == i;
    if (!block.expected.damaged)
      block.listing = EndToEnd::Listing{options.name, static_cast<int>(i)};
    const bool followsDamage = options.dropoutBefore && options.dropoutBefore->block + 1 == i;
    if (i == 0 && options.dummyByte) {
      block.leader = {
          TestSupport::kUefCarrierDummyChunk,
          DummyCarrierValue(options.leaderCyclesBeforeDummy, options.leaderCyclesAfterDummy)};
      block.gapBeforeSeconds = gapBeforeSeconds;
    } else if (i == 0) {
      const std::uint32_t waves = options.leaderCyclesBeforeDummy + options.leaderCyclesAfterDummy;
      block.leader = {TestSupport::kUefCarrierChunk, (waves - 1) % kMaxCarrierChunkWaves + 1};
    } else if (!followsDamage) {
      block.leader = {TestSupport::kUefCarrierChunk, options.interBlockCycles};
    }
    tape.blocks.push_back(std::move(block));
  }
}

std::vector<std::uint8_t> BlockBytes(const std::string& name, std::uint16_t number, bool last,
                                     std::span<const std::uint8_t> data) {
  TestSupport::BbcBlockHeader header;
  header.name = name;
  header.loadAddress = 0x1900;
  header.execAddress = 0x8023;
  header.blockNumber = number;
  header.flag = last ? TestSupport::kBbcLastBlockFlag : 0;
  return TestSupport::BbcBlockBytes(header, data);
}

// Two files at 1200 baud: PROGRAM in three blocks, DATA in one.
Tape TwoFiles() {
  Tape tape;
  tape.writer.Gap(kLeadingSilenceSeconds);
  AddFile(tape, FileOptions("PROGRAM", Content(300, 1), 128), kLeadingSilenceSeconds);
  AddFile(tape, FileOptions("DATA", Content(100, 2), 128), kGapAfterFileSeconds);
  return tape;
}

// Three files and nine blocks: five full blocks, a file of one empty block (no data and no data
// CRC), and a file of two blocks.
Tape SeveralFiles() {
  Tape tape;
  tape.writer.Gap(kLeadingSilenceSeconds);
  AddFile(tape, FileOptions("ALPHA", Content(320, 3), 64), kLeadingSilenceSeconds);
  AddFile(tape, FileOptions("EMPTY", {}, 64), kGapAfterFileSeconds);
  AddFile(tape, FileOptions("OMEGA", Content(100, 4), 64), kGapAfterFileSeconds);
  return tape;
}

// A leader of 70000 cycles and no dummy byte: more than one chunk 0x0110 can hold.
Tape LongCarrier() {
  Tape tape;
  tape.writer.Gap(kLeadingSilenceSeconds);
  TestSupport::BbcFileOptions options = FileOptions("LONG", Content(50, 5), 64);
  options.dummyByte = false;
  options.leaderCyclesBeforeDummy = 70000;
  options.leaderCyclesAfterDummy = 0;
  AddFile(tape, options, kLeadingSilenceSeconds);
  tape.chunks = {Chunk(TestSupport::kUefCarrierChunk, Little16(kMaxCarrierChunkWaves)),
                 Chunk(TestSupport::kUefCarrierChunk, Little16(70000 - kMaxCarrierChunkWaves))};
  return tape;
}

// Security waves twice: long, long and a single short half right after the bytes of block 0,
// then silence; and, after the silence behind block 1, a single long half, long, short and
// long just before the carrier tone of block 2. The silence behind block 1 follows a low half
// and comes before one, so it sounds as one high pulse, and that pulse and the single long half
// make one odd wave, which belongs to the gap: the run written is long, short, long.
Tape SecurityWaves() {
  const std::vector<std::uint8_t> data = Content(150, 6);
  const std::span<const std::uint8_t> all(data);
  Tape tape;
  const std::vector<std::vector<std::uint8_t>> blocks = {
      BlockBytes("GUARD", 0, false, all.subspan(0, 64)),
      BlockBytes("GUARD", 1, false, all.subspan(64, 64)),
      BlockBytes("GUARD", 2, true, all.subspan(128))};
  tape.writer.Gap(kLeadingSilenceSeconds)
      .DummyByte(kCyclesBeforeDummy, kCyclesAfterDummy)
      .Bytes(blocks[0])
      .Security("LLs")
      .Gap(0.4)
      .Carrier(kInterBlockCycles)
      .Bytes(blocks[1])
      .Carrier(300)
      .Gap(0.3)
      .Security("lLSL")
      .Carrier(kInterBlockCycles)
      .Bytes(blocks[2])
      .Carrier(kTrailerCycles)
      .Gap(kGapAfterFileSeconds);
  for (std::uint16_t i = 0; i < 3; ++i) {
    BlockOnTape block;
    block.expected.bytes = blocks[i];
    block.listing = EndToEnd::Listing{"GUARD", i};
    block.leader = {TestSupport::kUefCarrierChunk, kInterBlockCycles};
    tape.blocks.push_back(std::move(block));
  }
  tape.blocks[0].leader = {TestSupport::kUefCarrierDummyChunk,
                           DummyCarrierValue(kCyclesBeforeDummy, kCyclesAfterDummy)};
  // Security cycles: the count in 3 bytes, 'W' or 'P' for a run that starts (ends) with a whole
  // wave or a single pulse, then one bit per wave from bit 0 on, 1 for a long wave.
  // L L s: starts with a wave, ends with a pulse, bits 1 1 0.
  // (l) L S L: starts and ends with a wave, bits 1 0 1.
  tape.chunks = {Chunk(TestSupport::kUefSecurityChunk, {0x03, 0x00, 0x00, 'W', 'P', 0x03}),
                 Chunk(TestSupport::kUefSecurityChunk, {0x03, 0x00, 0x00, 'W', 'W', 0x05})};
  return tape;
}

// 40 ms of silence in block 1 of four, before the given byte. The silence lengthens the last
// half wave of the stop bit before it, so the bytes before that one are all that is read of the
// block; it is written as read and reported, by its number when its header got as far as the
// data length.
Tape DropoutBefore(std::size_t byteOffset, const std::string& misread) {
  Tape tape;
  tape.writer.Gap(kLeadingSilenceSeconds);
  TestSupport::BbcFileOptions options = FileOptions("HOLEY", Content(400, 7), 100);
  options.dropoutBefore = TestSupport::BlockPosition{1, byteOffset};
  AddFile(tape, options, kLeadingSilenceSeconds);
  const std::vector<std::uint8_t>& damaged = tape.blocks[1].expected.bytes;
  const auto readEnd = damaged.begin() + static_cast<long>(byteOffset - 1);
  tape.chunks = {Chunk(TestSupport::kUefImplicitDataChunk, {damaged.begin(), readEnd})};
  tape.logLines = {"The following block size is " + std::to_string(byteOffset - 1), kBadBlock};
  tape.firstMisread = misread;
  tape.dataErrors = true;
  return tape;
}

Tape DropoutInData() {
  return DropoutBefore(60, "BLOCK NUMBER 01 MISREAD.");
}

Tape DropoutInFileName() {
  return DropoutBefore(5, "MISREAD A BLOCK.");
}

// An extra stop bit in block 1 before byte 100: the block arrives as two defective pieces that
// the fragments store joins into the whole block.
Tape SplitBlock() {
  Tape tape;
  tape.writer.Gap(kLeadingSilenceSeconds);
  TestSupport::BbcFileOptions options = FileOptions("SPLIT", Content(300, 8), 128);
  options.extraStopBitBefore = TestSupport::BlockPosition{1, 100};
  AddFile(tape, options, kLeadingSilenceSeconds);
  const std::vector<std::uint8_t>& split = tape.blocks[1].expected.bytes;
  tape.chunks = {Chunk(TestSupport::kUefImplicitDataChunk,
                       std::vector<std::uint8_t>(split.begin(), split.begin() + 100)),
                 Chunk(TestSupport::kUefImplicitDataChunk,
                       std::vector<std::uint8_t>(split.begin() + 100, split.end()))};
  tape.logLines = {"The following block size is 100",
                   kBadBlock,
                   "BLOCK NUMBER 01 MISREAD.",
                   "THE FIRST BYTE OF THE NEXT BLOCK IS NOT '*'.",
                   "The following block size is " + std::to_string(split.size() - 100),
                   kBadBlock,
                   "Block with occasional extra stop bits read.  Ignore previous error messages.",
                   "Found : SPLIT      01\tChecksum ok"};
  tape.dataErrors = true;
  return tape;
}

// A file at 300 baud, dummy byte included; read with -y 1 300.
Tape Baud300() {
  Tape tape;
  tape.writer.Gap(kLeadingSilenceSeconds);
  TestSupport::BbcFileOptions options = FileOptions("SLOWLY", Content(60, 9), 32);
  options.baud = 300;
  AddFile(tape, options, kLeadingSilenceSeconds);
  tape.chunks = {Chunk(TestSupport::kUefBaudChunk, Little16(300))};
  tape.logLines = {"Baud rate format changed to 300."};
  return tape;
}

struct DecoderRow {
  const char* name;
  Tape (*build)();
  TestSupport::Realism realism;
  bool initialHigh = false;
  CswCompression compression = CswCompression::Rle;
  std::uint32_t rateHz = kRateHz;
  std::vector<std::string> options;
  /// 5 when the UEF is written with a defective block in it.
  int exitStatus = 0;
};

void PrintTo(const DecoderRow& row, std::ostream* out) {
  *out << row.name;
}

TestSupport::Realism Speed(double speed) {
  TestSupport::Realism realism;
  realism.speed = speed;
  return realism;
}

TestSupport::Realism Jitter(double jitter, std::uint64_t seed) {
  TestSupport::Realism realism;
  realism.jitter = jitter;
  realism.seed = seed;
  return realism;
}

std::vector<std::uint8_t> Recording(const Tape& tape, const DecoderRow& row) {
  return TestSupport::TapeCsw(tape.writer.Halves(), {.rateHz = row.rateHz,
                                                     .compression = row.compression,
                                                     .realism = row.realism,
                                                     .pulses = {.initialHigh = row.initialHigh}});
}

bool ContainsInOrder(const std::vector<UefChunk>& chunks, const std::vector<UefChunk>& wanted) {
  auto at = chunks.begin();
  for (const UefChunk& chunk : wanted) {
    at = std::find_if(at, chunks.end(), [&](const UefChunk& c) {
      return c.id == chunk.id && c.payload == chunk.payload;
    });
    if (at == chunks.end()) return false;
    ++at;
  }
  return true;
}

class StandardDecoder : public ::testing::TestWithParam<DecoderRow> {};

TEST_P(StandardDecoder, GivesBackEveryBlockWithItsChunksAndReports) {
  const DecoderRow& row = GetParam();
  const Tape tape = row.build();
  const EndToEnd::ConverterRun run =
      EndToEnd::RunConverter(Edition::kStandard, Recording(tape, row), "tape.csw", row.options);
  ASSERT_EQ(run.process.exitCode, row.exitStatus) << run.process.standardError;
  EXPECT_EQ(EndToEnd::OutsideSummary(run.process.standardError), "");
  // The status says whether the tape came back whole: only a dropout leaves a block defective.
  const bool damaged = std::any_of(tape.blocks.begin(), tape.blocks.end(),
                                   [](const BlockOnTape& block) { return block.expected.damaged; });
  EXPECT_EQ(row.exitStatus == kDataFaultsStatus, damaged);
  const std::vector<UefChunk>& chunks = run.uef.chunks;
  const std::string summary = EndToEnd::ChunkSummary(run.uef);

  std::vector<EndToEnd::ExpectedBlock> expected;
  std::vector<EndToEnd::Listing> listings;
  for (const BlockOnTape& block : tape.blocks) {
    expected.push_back(block.expected);
    if (block.listing) listings.push_back(*block.listing);
  }
  const EndToEnd::BlockMatch match = EndToEnd::MatchBlocks(run.uef, expected);
  ASSERT_EQ(match.failure, "") << summary;
  EXPECT_EQ(EndToEnd::FoundListings(run.log), listings)
      << EndToEnd::ToString(EndToEnd::FoundListings(run.log));

  // Every run of data is preceded by its measured base frequency, near 1200 Hz times the speed.
  const double baseFrequencyHz = kBaseFrequencyHz * row.realism.speed;
  for (const UefChunk* chunk :
       TestSupport::ChunksWithId(run.uef, TestSupport::kUefBaseFrequencyChunk)) {
    EXPECT_NEAR(TestSupport::ChunkFloat(*chunk), baseFrequencyHz,
                baseFrequencyHz * kBaseFrequencyTolerance)
        << "chunk at offset " << chunk->offset << "\n"
        << summary;
  }
  // In front of each block, nearest last: the gap, the base frequency of the dummy byte's run
  // (first block of a file), the carrier tone, the block's own base frequency.
  for (std::size_t b = 0; b < tape.blocks.size(); ++b) {
    const BlockOnTape& block = tape.blocks[b];
    if (block.expected.damaged) continue;
    // A recording that starts high holds its leading silence at the level of the first half
    // wave, and the two make one pulse: the leader loses its first wave, and the low half that
    // ended it stands alone in front of the carrier tone as one security wave, a single pulse.
    const bool leaderLosesFirstWave = b == 0 && row.initialHigh;
    std::vector<UefChunk> front;
    if (block.gapBeforeSeconds) {
      front.push_back(Chunk(TestSupport::kUefGapChunk, {}));
      front.push_back(Chunk(TestSupport::kUefBaseFrequencyChunk, {}));
      if (leaderLosesFirstWave) {
        front.push_back(Chunk(TestSupport::kUefSecurityChunk, {0x01, 0x00, 0x00, 'P', 'W', 0x00}));
      }
    }
    if (block.leader) {
      const std::uint32_t waves = block.leader->second - (leaderLosesFirstWave ? 1 : 0);
      const bool isPlain = block.leader->first == TestSupport::kUefCarrierChunk;
      front.push_back(Chunk(block.leader->first, isPlain ? Little16(waves) : Little32(waves)));
    }
    front.push_back(Chunk(TestSupport::kUefBaseFrequencyChunk, {}));

    const std::size_t at = match.firstChunk[b];
    SCOPED_TRACE("block " + std::to_string(b) + " at chunk " + std::to_string(at) + "\n" + summary);
    ASSERT_GE(at, front.size());
    for (std::size_t k = 0; k < front.size(); ++k) {
      const UefChunk& got = chunks[at - front.size() + k];
      ASSERT_EQ(got.id, front[k].id) << "chunk " << k << " in front of the block";
      if (got.id == TestSupport::kUefGapChunk) {
        EXPECT_NEAR(TestSupport::ChunkFloat(got), *block.gapBeforeSeconds / row.realism.speed,
                    kGapToleranceSeconds);
      } else if (got.id != TestSupport::kUefBaseFrequencyChunk) {
        EXPECT_EQ(got.payload, front[k].payload) << "chunk " << k << " in front of the block";
      }
    }
  }

  EXPECT_TRUE(ContainsInOrder(chunks, tape.chunks)) << summary;
  const std::vector<std::string> lines = EndToEnd::Lines(run.log);
  EXPECT_TRUE(EndToEnd::HasLinesInOrder(lines, tape.logLines)) << run.log;
  if (tape.firstMisread) {
    const auto misread = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("MISREAD") != std::string::npos;
    });
    ASSERT_NE(misread, lines.end()) << run.log;
    EXPECT_EQ(*misread, *tape.firstMisread);
    EXPECT_GT(misread - std::find(lines.begin(), lines.end(), tape.logLines.back()), 0) << run.log;
  }
  // Standard output is a pipe here: the bell never goes into it, data errors or not.
  EXPECT_EQ(run.process.standardOutput.find(kBell), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, StandardDecoder,
    ::testing::Values(
        DecoderRow{
            "SeveralFilesManyBlocks", SeveralFiles, {}, false, CswCompression::Rle, kRateHz, {}},
        DecoderRow{"InitialLevelHighRle", TwoFiles, {}, true, CswCompression::Rle, kRateHz, {}},
        DecoderRow{"InitialLevelLowZRle", TwoFiles, {}, false, CswCompression::ZRle, kRateHz, {}},
        DecoderRow{"InitialLevelHighZRle", TwoFiles, {}, true, CswCompression::ZRle, kRateHz, {}},
        DecoderRow{
            "ThreePercentSlow", TwoFiles, Speed(0.97), false, CswCompression::ZRle, kRateHz, {}},
        DecoderRow{
            "ThreePercentFast", TwoFiles, Speed(1.03), true, CswCompression::Rle, kRateHz, {}},
        DecoderRow{"Jitter", TwoFiles, Jitter(0.02, 11), false, CswCompression::Rle, kRateHz, {}},
        DecoderRow{"SampleRate22050", TwoFiles, {}, false, CswCompression::Rle, 22050, {}},
        DecoderRow{"LongCarrier", LongCarrier, {}, false, CswCompression::ZRle, kRateHz, {}},
        DecoderRow{"SecurityWaves", SecurityWaves, {}, false, CswCompression::Rle, kRateHz, {}},
        DecoderRow{"DropoutInData",
                   DropoutInData,
                   {},
                   false,
                   CswCompression::Rle,
                   kRateHz,
                   {},
                   kDataFaultsStatus},
        DecoderRow{"DropoutInFileName",
                   DropoutInFileName,
                   {},
                   false,
                   CswCompression::ZRle,
                   kRateHz,
                   {},
                   kDataFaultsStatus},
        DecoderRow{
            "BlockSplitByExtraStopBit", SplitBlock, {}, true, CswCompression::Rle, kRateHz, {}},
        DecoderRow{
            "Baud300", Baud300, {}, false, CswCompression::Rle, kRateHz, {"-y", "1", "300"}}),
    TestSupport::RowName());

// A tape of three blocks, the middle one split by an extra stop bit before byte 100, with the
// sample at which each block (and the first piece) ends: there the byte that ends it begins.
struct TimedTape {
  TestSupport::Pulses pulses;
  std::vector<std::uint64_t> endSamples;
};

TimedTape ThreeBlocksOneSplit() {
  const std::vector<std::uint8_t> data = Content(200, 12);
  const std::span<const std::uint8_t> all(data);
  const std::vector<std::uint8_t> blocks[] = {BlockBytes("TIMED", 0, false, all.subspan(0, 80)),
                                              BlockBytes("TIMED", 1, false, all.subspan(80, 80)),
                                              BlockBytes("TIMED", 2, true, all.subspan(160))};
  const std::span<const std::uint8_t> split(blocks[1]);
  TimedTape timed;
  std::vector<std::size_t> halvesBefore;
  TestSupport::TapeWriter tape;
  tape.Gap(kLeadingSilenceSeconds)
      .DummyByte(kCyclesBeforeDummy, kCyclesAfterDummy)
      .Bytes(blocks[0]);
  halvesBefore.push_back(tape.Halves().size());
  tape.Carrier(kInterBlockCycles).Bytes(split.first(100));
  halvesBefore.push_back(tape.Halves().size());
  tape.ExtraStopBit().Bytes(split.subspan(100));
  halvesBefore.push_back(tape.Halves().size());
  tape.Carrier(kInterBlockCycles).Bytes(blocks[2]);
  halvesBefore.push_back(tape.Halves().size());
  tape.Carrier(kTrailerCycles).Gap(kGapAfterFileSeconds);
  timed.pulses = TestSupport::RenderPulses(tape.Halves(), kRateHz);
  const std::vector<std::uint64_t> boundaries = TestSupport::HalfBoundaries(tape.Halves(), kRateHz);
  for (const std::size_t halves : halvesBefore) timed.endSamples.push_back(boundaries[halves - 1]);
  return timed;
}

bool StartsWith(const std::string& line, std::string_view prefix) {
  return line.rfind(prefix, 0) == 0;
}

// With -r, each block (good or defective) is followed by one line giving where the byte that
// ended it starts: the number of pulses before it and its time in seconds.
TEST(StandardDecoderReport, OneLineAfterEveryBlockSaysWhereTheByteEndingItStarts) {
  const TimedTape tape = ThreeBlocksOneSplit();
  const EndToEnd::ConverterRun run = EndToEnd::RunConverter(
      Edition::kStandard, TestSupport::CswBytes(tape.pulses, CswCompression::Rle), "tape.csw",
      {"-r"});
  ASSERT_EQ(run.process.exitCode, 0) << run.process.standardError;

  std::vector<std::string> blockLines;
  for (const std::string& line : EndToEnd::Lines(run.log)) {
    if (StartsWith(line, "The following block size is ") || StartsWith(line, kReportPrefix)) {
      blockLines.push_back(line);
    }
  }
  ASSERT_EQ(blockLines.size(), 2 * tape.endSamples.size()) << run.log;
  for (std::size_t b = 0; b < tape.endSamples.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    EXPECT_TRUE(StartsWith(blockLines[2 * b], "The following block size is "));
    const std::string& report = blockLines[2 * b + 1];
    ASSERT_TRUE(StartsWith(report, kReportPrefix)) << report;
    std::istringstream fields(report.substr(kReportPrefix.size()));
    long long pulseNumber = -1;
    char comma = 0;
    double seconds = -1.0;
    std::string unit;
    fields >> pulseNumber >> comma >> seconds >> unit;
    EXPECT_EQ(comma, ',');
    EXPECT_EQ(unit, "seconds.");

    // The pulses before the byte are those that end where it starts or before.
    const std::uint64_t startSample = tape.endSamples[b];
    EXPECT_NEAR(seconds, static_cast<double>(startSample) / kRateHz, 0.5 / kRateHz);
    long long pulsesBefore = 0;
    for (std::uint64_t end = 0; const std::uint32_t length : tape.pulses.lengths) {
      end += length;
      if (end > startSample) break;
      ++pulsesBefore;
    }
    EXPECT_EQ(pulseNumber, pulsesBefore);
  }
}

// Lines that -v keeps: the block listing and size, the notes that are always written, and the
// warnings, which are in capital letters.
bool QuietRunKeeps(const std::string& line) {
  const auto isLower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
  const bool isWarning =
      std::count_if(line.begin(), line.end(),
                    [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }) > 1 &&
      std::none_of(line.begin(), line.end(), isLower);
  return isWarning || StartsWith(line, "Found : ") ||
         StartsWith(line, "The following block size is ") ||
         StartsWith(line, "Expected baud rate is ") ||
         StartsWith(line, "Block with occasional extra stop bits read.");
}

// The LOG after its header, without empty lines.
std::vector<std::string> Report(const std::string& log) {
  const std::vector<std::string> lines = EndToEnd::Lines(log);
  const auto date = std::find(lines.begin(), lines.end(), "Date (D/M/Y) and time:");
  std::vector<std::string> report;
  if (date == lines.end() || lines.end() - date < 2) return report;
  std::copy_if(date + 2, lines.end(), std::back_inserter(report),
               [](const std::string& line) { return !line.empty(); });
  return report;
}

// With -v the LOG keeps the warnings and the block lines and nothing else; the UEF file is the
// same.
TEST(StandardDecoderQuiet, KeepsOnlyWarningsAndBlockLines) {
  const TimedTape tape = ThreeBlocksOneSplit();
  const std::vector<std::uint8_t> recording =
      TestSupport::CswBytes(tape.pulses, CswCompression::Rle);
  const EndToEnd::ConverterRun verbose =
      EndToEnd::RunConverter(Edition::kStandard, recording, "tape.csw", {});
  const EndToEnd::ConverterRun quiet =
      EndToEnd::RunConverter(Edition::kStandard, recording, "tape.csw", {"-v"});
  ASSERT_EQ(quiet.process.exitCode, 0) << quiet.process.standardError;

  std::vector<std::string> kept;
  const std::vector<std::string> all = Report(verbose.log);
  std::copy_if(all.begin(), all.end(), std::back_inserter(kept), QuietRunKeeps);
  EXPECT_EQ(Report(quiet.log), kept) << quiet.log;
  // What the quiet run must still show, and what the verbose run shows beyond it.
  EXPECT_TRUE(EndToEnd::HasLinesInOrder(
      kept, {"BLOCK NUMBER 01 MISREAD.", "Found : TIMED      01\tChecksum ok"}));
  EXPECT_GT(all.size(), kept.size() + 10);

  ASSERT_EQ(quiet.uef.chunks.size(), verbose.uef.chunks.size());
  for (std::size_t i = 0; i < quiet.uef.chunks.size(); ++i) {
    EXPECT_EQ(quiet.uef.chunks[i].id, verbose.uef.chunks[i].id) << "chunk " << i;
    EXPECT_EQ(quiet.uef.chunks[i].payload, verbose.uef.chunks[i].payload) << "chunk " << i;
  }
}

// The UEF file is gzip-compressed unless -c asks for it plain; the content is the same.
TEST(StandardDecoderOutput, PlainWithOptionCGzipOtherwise) {
  const Tape tape = TwoFiles();
  const std::vector<std::uint8_t> recording =
      TestSupport::TapeCsw(tape.writer.Halves(), {.rateHz = kRateHz});
  const EndToEnd::ConverterRun plain =
      EndToEnd::RunConverter(Edition::kStandard, recording, "tape.csw", {"-c"});
  const EndToEnd::ConverterRun compressed =
      EndToEnd::RunConverter(Edition::kStandard, recording, "tape.csw", {});

  // "UEF File!", its zero byte, then version 0.10 (minor version first).
  const std::vector<std::uint8_t> header = {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, 10, 0};
  ASSERT_GE(plain.uefBytes.size(), header.size());
  EXPECT_TRUE(std::equal(header.begin(), header.end(), plain.uefBytes.begin()));
  ASSERT_GE(compressed.uefBytes.size(), 2U);
  EXPECT_EQ(compressed.uefBytes[0], 0x1F);
  EXPECT_EQ(compressed.uefBytes[1], 0x8B);
  EXPECT_EQ(TestSupport::ZlibInflate(compressed.uefBytes), plain.uefBytes);
  std::vector<EndToEnd::ExpectedBlock> expected;
  for (const BlockOnTape& block : tape.blocks) expected.push_back(block.expected);
  EXPECT_EQ(EndToEnd::MatchBlocks(plain.uef, expected).failure, "");
}

}  // namespace
