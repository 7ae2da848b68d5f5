// Wave sequences: the walk through a gap, odd waves inside it, and the position of the front
// wave in the recording.
#include "engine/sequences/Wavesequenceprocessing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/found/Foundsequences.h"
#include "engine/input/Soundinterface.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"
#include "tests/sequences/SequencesFixture.h"
#include "tests/support/ScopedGlobal.h"

namespace {

using SequencesTesting::kRateHz;
using SequencesTesting::SequencesTest;
using SequencesTesting::Times;
using Bytes = std::vector<std::uint8_t>;

struct GapEndRow {
  const char* name;
  bool takeLongWave;
  /// Length of the front wave after the walk: the long wave (37) or the odd wave after it.
  std::uint64_t frontSamples;
  std::int32_t securityWaves;
};

void PrintTo(const GapEndRow& row, std::ostream* out) {
  *out << row.name;
}

const GapEndRow kGapEnds[] = {
    {"LongWaveStaysForTheByte", false, 37, 0},
    {"LongWaveIsTaken", true, 120, 1},
};

class GapEndingOnALongWave : public SequencesTest,
                             public ::testing::WithParamInterface<GapEndRow> {};

TEST_P(GapEndingOnALongWave, CountsTheLongWaveInTheGapAndClearsTheCarrier) {
  const GapEndRow& row = GetParam();
  Load("U U L" + Times(200, "U"));
  FoundSequences_ns::gCarrierToneData->SetCarrierLength(5);

  WaveSequenceProcessing_ns::gWaveSequences->SkipGap(row.takeLongWave);

  EXPECT_EQ(WaveSequenceProcessing_ns::gWaveSequences->Type(), WavesInput_ns::PulseType::Long);
  EXPECT_EQ(FoundSequences_ns::gGap->GapLength(), 2 * 120U + 37U);
  EXPECT_EQ(FoundSequences_ns::gCarrierToneData->CarrierLength(), 0);
  EXPECT_EQ(WavesInput_ns::gWavesBuffer->Front().Length(), row.frontSamples);
  EXPECT_EQ(FoundSequences_ns::gSecurityWavesData->SecurityWaveCount(), row.securityWaves);
}

INSTANTIATE_TEST_SUITE_P(Walks, GapEndingOnALongWave, ::testing::ValuesIn(kGapEnds),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

TEST_F(SequencesTest, OddWaveEndingOnALongPulseStartsASecurityRunWithIt) {
  Load("r" + Times(200, "U"));
  FoundSequences_ns::gSecurityWavesData->AddShortWave();

  WaveSequenceProcessing_ns::gWaveSequences->HandleOddHalves();

  EXPECT_EQ(FoundSequences_ns::CurrentDuration().quarterCycles, 2);
  EXPECT_EQ(FoundSequences_ns::CurrentDuration().samples, 18);
  // The short wave added before is gone: one long wave, starting with a pulse.
  FoundSequences_ns::gSecurityWavesData->WriteSecurityWaves();
  EXPECT_EQ(Payloads(TestSupport::kUefSecurityChunk),
            (std::vector<Bytes>{{0x01, 0x00, 0x00, 'P', 'W', 0x01}}));
}

TEST_F(SequencesTest, PositionIsThatOfTheFrontWave) {
  // Waves of two pulses of 9 and 10 samples, so every wave is 19 samples long.
  std::vector<std::uint32_t> pulses;
  for (int i = 0; i < 300; ++i) {
    pulses.push_back(9);
    pulses.push_back(10);
  }
  LoadPulses(pulses);
  for (int i = 0; i < 25; ++i) {
    WavesInput_ns::gWavesBuffer->Advance();
  }
  auto* position = WaveSequenceProcessing_ns::gSamplesInputPosition;

  position->Update();

  EXPECT_EQ(position->PulseNumber(), 50);
  EXPECT_NEAR(position->Time(), 25 * 19.0 / kRateHz, 1e-12);
  position->Reset();
  EXPECT_EQ(position->PulseNumber(), 0);
  EXPECT_EQ(position->Time(), 0.0);
}

/// A full waves buffer whose last wave lacks its second pulse.
class BufferEndingInAHalfWave : public WavesInput_ns::WavesBuffer {
 public:
  static constexpr std::uint64_t kTotalSamples = 88 * 18 - 9;

  bool Empty() const override { return false; }
  std::int16_t Size() const override { return kLookAhead; }
  void PadToLookAhead() override {}
  std::uint64_t LengthOfFirst(std::int8_t) const override { return 0; }
  std::uint64_t TotalLength() const override { return kTotalSamples; }
  WavesInput_ns::Wave Front() const override { return {9, 9}; }
  WavesInput_ns::Wave Second() const override { return {9, 9}; }
  WavesInput_ns::Wave Back() const override { return {9, 0}; }
  WavesInput_ns::Wave At(std::int8_t) const override { return {9, 9}; }
  void Fill() override {}
  void ShiftPhase() override {}
  void Advance() override {}
  void Consume(std::int32_t) override {}
  void ConsumeCurrentByte() override {}
  void AdvanceBetweenSequences(bool) override {}
  void PopFront() override {}
};

TEST_F(SequencesTest, PositionCountsAHalfWaveAtTheBackOfTheBuffer) {
  LoadPulses(std::vector<std::uint32_t>(1200, 9));
  auto& layer = WavesInput_ns::gInputSource->Pulses();
  while (layer.PulsesRead() < 1000) {
    Input_ns::ReadCheckedPulse(layer);
  }
  BufferEndingInAHalfWave buffer;
  TestSupport::ScopedGlobal<WavesInput_ns::WavesBuffer> swap(WavesInput_ns::gWavesBuffer, &buffer);
  auto* position = WaveSequenceProcessing_ns::gSamplesInputPosition;

  position->Update();

  // 1000 pulses read, two for each of the 88 waves held, one less for the half wave.
  EXPECT_EQ(position->PulseNumber(), 823);
  EXPECT_NEAR(position->Time(), (9000.0 - BufferEndingInAHalfWave::kTotalSamples) / kRateHz, 1e-12);
}

}  // namespace
