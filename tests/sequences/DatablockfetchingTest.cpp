// Data block fetching: gaps, carrier tones and blocks walked by the state machine.
#include "engine/sequences/Datablockfetching.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datafound.h"
#include "engine/found/Foundsequences.h"
#include "engine/sequences/Wavesequenceprocessing.h"
#include "tests/sequences/SequencesFixture.h"

namespace WaveSequenceProcessing_ns {

// The steps by name in a failure message.
void PrintTo(FetchStep step, std::ostream* out) {
  static constexpr const char* kNames[] = {
      "PassStart", "Trailing",  "Decide",     "Gap",     "SecurityBeforeCarrier",
      "Carrier",   "FirstByte", "BlockBytes", "PassEnd", "Done"};
  *out << kNames[static_cast<int>(step)];
}

}  // namespace WaveSequenceProcessing_ns

namespace {

using SequencesTesting::ExpectValuesNear;
using SequencesTesting::Frame8N1;
using SequencesTesting::kRateHz;
using SequencesTesting::PellinoSequencesTest;
using SequencesTesting::SequencesTest;
using SequencesTesting::Times;
using Bytes = std::vector<std::uint8_t>;
using Ids = std::vector<std::uint16_t>;

constexpr std::uint16_t kGap = TestSupport::kUefGapChunk;
constexpr std::uint16_t kBaseFrequency = TestSupport::kUefBaseFrequencyChunk;
constexpr std::uint16_t kCarrier = TestSupport::kUefCarrierChunk;

// Samples of the fixture's waves: U 120, S 18, L 37.
constexpr double kUSamples = 120.0;
constexpr double kSSamples = 18.0;
// A run of short waves of 18 samples at 44100 samples/s has the base frequency 44100 / 36.
constexpr float kShortRunHz = 1225.0F;

Bytes DataQueue() {
  const auto& queue = DataBlockProcessing_ns::DataQueue();
  return Bytes(queue.begin(), queue.end());
}

void FetchBlock() {
  WaveSequenceProcessing_ns::gDataBlockFetching->FetchBlock();
}

TEST_F(SequencesTest, SixShortWavesInAGapStartNoCarrierTone) {
  Load(Times(10, "U") + Times(6, "S") + Times(201, "U"));

  FetchBlock();

  // The six short waves stay part of the one gap; no security waves are left over.
  EXPECT_EQ(ChunkIds(), Ids{kGap});
  ExpectValuesNear(FloatValues(kGap), {(211 * kUSamples + 6 * kSSamples) / kRateHz});
  EXPECT_TRUE(DataQueue().empty());
}

TEST_F(SequencesTest, SevenShortWavesStartACarrierToneFollowedToItsEnd) {
  Load(Times(10, "U") + Times(100, "S") + Times(300, "U"));

  FetchBlock();

  EXPECT_EQ(ChunkIds(), (Ids{kGap, kBaseFrequency, kCarrier, kGap}));
  ExpectValuesNear(FloatValues(kGap), {10 * kUSamples / kRateHz, 300 * kUSamples / kRateHz});
  EXPECT_EQ(UInt16Values(kCarrier), std::vector<std::uint16_t>{100});
  EXPECT_EQ(FloatValues(kBaseFrequency), std::vector<float>{kShortRunHz});
  EXPECT_TRUE(DataQueue().empty());
}

TEST_F(SequencesTest, BlockWithoutCarrierToneIsOnlyReadWhenNoneIsRequired) {
  const std::string tape =
      Times(10, "U") + Frame8N1(0x2A) + Frame8N1(0x41) + Frame8N1(0x42) + Times(300, "U");
  Load(tape);
  WaveSequenceProcessing_ns::gDataBlockFetching->ReadBytesAtOnce();

  FetchBlock();

  EXPECT_EQ(DataQueue(), (Bytes{0x2A, 0x41, 0x42}));
  EXPECT_EQ(ChunkIds(), (Ids{kGap, kBaseFrequency}));
}

TEST_F(SequencesTest, BlockWithoutCarrierToneIsNotReadByDefault) {
  Load(Times(10, "U") + Frame8N1(0x2A) + Frame8N1(0x41) + Frame8N1(0x42) + Times(300, "U"));

  FetchBlock();

  EXPECT_TRUE(DataQueue().empty());
  EXPECT_TRUE(UInt16Values(kCarrier).empty());
}

TEST_F(SequencesTest, BlockOf256BytesEndsOnItsFirstUnreadableByte) {
  std::string tape = Times(100, "U") + Times(100, "S");
  Bytes block;
  for (int value = 0; value < 256; ++value) {
    block.push_back(static_cast<std::uint8_t>(value));
    tape += Frame8N1(static_cast<std::uint8_t>(value));
  }
  const std::string stopBitZero = "0 10101010 0 ";
  tape += stopBitZero + Frame8N1(0x55) + Times(300, "U");
  Load(tape);

  FetchBlock();

  EXPECT_EQ(DataQueue(), block);
  EXPECT_TRUE(FoundSequences_ns::gCurrentByte->Unreadable());
  EXPECT_NE(Log().find("The following block size is 256\n"), std::string::npos) << Log();
  // The carrier tone that ran into the block is written once its bytes are read.
  EXPECT_EQ(ChunkIds(), (Ids{kGap, kBaseFrequency, kCarrier, kBaseFrequency}));
  EXPECT_EQ(UInt16Values(kCarrier), std::vector<std::uint16_t>{100});
}

TEST_F(SequencesTest, InputEndingInsideACarrierToneWritesItAndReturnsNoBlock) {
  Load(Times(100, "U") + Times(100, "S"));

  FetchBlock();

  EXPECT_TRUE(DataQueue().empty());
  EXPECT_EQ(ChunkIds(), (Ids{kGap, kBaseFrequency, kCarrier}));
  EXPECT_EQ(UInt16Values(kCarrier), std::vector<std::uint16_t>{100});
  EXPECT_EQ(FloatValues(kBaseFrequency), std::vector<float>{kShortRunHz});
}

TEST_F(SequencesTest, BlockEndUpdatesThePositionOfTheUnreadableByte) {
  // The block's bytes end on the first wave of the lead-out, which starts after the lead-in,
  // the carrier tone and the bytes 0x2A, 0x05, 0x05.
  Load(Times(100, "U") + Times(100, "S") + Frame8N1(0x2A) + Frame8N1(0x05) + Frame8N1(0x05) +
       Times(300, "U"));

  FetchBlock();

  const auto* position = WaveSequenceProcessing_ns::gSamplesInputPosition;
  // 0x2A framed: six 0 bits (one long wave each) and four 1 bits (two short waves each);
  // 0x05 framed: seven 0 bits and three 1 bits.
  const int wavesBefore = 100 + 100 + (6 + 8) + 2 * (7 + 6);
  EXPECT_EQ(position->PulseNumber(), 2 * wavesBefore);
  const double samplesBefore =
      100 * kUSamples + 100 * kSSamples + (6 * 37 + 8 * 18) + 2 * (7 * 37 + 6 * 18);
  EXPECT_NEAR(position->Time(), samplesBefore / kRateHz, 1e-9);
}

TEST_F(PellinoSequencesTest, BlockEndLeavesThePositionAlone) {
  Load(Times(100, "U") + Times(100, "S") + Frame8N1(0x2A) + Frame8N1(0x05) + Times(300, "U"));

  FetchBlock();

  EXPECT_EQ(DataQueue(), (Bytes{0x2A, 0x05}));
  EXPECT_EQ(WaveSequenceProcessing_ns::gSamplesInputPosition->PulseNumber(), 0);
  EXPECT_EQ(WaveSequenceProcessing_ns::gSamplesInputPosition->Time(), 0.0);
}

// ---------------------------------------------------------------------------------------------
// The steps of a fetch, for tapes that lead through each transition of the state machine

using WaveSequenceProcessing_ns::FetchStep;
using Steps = std::vector<FetchStep>;

constexpr FetchStep kPassStart = FetchStep::kPassStart;
constexpr FetchStep kTrailing = FetchStep::kTrailing;
constexpr FetchStep kDecide = FetchStep::kDecide;
constexpr FetchStep kGapStep = FetchStep::kGap;
constexpr FetchStep kSecurity = FetchStep::kSecurityBeforeCarrier;
constexpr FetchStep kCarrierStep = FetchStep::kCarrier;
constexpr FetchStep kFirstByte = FetchStep::kFirstByte;
constexpr FetchStep kBlockBytes = FetchStep::kBlockBytes;
constexpr FetchStep kPassEnd = FetchStep::kPassEnd;

// The bytes of a short block, framed 8N1.
const std::string kBlockFrames = Frame8N1(0x2A) + Frame8N1(0x41) + Frame8N1(0x42);

struct StepsRow {
  const char* name;
  std::string tape;
  bool readBytesAtOnce;
  /// The steps of each fetch in turn; the driver finishes the block between two fetches.
  std::vector<Steps> fetches;
  /// The first fetch reads 8N2 frames; then, as the driver does when the format changes with
  /// no carrier tone between two blocks, 8N1 comes into force and the next bytes follow at once.
  bool formatChangesWithoutCarrier = false;
};

void PrintTo(const StepsRow& row, std::ostream* out) {
  *out << row.name;
}

const StepsRow kStepsRows[] = {
    {"GapRunsToTheEndOfTheInput",
     Times(10, "U") + Times(6, "S") + Times(201, "U"),
     false,
     {{kPassStart, kDecide, kGapStep}}},
    {"GapToCarrierToGap",
     Times(10, "U") + Times(100, "S") + Times(300, "U"),
     false,
     {{kPassStart, kDecide, kGapStep, kSecurity, kCarrierStep, kGapStep}}},
    {"CarrierRunsToTheEndOfTheInput",
     Times(100, "U") + Times(100, "S"),
     false,
     {{kPassStart, kDecide, kGapStep, kSecurity, kCarrierStep}}},
    {"CarrierToFirstByteToBlockBytes",
     Times(100, "U") + Times(100, "S") + kBlockFrames + Times(300, "U"),
     false,
     {{kPassStart, kDecide, kGapStep, kSecurity, kCarrierStep, kFirstByte, kBlockBytes, kPassEnd}}},
    {"SecurityToBlockBytesWhenNoCarrierIsRequired",
     Times(10, "U") + kBlockFrames + Times(300, "U"),
     true,
     {{kPassStart, kDecide, kGapStep, kSecurity, kBlockBytes, kPassEnd}}},
    {"DummyByteEndsAPassAndTheNextFollowsTheCarrierOn",
     Times(100, "U") + Times(100, "S") + Frame8N1(0xAA) + Times(50, "S") + kBlockFrames +
         Times(300, "U"),
     false,
     {{kPassStart, kDecide, kGapStep, kSecurity, kCarrierStep, kFirstByte, kBlockBytes, kPassEnd,
       kPassStart, kCarrierStep, kFirstByte, kBlockBytes, kPassEnd}}},
    {"CarrierEndingAtItsDummyByteGoesOnToTrailing",
     Times(100, "U") + Times(100, "S") + Frame8N1(0xAA) + Times(300, "U"),
     false,
     {{kPassStart, kDecide, kGapStep, kSecurity, kCarrierStep, kFirstByte, kBlockBytes, kPassEnd,
       kPassStart, kTrailing, kGapStep}}},
    {"UnreadableFirstByteGoesOnToTrailing",
     Times(100, "U") + Times(100, "S") + "L" + Times(300, "U"),
     false,
     {{kPassStart, kDecide, kGapStep, kSecurity, kCarrierStep, kFirstByte, kTrailing, kGapStep}}},
    {"OddWaveAfterABlockIsDecidedToBeTrailing",
     Times(100, "U") + Times(100, "S") + kBlockFrames + Times(300, "U"),
     false,
     {{kPassStart, kDecide, kGapStep, kSecurity, kCarrierStep, kFirstByte, kBlockBytes, kPassEnd},
      {kPassStart, kDecide, kTrailing, kGapStep}}},
    {"CarrierRightAfterABlockIsDecidedToBeCarrier",
     Times(100, "U") + Times(100, "S") + kBlockFrames + Times(100, "S") + kBlockFrames +
         Times(300, "U"),
     false,
     {{kPassStart, kDecide, kGapStep, kSecurity, kCarrierStep, kFirstByte, kBlockBytes, kPassEnd},
      {kPassStart, kDecide, kCarrierStep, kFirstByte, kBlockBytes, kPassEnd}}},
    {"StartBitAfterABlockIsDecidedToBeAFirstByte",
     Times(100, "U") + Times(100, "S") + kBlockFrames + "L" + Times(300, "U"),
     false,
     {{kPassStart, kDecide, kGapStep, kSecurity, kCarrierStep, kFirstByte, kBlockBytes, kPassEnd},
      {kPassStart, kDecide, kFirstByte, kTrailing, kGapStep}}},
    // The half bit "S" before "L" spoils the first byte; its waves are trailing waves, and seven
    // short waves after them are a carrier tone of their own.
    {"TrailingWavesRunIntoACarrierTone",
     Times(100, "U") + Times(100, "S") + "L S L" + Times(100, "S") + kBlockFrames + Times(300, "U"),
     false,
     {{kPassStart, kDecide, kGapStep, kSecurity, kCarrierStep, kFirstByte, kTrailing, kSecurity,
       kCarrierStep, kFirstByte, kBlockBytes, kPassEnd}}},
    // The third frame, 8N1, has no second stop bit: the 8N2 block ends before it, and the next
    // fetch starts from its start bit.
    {"BytesFollowingAtOnceStartFromTheFirstByte",
     Times(100, "U") + Times(100, "S") + Frame8N1(0x2A) + "1" + Frame8N1(0x41) + "1" +
         Frame8N1(0x42) + Frame8N1(0x43) + Times(300, "U"),
     false,
     {{kPassStart, kDecide, kGapStep, kSecurity, kCarrierStep, kFirstByte, kBlockBytes, kPassEnd},
      {kPassStart, kFirstByte, kBlockBytes, kPassEnd}},
     true},
};

class FetchSteps : public SequencesTest, public ::testing::WithParamInterface<StepsRow> {};

TEST_P(FetchSteps, FollowTheTapeThroughItsTransitions) {
  const StepsRow& row = GetParam();
  Load(row.tape);
  auto* fetching = WaveSequenceProcessing_ns::gDataBlockFetching;
  if (row.readBytesAtOnce) fetching->ReadBytesAtOnce();
  if (row.formatChangesWithoutCarrier) UseFormat(8, 'N', 2);
  Steps steps;
  fetching->RecordSteps(&steps);
  for (std::size_t fetch = 0; fetch < row.fetches.size(); ++fetch) {
    steps.clear();
    FetchBlock();
    EXPECT_EQ(steps, row.fetches[fetch]) << "fetch " << fetch + 1;
    // As the driver does once a block has been handled.
    DataBlockProcessing_ns::CurrentHandler().ClearData();
    fetching->BlockFinished();
    if (row.formatChangesWithoutCarrier && fetch == 0) {
      UseFormat(8, 'N', 1);
      InputSourceProcessing_ns::gBlockForm->SetDataFollows(true);
    }
  }
  fetching->RecordSteps(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Tapes, FetchSteps, ::testing::ValuesIn(kStepsRows),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

// Whether a fetched block began at once after a gap: only where no carrier tone was required
// and none came first, and for that fetch alone.
struct StartRow {
  const char* name;
  std::string tape;
  /// Per fetch: whether it began its block without a carrier tone.
  std::vector<bool> withoutCarrier;
};

void PrintTo(const StartRow& row, std::ostream* out) {
  *out << row.name;
}

class BlockStart : public SequencesTest, public ::testing::WithParamInterface<StartRow> {};

TEST_P(BlockStart, IsToldWithoutACarrierToneOnlyWhereNoneCameFirst) {
  Load(GetParam().tape);
  auto* fetching = WaveSequenceProcessing_ns::gDataBlockFetching;
  fetching->ReadBytesAtOnce();
  for (std::size_t fetch = 0; fetch < GetParam().withoutCarrier.size(); ++fetch) {
    FetchBlock();
    EXPECT_EQ(DataQueue(), (Bytes{0x2A, 0x41, 0x42})) << "fetch " << fetch + 1;
    EXPECT_EQ(fetching->StartedWithoutCarrier(), GetParam().withoutCarrier[fetch])
        << "fetch " << fetch + 1;
    // As the driver does once a block has been handled: the next needs its carrier tone.
    DataBlockProcessing_ns::CurrentHandler().ClearData();
    fetching->BlockFinished();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, BlockStart,
    ::testing::Values(
        StartRow{"RightAfterAGap", Times(10, "U") + kBlockFrames + Times(300, "U"), {true}},
        StartRow{"AfterACarrierTone",
                 Times(10, "U") + Times(100, "S") + kBlockFrames + Times(300, "U"),
                 {false}},
        StartRow{"NextFetchAfterACarrierTone",
                 Times(10, "U") + kBlockFrames + Times(300, "U") + Times(100, "S") + kBlockFrames +
                     Times(300, "U"),
                 {true, false}}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

}  // namespace
