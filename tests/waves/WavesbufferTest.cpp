// The waves buffer: the 88-wave look-ahead, its end at the end of the input, the re-pairing of
// pulses by a phase shift, and the advance between sequences where scheduled phase changes and
// calibrations take effect.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/found/Foundsequences.h"
#include "engine/waves/Baudrateandphasechanges.h"
#include "engine/waves/Pulsefetching.h"
#include "engine/waves/Wavefetching.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"
#include "tests/waves/WavesTestSupport.h"

namespace {

using Input_ns::PulsesInputLayer;
using WavesInput_ns::gBaudRateChanges;
using WavesInput_ns::gPhaseChanges;
using WavesInput_ns::gWavesBuffer;
using WavesInput_ns::Wave;
using WavesTestSupport::Repeated;

/// Pulses that are all different within any stretch of 40, so that a re-pairing shows.
std::vector<std::uint32_t> NumberedPulses(std::size_t count) {
  std::vector<std::uint32_t> pulses;
  for (std::size_t k = 0; k < count; ++k) {
    pulses.push_back(static_cast<std::uint32_t>(100 + k % 40));
  }
  return pulses;
}

void ExpectWave(const Wave& wave, std::uint32_t first, std::uint32_t second) {
  EXPECT_EQ(wave.firstHalf, first);
  EXPECT_EQ(wave.secondHalf, second);
}

bool HoldsZeroLengthWave() {
  for (std::int16_t i = 0; i < gWavesBuffer->Size(); ++i) {
    if (gWavesBuffer->At(static_cast<std::int8_t>(i)).Length() == 0) return true;
  }
  return false;
}

class WavesBuffer : public WavesTestSupport::WavesTest {};

TEST_F(WavesBuffer, ShortInputIsPaddedAndThenShrinks) {
  UsePulses(Repeated(10, 18, 18));
  gWavesBuffer->Fill();
  EXPECT_EQ(gWavesBuffer->Size(), 88);
  EXPECT_EQ(gWavesBuffer->At(9).Length(), 36u);
  EXPECT_EQ(gWavesBuffer->At(10).Length(), 0u);
  EXPECT_EQ(gWavesBuffer->Back().Length(), 0u);

  gWavesBuffer->Advance();
  EXPECT_EQ(gWavesBuffer->Size(), 87);
}

// Near the end of the input fewer waves are held than a 300-baud bit looks at; the positions
// past them must read as no wave, not as waves that left the buffer long ago.
TEST_F(WavesBuffer, PositionsPastTheHeldWavesReadAsNoWave) {
  UsePulses(Repeated(300, 18, 18));  // more waves than the ring holds, so old slots are full
  gWavesBuffer->Fill();
  while (gWavesBuffer->Size() > 2) gWavesBuffer->Advance();
  EXPECT_EQ(gWavesBuffer->At(1).Length(), 36u);
  for (std::int8_t i = 2; i < 8; ++i) EXPECT_EQ(gWavesBuffer->At(i).Length(), 0u) << "wave " << +i;
}

TEST_F(WavesBuffer, EveryWaveComesOutOnceInOrderUntilEmpty) {
  UsePulses(NumberedPulses(200));
  gWavesBuffer->Fill();
  std::vector<std::uint32_t> firstHalves;
  std::vector<std::int16_t> sizes;
  while (!gWavesBuffer->Empty()) {
    firstHalves.push_back(gWavesBuffer->Front().firstHalf);
    sizes.push_back(gWavesBuffer->Size());
    gWavesBuffer->Advance();
  }
  ASSERT_EQ(firstHalves.size(), 100u);
  for (std::size_t i = 0; i < firstHalves.size(); ++i) {
    EXPECT_EQ(firstHalves[i], 100 + (2 * i) % 40) << "wave " << i;
  }
  EXPECT_EQ(sizes[12], 88) << "look-ahead kept while input remains";
  EXPECT_EQ(sizes[13], 87);
  EXPECT_EQ(sizes.back(), 1);
}

TEST_F(WavesBuffer, OddLastPulseIsAHalfWave) {
  UsePulses({11, 12, 13, 14, 15});
  gWavesBuffer->Fill();
  ExpectWave(gWavesBuffer->At(0), 11, 12);
  ExpectWave(gWavesBuffer->At(1), 13, 14);
  ExpectWave(gWavesBuffer->At(2), 15, 0);
  ExpectWave(gWavesBuffer->At(3), 0, 0);
  EXPECT_EQ(gWavesBuffer->Size(), 88);
}

TEST_F(WavesBuffer, ShiftPhaseRepairsEveryPulseAndKeepsTheExtraWave) {
  // (10, 20), (30, 40), 86 more waves, then the pulse 50 and the waves after it.
  std::vector<std::uint32_t> pulses{10, 20, 30, 40};
  WavesTestSupport::Append(pulses, Repeated(85, 18, 18));
  WavesTestSupport::Append(pulses, {17, 19, 50, 60, 70, 80, 90});
  UsePulses(pulses);
  gWavesBuffer->Fill();

  gWavesBuffer->ShiftPhase();

  EXPECT_EQ(gWavesBuffer->Size(), 89);
  ExpectWave(gWavesBuffer->At(0), 0, 10);
  ExpectWave(gWavesBuffer->At(1), 20, 30);
  ExpectWave(gWavesBuffer->At(2), 40, 18);
  ExpectWave(gWavesBuffer->Back(), 19, 50);

  gWavesBuffer->Advance();
  EXPECT_EQ(gWavesBuffer->Size(), 89) << "the wave a shift adds is not trimmed";
  ExpectWave(gWavesBuffer->Back(), 60, 70);
}

TEST_F(WavesBuffer, LengthsOfTheFirstWaves) {
  UsePulses({18, 18, 9, 9, 18, 19});
  gWavesBuffer->Fill();
  EXPECT_EQ(gWavesBuffer->LengthOfFirst(0), 0u);
  EXPECT_EQ(gWavesBuffer->LengthOfFirst(1), 36u);
  EXPECT_EQ(gWavesBuffer->LengthOfFirst(3), 91u);
  EXPECT_EQ(gWavesBuffer->TotalLength(), 91u);
}

TEST_F(WavesBuffer, ConsumeKeepsTheLookAhead) {
  UsePulses(NumberedPulses(200));
  gWavesBuffer->Fill();
  FoundSequences_ns::gCurrentByte->SetByteLength(5, 10.0f);
  gWavesBuffer->ConsumeCurrentByte();
  EXPECT_EQ(gWavesBuffer->Size(), 88);
  EXPECT_EQ(gWavesBuffer->Front().firstHalf, 110u);  // wave 5 starts with pulse 10
  EXPECT_EQ(gWavesBuffer->Back().firstHalf, 124u);   // wave 92 starts with pulse 184
}

// The advance between sequences, with the phase schedule set up as at the start of a run: the
// initial entry at sample 0, then a change at sample 100, due once the buffer is filled.
class AdvanceBetweenSequences : public WavesTestSupport::WavesTest {
 protected:
  void StartRun(std::int16_t initialDegrees, std::int16_t laterDegrees,
                PulsesInputLayer::InitialLevel level = PulsesInputLayer::InitialLevel::High) {
    UsePulses(NumberedPulses(400), 44100, level);
    OpenUefInMemory();
    OpenReports();
    gPhaseChanges->Add(0, initialDegrees);
    gPhaseChanges->Add(100, laterDegrees);
    gBaudRateChanges->Add(1, 1100);
    gWavesBuffer->Fill();
    gPhaseChanges->ApplyInitialAndWrite();
    ASSERT_TRUE(gPhaseChanges->ChangeDue());
  }

