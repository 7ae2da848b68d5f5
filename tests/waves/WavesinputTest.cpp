// Wave identification: half waves, whole waves and bits measured against the nominal lengths
// of 1200 Hz and 2400 Hz waves, at the edges of their tolerances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/waves/Baudrateandphasechanges.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TapeBytes.h"
#include "tests/waves/WavesTestSupport.h"

namespace {

using WavesInput_ns::gBitIdentifying;
using WavesInput_ns::gPulseIdentifying;
using WavesInput_ns::gWavesBuffer;
using WavesTestSupport::PulsesOf;
using WavesTestSupport::PulseType;

// At 44100 samples per second a 1200 Hz wave is 36.75 samples long (tolerance 5.654) and a
// 2400 Hz wave 18.375 (tolerance 4.594); a long half is 18.375 (2.827), a short half 9.1875
// (2.297).
constexpr std::uint32_t kRate = 44100;

// A front wave given by its halves, and the type it must get. The type follows from the sum of the
// halves, so the rows sit on both sides of each window's edge: 36.75 +- 5.654 admits 32 to 42
// samples as long, 18.375 +- 4.594 admits 14 to 22 as short, and 23 to 31 is neither.
struct WaveRow {
  const char* name;
  std::uint32_t firstHalf;
  std::uint32_t secondHalf;
  PulseType expected;
  std::uint32_t samplesPerSecond = kRate;
};

class WaveClassification : public WavesTestSupport::WavesTest,
                           public ::testing::WithParamInterface<WaveRow> {};

TEST_P(WaveClassification, FrontWaveGetsItsType) {
  const WaveRow& row = GetParam();
  std::vector<std::uint32_t> pulses;
  // A half of 0 is left out of the input, not fed as a pulse. The odd pulse 18 then becomes the
  // wave (18, 0), and with no pulses at all the front wave is the padding of length 0.
  if (row.firstHalf != 0) pulses.push_back(row.firstHalf);
  if (row.secondHalf != 0) pulses.push_back(row.secondHalf);
  UsePulses(pulses, row.samplesPerSecond);
  // Identification looks at the front of the buffer, so the buffer has to be filled first.
  gWavesBuffer->Fill();
  EXPECT_EQ(IdentifyFront(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    AtTheToleranceEdges, WaveClassification,
    ::testing::Values(WaveRow{"LongAt42Samples", 21, 21, PulseType::Long},
                      WaveRow{"UnrecognisedAt43Samples", 21, 22, PulseType::Unrecognised},
                      WaveRow{"LongAt32Samples", 16, 16, PulseType::Long},
                      WaveRow{"UnrecognisedAt31Samples", 15, 16, PulseType::Unrecognised},
                      WaveRow{"ShortAt22Samples", 11, 11, PulseType::Short},
                      WaveRow{"UnrecognisedAt23Samples", 11, 12, PulseType::Unrecognised},
                      WaveRow{"ShortAt14Samples", 7, 7, PulseType::Short},
                      WaveRow{"UnrecognisedAt13Samples", 6, 7, PulseType::Unrecognised},
                      WaveRow{"ZeroLengthWave", 0, 0, PulseType::Unrecognised},
                      WaveRow{"LongPulseWithNoSecondHalfIsShort", 18, 0, PulseType::Short},
                      // At 50000 samples per second 41.67 +- 6.41: a factor of 0.15 would
                      // leave 48 samples out.
                      WaveRow{"LongAt48SamplesAt50000", 24, 24, PulseType::Long, 50000},
                      WaveRow{"UnrecognisedAt49SamplesAt50000", 24, 25, PulseType::Unrecognised,
                              50000}),
    [](const auto& named) { return std::string(named.param.name); });

// A half length and the type it must get in either place of a wave. The long window 18.375 +-
// 2.827 admits 16 to 21 samples and the short one 9.1875 +- 2.297 admits 7 to 11, so the two are
// separated by 12 to 15.
struct HalfRow {
  const char* name;
  std::uint32_t halfSamples;
  PulseType expected;
};

class HalfClassification : public WavesTestSupport::WavesTest,
                           public ::testing::WithParamInterface<HalfRow> {};

TEST_P(HalfClassification, BothHalvesOfTheFrontWaveGetTheirType) {
  const HalfRow& row = GetParam();
  // A 36-sample wave leads, so the wave under test is the second one.
  UsePulses({row.halfSamples, 18, 18, row.halfSamples}, kRate);
  gWavesBuffer->Fill();
  // The pulses pair as (half, 18) and (18, half). The first wave tests the first half; after one
  // advance the second wave tests the second half.
  EXPECT_EQ(gPulseIdentifying->FirstHalfType(), row.expected);
  gWavesBuffer->Advance();
  EXPECT_EQ(gPulseIdentifying->SecondHalfType(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    AtTheToleranceEdges, HalfClassification,
    ::testing::Values(HalfRow{"LongAt21Samples", 21, PulseType::Long},
                      HalfRow{"UnrecognisedAt22Samples", 22, PulseType::Unrecognised},
                      HalfRow{"LongAt16Samples", 16, PulseType::Long},
                      HalfRow{"UnrecognisedAt15Samples", 15, PulseType::Unrecognised},
                      HalfRow{"ShortAt11Samples", 11, PulseType::Short},
                      HalfRow{"UnrecognisedAt12Samples", 12, PulseType::Unrecognised},
                      HalfRow{"ShortAt7Samples", 7, PulseType::Short},
                      HalfRow{"UnrecognisedAt6Samples", 6, PulseType::Unrecognised}),
    [](const auto& named) { return std::string(named.param.name); });

class WaveMeanCalibration : public WavesTestSupport::WavesTest {};

TEST_F(WaveMeanCalibration, CalibrationRateMovesTheWindows) {
  // 43 samples is too long for 1200 Hz but inside the long window at 1100 Hz (40.09 +- 6.17).
  UsePulses({21, 22}, kRate);
  gWavesBuffer->Fill();
  // Taken before calibration, this shows that the change of type below comes from the new rate, as
  // the wave in the buffer stays the same.
  EXPECT_EQ(IdentifyFront(), PulseType::Unrecognised);
  WavesInput_ns::gBaudRateChanges->Add(1, 1100);
  // Applying a calibration writes a line to the reports, so they are opened before
  // CalibrateForFile.
  OpenReports();
  WavesInput_ns::gWaveMean->CalibrateForFile();
  EXPECT_EQ(IdentifyFront(), PulseType::Long);
}

// A scheduled rate of 0 must not be used as a divisor or empty the windows. The waves of 42 and 43
// samples lie on either side of the nominal long edge, so a window that moved slightly would show
// too.
TEST_F(WaveMeanCalibration, CalibrationRateOfZeroKeepsTheNominalLengths) {
  UsePulses({21, 21, 21, 22}, kRate);
  gWavesBuffer->Fill();
  WavesInput_ns::gBaudRateChanges->Add(1, 0);
  OpenReports();
  WavesInput_ns::gWaveMean->CalibrateForFile();
  // Exact comparison works here because 44100 / 1200 = 36.75 has an exact binary form.
  EXPECT_EQ(WavesInput_ns::gWaveMean->LongWaveLength(), 36.75);
  EXPECT_EQ(IdentifyFront(), PulseType::Long);
  gWavesBuffer->Advance();
  EXPECT_EQ(IdentifyFront(), PulseType::Unrecognised);
  // The rate is reported even though it leaves the lengths alone.
  EXPECT_EQ(Reports(), "Expected baud rate is 0.\n");
}

// The classifiers take the lengths as whole samples against ranges worked out once per
// calibration; at every length they must agree with the windows themselves, |length - nominal|
// <= tolerance, also where a window ends exactly on a whole sample.
struct WindowRow {
  const char* name;
  std::uint32_t samplesPerSecond;  // 0: nothing calculated yet
  std::int16_t calibrationRate;    // 0: the nominal 1200 Hz
};

// GoogleTest calls this to show a row by its name in failure messages instead of dumping its
// bytes.
void PrintTo(const WindowRow& row, std::ostream* out) {
  *out << row.name;
}

class ClassifierWindows : public WavesTestSupport::WavesTest,
                          public ::testing::WithParamInterface<WindowRow> {};

// Works out the expected type of each length from the mean's own lengths and tolerances, then
// compares it with what the classifiers say. It checks that the two agree, not that the nominal
// lengths themselves are right.
TEST_P(ClassifierWindows, AgreeWithTheTolerancesAtEveryLength) {
  const WindowRow& row = GetParam();
  const auto* mean = WavesInput_ns::gWaveMean;
  // No pulses are needed, as the classifiers are called directly; the call is there to set the
  // sampling rate. The row with rate 0 skips it and so tests the state before any calculation.
  if (row.samplesPerSecond != 0) UsePulses({}, row.samplesPerSecond);
  if (row.calibrationRate != 0) {
    WavesInput_ns::gBaudRateChanges->Add(1, row.calibrationRate);
    OpenReports();
    WavesInput_ns::gWaveMean->CalibrateForFile();
  }
  const auto within = [](std::uint64_t length, double nominal, double tolerance) {
    // The edges belong to the window, so at 9600 samples per second a short wave may be 3, 4 or 5
    // samples long.
    return std::fabs(static_cast<double>(length) - nominal) <= tolerance;
  };
  // Goes well past the long window, to 113 samples at 44100. The added 3 keeps a few lengths in
  // the loop when the nominal length is 0 or a tiny fraction of a sample.
  const auto lastLength = static_cast<std::uint64_t>(3 * mean->LongWaveLength()) + 3;
  int longWaves = 0;
  for (std::uint64_t length = 0; length <= lastLength; ++length) {
    PulseType wave = PulseType::Unrecognised;
    // Long is tried first, so it wins where both windows admit a length. This matters before any
    // calculation, when a length of 0 fits both.
    if (within(length, mean->LongWaveLength(), mean->LongWaveTolerance())) {
      wave = PulseType::Long;
    } else if (within(length, mean->ShortWaveLength(), mean->ShortWaveTolerance())) {
      wave = PulseType::Short;
    }
    PulseType half = PulseType::Unrecognised;
    if (within(length, mean->LongPulseLength(), mean->LongPulseTolerance())) {
      half = PulseType::Long;
    } else if (within(length, mean->ShortPulseLength(), mean->ShortPulseTolerance())) {
      half = PulseType::Short;
    }
    // An assertion that ends the test at the first length that disagrees, instead of reporting a
    // long run of them.
    ASSERT_EQ(mean->WaveType(length), wave) << "wave of " << length << " samples";
    ASSERT_EQ(mean->HalfType(static_cast<std::uint32_t>(length)), half)
        << "half of " << length << " samples";
    if (wave == PulseType::Long) ++longWaves;
  }
  // With nothing calculated the long window shrinks to the single length 0. The count guards
  // against windows that admit everything or nothing, which the comparison above could miss.
  if (row.samplesPerSecond == 0) {
    EXPECT_EQ(longWaves, 1);  // only a length of 0
  }
}

// Low rates put the edges where rounding matters: at 4800 a short wave is 2 +- 0.5 samples, so 2
// alone fits. At one sample per second a long wave is under a thousandth of a sample and its
// tolerance smaller still, so not even a length of 0 fits.
INSTANTIATE_TEST_SUITE_P(
    AtSeveralRates, ClassifierWindows,
    ::testing::Values(WindowRow{"BeforeAnyCalculation", 0, 0}, WindowRow{"At44100", 44100, 0},
                      WindowRow{"At48000", 48000, 0},
                      // A 2400 Hz wave of 4 +- 1 samples, a short half of 2 +- 0.5.
                      WindowRow{"EdgesOnWholeSamplesAt9600", 9600, 0},
                      WindowRow{"EdgesOnHalfSamplesAt4800", 4800, 0},
                      WindowRow{"NoWaveFitsAtOneSamplePerSecond", 1, 0},
                      WindowRow{"CalibratedTo1100At44100", 44100, 1100},
                      WindowRow{"CalibratedTo1250At22050", 22050, 1250},
                      WindowRow{"At192000", 192000, 0}),
    [](const auto& named) { return std::string(named.param.name); });

// Waves used in the bit rows: long (36 samples), short (18) and neither (60).
constexpr std::pair<int, int> L{18, 18};
constexpr std::pair<int, int> S{9, 9};
// At 60 samples this is beyond the long window. Placed after a complete bit, it makes a reader
// that looks one wave too far fail.
constexpr std::pair<int, int> U{30, 30};

// Invalid stands for a failed Identify, after which the bit is neither zero nor one.
enum class Bit { Zero, One, Invalid };

struct BitRow {
  const char* name;
  std::int16_t baudRate;
  std::vector<std::pair<int, int>> waves;
  Bit expected;
  // Waves accepted up to the end of the bit or up to the failure; the wave that breaks the bit is
  // not counted. L, L, L, S at 300 baud gives 3.
  int wavesUsed;
};

class BitIdentification : public WavesTestSupport::WavesTest,
                          public ::testing::WithParamInterface<BitRow> {};

TEST_P(BitIdentification, ReadsOneBitFromTheFront) {
  const BitRow& row = GetParam();
  std::vector<std::uint32_t> pulses;
  for (const auto& [first, second] : row.waves) {
    pulses.push_back(static_cast<std::uint32_t>(first));
    pulses.push_back(static_cast<std::uint32_t>(second));
  }
  UsePulses(pulses, kRate);
  // Bit identification takes the rate from the block form, so it has to be set before Identify.
  blockForm.baudRate = row.baudRate;
  gWavesBuffer->Fill();
  gBitIdentifying->Reset();

  // Identify returns true on failure, hence the name of the result.
  const bool failed = gBitIdentifying->Identify();

  EXPECT_EQ(failed, row.expected == Bit::Invalid);
  EXPECT_EQ(gBitIdentifying->IsZero(), row.expected == Bit::Zero);
  EXPECT_EQ(gBitIdentifying->IsOne(), row.expected == Bit::One);
  EXPECT_EQ(gBitIdentifying->WavesUsed(), row.wavesUsed);
}

// At 1200 baud a zero is one long wave and a one is two short waves; at 300 baud they are four and
// eight. The first wave settles which bit is being read, and the rest must match it. Rates other
// than 1200 follow the 300-baud rule, so 2400 with a single long wave fails after 1 wave.
INSTANTIATE_TEST_SUITE_P(
    At1200And300Baud, BitIdentification,
    ::testing::Values(
        BitRow{"ZeroAt1200FromOneLongWave", 1200, {L, U}, Bit::Zero, 1},
        BitRow{"OneAt1200FromTwoShortWaves", 1200, {S, S, U}, Bit::One, 2},
        BitRow{"ShortThenLongAt1200IsInvalid", 1200, {S, L}, Bit::Invalid, 1},
        BitRow{"UnrecognisedWaveIsInvalid", 1200, {U, S, S}, Bit::Invalid, 0},
        BitRow{"ZeroAt300FromFourLongWaves", 300, {L, L, L, L, U}, Bit::Zero, 4},
        BitRow{"ThreeLongThenShortAt300IsInvalid", 300, {L, L, L, S}, Bit::Invalid, 3},
        BitRow{"OneAt300FromEightShortWaves", 300, {S, S, S, S, S, S, S, S, U}, Bit::One, 8},
        BitRow{"SevenShortThenLongAt300IsInvalid", 300, {S, S, S, S, S, S, S, L}, Bit::Invalid, 7},
        BitRow{"ShortThenLongAt300IsInvalid", 300, {S, L}, Bit::Invalid, 1},
        BitRow{"RateNeither1200Nor300ReadsAs300", 600, {L, L, L, L, U}, Bit::Zero, 4},
        BitRow{"RateNeither1200Nor300NeedsFourLongWaves", 2400, {L, U}, Bit::Invalid, 1}),
    [](const auto& named) { return std::string(named.param.name); });

class BitCounting : public WavesTestSupport::WavesTest {};

// The buffer is not advanced between the calls: each one goes on behind the waves already used.
// The count runs 1 after the long wave, 3 after two short ones, 4 after the next long one.
TEST_F(BitCounting, CountGrowsAcrossTheBitsOfAByte) {
  UsePulses(PulsesOf({L, S, S, L, S, U}), kRate);
  gWavesBuffer->Fill();
  gBitIdentifying->Reset();
  ASSERT_FALSE(gBitIdentifying->Identify());
  EXPECT_TRUE(gBitIdentifying->IsZero());
  ASSERT_FALSE(gBitIdentifying->Identify());
  EXPECT_TRUE(gBitIdentifying->IsOne());
  EXPECT_EQ(gBitIdentifying->WavesUsed(), 3);
  ASSERT_FALSE(gBitIdentifying->Identify());
  EXPECT_EQ(gBitIdentifying->WavesUsed(), 4);

  // A short wave is used up and counted, while any other wave is left where it is. The second call
  // meets the 60-sample wave, so the count stays at 5.
  EXPECT_TRUE(gBitIdentifying->NextIsShort());
  EXPECT_EQ(gBitIdentifying->WavesUsed(), 5);
  EXPECT_FALSE(gBitIdentifying->NextIsShort());
  EXPECT_EQ(gBitIdentifying->WavesUsed(), 5);

  // Reset clears the last bit as well as the count, so neither value carries over into the next
  // byte.
  gBitIdentifying->Reset();
  EXPECT_EQ(gBitIdentifying->WavesUsed(), 0);
  EXPECT_FALSE(gBitIdentifying->IsZero());
  EXPECT_FALSE(gBitIdentifying->IsOne());
}

class StandardInputSource : public TestSupport::EngineTest {};

// Uses the engine's own CSW reader on a file built in memory, so the path from file bytes to
// buffered waves is tested as a whole.
TEST_F(StandardInputSource, ReadsWavesFromItsCswReader) {
  WavesInput_ns::InputSource& source = *WavesInput_ns::gInputSource;
  EXPECT_EQ(source.InputFormatName(), "CSW");
  EXPECT_EQ(source.Format().id, Input_ns::InputFormatId::CSW);
  // High and low are two separate questions, and without a file the answer to both is no.
  EXPECT_FALSE(source.FirstPulseHigh()) << "no file open yet";
  EXPECT_FALSE(source.FirstPulseLow());

  const std::vector<std::uint32_t> pulses{18, 19, 9, 10, 7};
  const std::vector<std::uint8_t> file =
      TestSupport::CswBytes(pulses, kRate, TestSupport::CswCompression::ZRle, false);
  source.Pulses().OpenStream(
      std::make_unique<std::istringstream>(std::string(file.begin(), file.end())), "tape.csw");
  // The last argument of CswBytes was false, which makes the first pulse low.
  EXPECT_TRUE(source.FirstPulseLow());
  EXPECT_FALSE(source.FirstPulseHigh());

  gWavesBuffer->Fill();
  EXPECT_EQ(gWavesBuffer->At(0).firstHalf, 18u);
  EXPECT_EQ(gWavesBuffer->At(0).secondHalf, 19u);
  EXPECT_EQ(gWavesBuffer->At(1).Length(), 19u);
  EXPECT_EQ(gWavesBuffer->At(2).firstHalf, 7u);
  EXPECT_EQ(gWavesBuffer->At(2).secondHalf, 0u);
  EXPECT_EQ(gWavesBuffer->At(3).Length(), 0u);
  // Five pulses are far fewer than the look-ahead holds, so one Fill reads them all: 18 + 19 + 9 +
  // 10 + 7 = 63 samples.
  EXPECT_TRUE(source.AtEnd());
  EXPECT_EQ(source.Sound().SamplePosition(), 63u);
}

class PellinoInputSource : public TestSupport::PellinoEngineTest {};

// Walks through the formats in turn. Each selection replaces the reader, and asking for the kind
// of reader that the format does not have must throw instead of returning a leftover one.
TEST_F(PellinoInputSource, SoundCardUntilTheInputFileChoosesAFormat) {
  using Input_ns::Format;
  using Input_ns::InputFormatId;
  WavesInput_ns::InputSource& source = *WavesInput_ns::gInputSource;
  EXPECT_EQ(source.Format().id, InputFormatId::SoundCard);
  EXPECT_EQ(source.InputFormatName(), "sound card");
  EXPECT_THROW(source.SamplesWithCloning(), std::logic_error) << "the sound card clones nothing";
  source.Select(Format(InputFormatId::WAV));
  EXPECT_EQ(source.Format().id, InputFormatId::WAV);
  EXPECT_EQ(source.InputFormatName(), "WAV");
  EXPECT_THROW(source.Pulses(), std::logic_error);
  source.Select(Format(InputFormatId::RAW));
  EXPECT_EQ(source.InputFormatName(), "RAW");
  // The addresses are compared to show that these are views of one and the same reader, sharing
  // one position, and not copies.
  EXPECT_EQ(&source.SamplesWithCloning(), &source.Samples());
  EXPECT_EQ(&source.Sound(), &source.Samples());
  source.Select(Format(InputFormatId::CSW));
  EXPECT_EQ(source.Format().id, InputFormatId::CSW);
  EXPECT_EQ(source.InputFormatName(), "CSW");
  EXPECT_EQ(&source.Sound(), &source.Pulses());
  EXPECT_THROW(source.Samples(), std::logic_error);
  EXPECT_THROW(source.Select(Format(InputFormatId::AudioPulses)), std::logic_error)
      << "only the standard edition cuts audio files into pulses";
}

TEST_F(PellinoInputSource, ARawReaderTakesTheSettingsGivenBeforeAndAfterItIsMade) {
  // Options -f and -t may come before the input file chooses RAW; the reader made then must
  // read at their rate and signedness, and a later setting reaches the reader in place.
  WavesInput_ns::InputSource& source = *WavesInput_ns::gInputSource;
  // The order of the next three calls is the point of the test: the rate is set before the RAW
  // reader exists and the signedness after, and both must reach it.
  source.SetRAWRate(11025);
  source.Select(Input_ns::Format(Input_ns::InputFormatId::RAW));
  source.SetRAWSignedness(false);
  // Read as unsigned, the bytes lie around 0x80: 0x80 gives 0 and 0x90 gives 16. Read as signed
  // they would be -128 and -112, so a lost setting shows at once.
  const std::string bytes{'\x80', '\x90', '\x70'};
  source.Samples().OpenStream(std::make_unique<std::istringstream>(bytes), "t.raw");
  EXPECT_EQ(source.Sound().SamplingRate(), 11025u);
  EXPECT_EQ(source.Samples().ReadSample().first, 0) << "unsigned: 0x80 is the middle";
  EXPECT_EQ(source.Samples().ReadSample().first, 16);
}

}  // namespace
