// Data block fetching: gaps, carrier tones and blocks walked by the state machine.
#include "engine/sequences/Datablockfetching.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/datablocks/Datafound.h"
#include "engine/found/Foundsequences.h"
#include "engine/sequences/Wavesequenceprocessing.h"
#include "tests/sequences/SequencesFixture.h"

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

}  // namespace