  std::vector<std::uint16_t> PhaseChunks() const {
    std::vector<std::uint16_t> degrees;
    for (const auto& chunk : Chunks()) {
      if (chunk.id == TestSupport::kUefPhaseChunk)
        degrees.push_back(TestSupport::ChunkUInt16(chunk));
    }
    return degrees;
  }
};

TEST_F(AdvanceBetweenSequences, WhileDataIsMeasuredNothingTakesEffect) {
  StartRun(0, 180);
  gWavesBuffer->AdvanceBetweenSequences(false);
  EXPECT_EQ(PhaseChunks(), std::vector<std::uint16_t>{0});
  EXPECT_EQ(gWavesBuffer->Size(), 88);
  ExpectWave(gWavesBuffer->Front(), 102, 103);
  EXPECT_TRUE(gPhaseChanges->ChangeDue());
  EXPECT_TRUE(gBaudRateChanges->PendingForCurrentFile());
  EXPECT_EQ(Reports(), "Phase shift changed to +0.\n");
}

TEST_F(AdvanceBetweenSequences, DueChangeShiftsThePhaseAndCalibrationApplies) {
  StartRun(0, 180);
  gWavesBuffer->AdvanceBetweenSequences(true);
  EXPECT_EQ(PhaseChunks(), (std::vector<std::uint16_t>{0, 180}));
  EXPECT_EQ(gWavesBuffer->Size(), 88);
  // Wave 0 went; the rest re-paired, ending on the first pulse not yet read (pulse 176).
  ExpectWave(gWavesBuffer->Front(), 0, 102);
  ExpectWave(gWavesBuffer->Second(), 103, 104);
  ExpectWave(gWavesBuffer->Back(), 115, 116);
  EXPECT_FALSE(gPhaseChanges->ChangeDue());
  EXPECT_EQ(Reports(),
            "Phase shift changed to +0.\nPhase shift changed to +180.\n"
            "Expected baud rate is 1100.\n");
}

struct SameDegreesRow {
  const char* name;
  PulsesInputLayer::InitialLevel level;
  std::int16_t degrees;
  std::int16_t size;
};

class SameDegrees : public AdvanceBetweenSequences,
                    public ::testing::WithParamInterface<SameDegreesRow> {};

// A change to the phase already in force removes the front wave; the buffer fetches the next
// wave in its place instead of shrinking, so no padding wave ever gets into live data.
TEST_P(SameDegrees, ChangeToThePhaseInForceKeepsTheLookAhead) {
  const SameDegreesRow& row = GetParam();
  StartRun(row.degrees, row.degrees, row.level);
  ASSERT_EQ(gWavesBuffer->Size(), row.size);
  const Wave second = gWavesBuffer->Second();
  const std::size_t chunksBefore = Chunks().size();

  gWavesBuffer->AdvanceBetweenSequences(true);

  EXPECT_EQ(Chunks().size(), chunksBefore);
  EXPECT_FALSE(gPhaseChanges->ChangeDue());
  EXPECT_EQ(gWavesBuffer->Size(), row.size);
  ExpectWave(gWavesBuffer->Front(), second.firstHalf, second.secondHalf);
  for (int i = 0; i < 20; ++i) {
    gWavesBuffer->Consume(3);
    gWavesBuffer->PadToLookAhead();
    EXPECT_EQ(gWavesBuffer->Size(), row.size);
  }
  EXPECT_FALSE(HoldsZeroLengthWave());
}

INSTANTIATE_TEST_SUITE_P(
    IssueOfTheShrinkingLookAhead, SameDegrees,
    ::testing::Values(
        SameDegreesRow{"PhaseZeroFromLevelHigh", PulsesInputLayer::InitialLevel::High, 0, 88},
        SameDegreesRow{"PhaseZeroFromLevelLow", PulsesInputLayer::InitialLevel::Low, 0, 89},
        SameDegreesRow{"Phase180FromLevelHigh", PulsesInputLayer::InitialLevel::High, 180, 89}),
    [](const auto& named) { return std::string(named.param.name); });

class PellinoAdvanceBetweenSequences : public WavesTestSupport::PellinoWavesTest {};

TEST_F(PellinoAdvanceBetweenSequences, NoPhaseScheduleButCalibrationApplies) {
  UsePulses(NumberedPulses(400));
  WavesInput_ns::gWaveFetching->SelectPulsePairs();
  WavesInput_ns::gPulseFetching->SelectSourcePulses();
  OpenReports();
  gPhaseChanges->Add(0, 0);
  gPhaseChanges->Add(100, 180);
  gBaudRateChanges->Add(1, 1100);
  gWavesBuffer->Fill();
  gPhaseChanges->ApplyInitial();
  ASSERT_TRUE(gPhaseChanges->ChangeDue());

  gWavesBuffer->AdvanceBetweenSequences(true);

  ExpectWave(gWavesBuffer->Front(), 102, 103);
  EXPECT_EQ(gWavesBuffer->Size(), 88);
  EXPECT_TRUE(gPhaseChanges->ChangeDue());
  EXPECT_EQ(Reports(), "Expected baud rate is 1100.\n");
}

}  // namespace
