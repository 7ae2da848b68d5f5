// What follows a block: trailing security waves, a new carrier tone, and the first bit after
// the block as the driver examines it.
#include "engine/sequences/Trailingwavesprocessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/found/Foundsequences.h"
#include "engine/sequences/Wavesequenceprocessing.h"
#include "engine/sequences/Wavesfollowingdataprocessor.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"
#include "tests/sequences/SequencesFixture.h"

namespace {

using SequencesTesting::SequencesTest;
using SequencesTesting::Times;
using WaveSequenceProcessing_ns::TrailingEnd;
using WaveSequenceProcessing_ns::TrailingWavesProcessor;
using Bytes = std::vector<std::uint8_t>;

TEST_F(SequencesTest, SevenShortWavesAfterABlockBeginACarrierTone) {
  Load(Times(7, "S") + Times(200, "U"));
  WavesInput_ns::gWaveIdentifying->Identify();

  EXPECT_EQ(TrailingWavesProcessor::ProcessTrailing(), TrailingEnd::kCarrierBegins);
  EXPECT_EQ(FoundSequences_ns::gCarrierToneData->CarrierLength(), 7);
}

TEST_F(SequencesTest, OddWaveEndsTheSecurityRunWithItsFirstHalf) {
  Load("L L s" + Times(200, "U"));
  WavesInput_ns::gWaveIdentifying->Identify();

  EXPECT_EQ(TrailingWavesProcessor::ProcessTrailing(), TrailingEnd::kGapBegins);

  // Three waves L, L, S (bits 1, 1, 0), starting with a whole wave, ending with a pulse.
  EXPECT_EQ(Payloads(TestSupport::kUefSecurityChunk),
            (std::vector<Bytes>{{0x03, 0x00, 0x00, 'W', 'P', 0x03}}));
  // The gap that follows begins with the odd wave's second half.
  EXPECT_EQ(FoundSequences_ns::gGap->GapLength(), 60U);
  EXPECT_TRUE(FoundSequences_ns::IsEmpty(FoundSequences_ns::CurrentDuration()));
}

struct FollowingRow {
  const char* name;
  std::string tokens;
  /// Waves removed from the front before the examination.
  int wavesDropped;
  bool followedByCarrier;
  bool followedByZero;
  int carrierLength;
};

void PrintTo(const FollowingRow& row, std::ostream* out) {
  *out << row.name;
}

const FollowingRow kFollowing[] = {
    {"TwoShortWavesStartTheCarrierTone", "S S" + Times(200, "U"), 0, true, false, 2},
    {"LongWaveIsAStartBit", "L" + Times(200, "U"), 0, false, true, 0},
    {"OddWaveIsNeither", Times(201, "U"), 0, false, false, 0},
    // A lone long wave would read as a start bit, but one wave is too few to examine.
    {"OneWaveLeftIsNotExamined", Times(87, "U") + "L", 87, false, false, 0},
};

class FollowingData : public SequencesTest, public ::testing::WithParamInterface<FollowingRow> {};

TEST_P(FollowingData, ExaminesTheFirstBitAfterTheBlock) {
  const FollowingRow& row = GetParam();
  Load(row.tokens);
  for (int i = 0; i < row.wavesDropped; ++i) {
    WavesInput_ns::gWavesBuffer->PopFront();
  }
  auto* following = WaveSequenceProcessing_ns::gWavesFollowingDataProcessor;

  following->Examine();

  EXPECT_EQ(following->FollowedByCarrier(), row.followedByCarrier);
  EXPECT_EQ(following->FollowedByZero(), row.followedByZero);
  EXPECT_EQ(FoundSequences_ns::gCarrierToneData->CarrierLength(), row.carrierLength);
  following->Reset();
  EXPECT_FALSE(following->FollowedByCarrier());
  EXPECT_FALSE(following->FollowedByZero());
}

INSTANTIATE_TEST_SUITE_P(Bits, FollowingData, ::testing::ValuesIn(kFollowing),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

TEST_F(SequencesTest, CarrierToneAfterABlockStartsWithTheTwoWavesOfItsFirstBit) {
  Load("S S L" + Times(200, "U"));

  WaveSequenceProcessing_ns::gWavesFollowingDataProcessor->Examine();

  // Two short waves of 18 samples: 4 quarter cycles; the long wave is at the front now.
  EXPECT_EQ(FoundSequences_ns::CurrentDuration().quarterCycles, 4);
  EXPECT_EQ(FoundSequences_ns::CurrentDuration().samples, 36);
  EXPECT_EQ(WavesInput_ns::gWavesBuffer->Front().Length(), 37U);
}

}  // namespace
