// Wave and pulse fetching: waves as pulse pairs from a CSW recording, and measured from the
// samples of a sample recording by sign and by peak, with the loudness gate.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/waves/Pulsefetching.h"
#include "engine/waves/Wavefetching.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"
#include "tests/waves/WavesTestSupport.h"

namespace {

using WavesInput_ns::gPulseFetching;
using WavesInput_ns::gWaveFetching;

// One recording and the wave that a single fetch must take from it. Where both halves end inside
// the recording, the sample that ends a half is read but counted in neither, so BySign reads 3 + 1
// + 2 = 6 samples. A quiet wave measured first adds its own samples to that.
struct SampleRow {
  const char* name;
  bool byPeak;
  bool firstHalfPositive;
  std::vector<std::int8_t> samples;
  std::uint32_t firstHalf;
  std::uint32_t secondHalf;
  std::uint32_t samplesRead;
};

class SampleWaves : public WavesTestSupport::PellinoWavesTest,
                    public ::testing::WithParamInterface<SampleRow> {};

TEST_P(SampleWaves, MeasuresOneWave) {
  const SampleRow& row = GetParam();
  input.UseSamples(row.samples, 44100);
  // The fixture starts out measuring by sign, so the peak rows alone choose a method. Method and
  // polarity both have to be set before the fetch, because they decide where the first half ends.
  if (row.byPeak) gWaveFetching->SelectByPeak();
  if (!row.firstHalfPositive) WavesInput_ns::gPolarity->SetInverted();

  const WavesInput_ns::Wave wave = gWaveFetching->Fetch();

  EXPECT_EQ(wave.firstHalf, row.firstHalf);
  EXPECT_EQ(wave.secondHalf, row.secondHalf);
  // The position includes the turning samples and the samples of rejected quiet waves, so it shows
  // a fetch that read one sample too many even when both lengths are right.
  EXPECT_EQ(input.SampleLayer().SamplePosition(), row.samplesRead);
}

INSTANTIATE_TEST_SUITE_P(
    BySignAndByPeak, SampleWaves,
    ::testing::Values(
        // 10, 20, 0 count; -5 ends the first half; -10 counts; 3 ends the second half.
        SampleRow{"BySign", false, true, {10, 20, 0, -5, -10, 3, 40}, 3, 1, 6},
        // 5, 5, 5 never reach +8 nor -3, -3 reach -9: that wave (ended by 10) is measured
        // again from 20.
        SampleRow{"BySignQuietWaveIsMeasuredAgain",
                  false,
                  true,
                  {5, 5, 5, -3, -3, 10, 20, 0, -5, -10, 3},
                  2,
                  1,
                  11},
        SampleRow{"BySignInverted", false, false, {-10, -20, -1, 4, 9, -3}, 3, 1, 6},
        SampleRow{"BySignEndOfInputReturnsThePartialWave", false, true, {10, 20}, 2, 0, 2},
        // Nothing passes the gate: the input is read to its end within one fetch.
        SampleRow{"BySignNeverLoudReadsToTheEnd", false, true, {5, 5, -3, -3, 5, 5, -3}, 1, 0, 7},
        // 100, 80, 80, 40 do not rise; 60 turns; 90 counts; 70 turns.
        SampleRow{"ByPeak", true, true, {100, 80, 80, 40, 60, 90, 70, 0}, 4, 1, 7},
        SampleRow{"ByPeakInverted", true, false, {-100, -80, -80, -40, -60, -90, -70}, 4, 1, 7},
        // 10, 5 fall, 8 turns, 3 turns at once: a quiet wave (2, 0). From 3 on: 2, -20 fall,
        // -10 turns, 0, 10 rise, 5 turns.
        SampleRow{"ByPeakQuietWaveIsMeasuredAgainFromTheLastSample",
                  true,
                  true,
                  {10, 5, 8, 3, 2, -20, -10, 0, 10, 5},
                  2,
                  2,
                  10}),
    [](const auto& named) { return std::string(named.param.name); });

// Runs in the standard edition, the default of the base fixture, where pulse pairs are fetched
// without being selected first.
class PulsePairs : public WavesTestSupport::WavesTest {};

TEST_F(PulsePairs, PairsPulsesInFileOrderAndCountsThem) {
  UsePulses({18, 19, 9});
  WavesInput_ns::Wave wave = gWaveFetching->Fetch();
  EXPECT_EQ(wave.firstHalf, 18u);
  EXPECT_EQ(wave.secondHalf, 19u);
  EXPECT_EQ(input.PulseLayer().PulsesRead(), 2u);
  // The position is the sum of the pulses taken so far: 18 + 19 = 37.
  EXPECT_EQ(input.PulseLayer().SamplePosition(), 37u);

  wave = gWaveFetching->Fetch();
  EXPECT_EQ(wave.firstHalf, 9u) << "the odd last pulse";
  EXPECT_EQ(wave.secondHalf, 0u);
  // Past the end a fetch gives an empty wave and no error, and the count of pulses read stays at
  // 3.
  wave = gWaveFetching->Fetch();
  EXPECT_EQ(wave.Length(), 0u);
  EXPECT_EQ(input.PulseLayer().PulsesRead(), 3u);
}

TEST_F(PulsePairs, PulseOverTheLimitStopsTheRunThroughTheBuffer) {
  UsePulses({18, 1'000'000'001});
  // Caught by hand instead of with EXPECT_THROW so that the message can be compared too. FAIL
  // returns from the test if Fill does not throw.
  try {
    WavesInput_ns::gWavesBuffer->Fill();
    FAIL() << "no error";
  } catch (const std::length_error& error) {
    EXPECT_STREQ(error.what(), "A pulse is longer than the allowed maximum");
  }
}

TEST_F(PulsePairs, StandardEditionFetchesPulsesForAPhaseShift) {
  UsePulses({25, 18});
  EXPECT_FALSE(gWaveFetching->IsByPeak());
  EXPECT_EQ(gPulseFetching->Fetch(), 25);
  EXPECT_EQ(gPulseFetching->Fetch(), 18);
  // A pulse of 0 marks the end of the input.
  EXPECT_EQ(gPulseFetching->Fetch(), 0);
}

class PellinoFetching : public WavesTestSupport::PellinoWavesTest {};

TEST_F(PellinoFetching, SampleInputHasNoPulsesUntilCswIsChosen) {
  UsePulses({25, 18});
  EXPECT_EQ(gPulseFetching->Fetch(), 0);
  // No read at all may reach the pulse source before it is selected, otherwise the first pulses
  // would be lost to the later fetches.
  EXPECT_EQ(input.PulseLayer().Reads(), 0u);

  gPulseFetching->SelectSourcePulses();
  gWaveFetching->SelectPulsePairs();
  EXPECT_EQ(gPulseFetching->Fetch(), 25);
  // Both fetchers draw on the same source: the pulse fetch above took 25, so this wave starts at
  // 18 and has no second half.
  EXPECT_EQ(gWaveFetching->Fetch().firstHalf, 18u);
}

TEST_F(PellinoFetching, OptionLSelectsPeaksAndNoPulses) {
  input.UseSamples({100, 80, 60, 90, 70}, 44100);
  EXPECT_FALSE(gWaveFetching->IsByPeak());
  gWaveFetching->SelectByPeak();
  gPulseFetching->SelectNoPulses();
  EXPECT_TRUE(gWaveFetching->IsByPeak());
  EXPECT_EQ(gPulseFetching->Fetch(), 0);
  // 100, 80 and 60 make the first half of 3; 90 turns, and 70 turns again at once, which leaves
  // the second half empty.
  EXPECT_EQ(gWaveFetching->Fetch().firstHalf, 3u);
}

}  // namespace
