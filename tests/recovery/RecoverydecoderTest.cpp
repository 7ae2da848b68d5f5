// The recovery decoder on recordings made worn on purpose: hiss, hum, dropouts, speed errors and
// wow; every block of the file must come back exact.
#include "engine/recovery/Recoverydecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/RowName.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"

namespace {

using Recovery_ns::RecoveredBlock;
using Recovery_ns::RecoveryDecoder;

constexpr std::uint32_t kRate = 44100;

// The defaults describe an undamaged tape, so each row names only what it changes. Designated
// initialisers must follow the order of declaration, so moving a field here means reordering the
// rows below.
struct Damage {
  std::string name;
  double speed = 1.0;
  double wow = 0.0;
  /// White noise this many dB below the tape signal (none when absent).
  std::optional<double> noiseBelowDb{};
  /// Mains hum (50 Hz and harmonics) this many dB above the tape signal.
  std::optional<double> humAboveDb{};
  /// A dip of 18 dB lasting this many milliseconds every 1.5 s.
  double dropoutMilliseconds = 0.0;
  int baud = 1200;
  bool extraStopBit = false;
};

struct Tape {
  std::vector<float> samples;
  std::vector<std::vector<std::uint8_t>> blocks;
};

// The order of the steps matters. The level is measured on the clean signal, then the dropouts
// weaken the signal alone, and hum and noise are added last, so they keep their full strength
// inside a dropout, as on a real tape.
Tape Render(const Damage& damage) {
  TestSupport::TapeWriter writer(damage.baud);
  writer.Gap(0.3);
  TestSupport::BbcFileOptions file;
  file.name = "WORN";
  file.baud = damage.baud;
  file.leaderCyclesBeforeDummy = 1200;
  file.leaderCyclesAfterDummy = 1200;
  // A BBC block holds at most 256 data bytes, so 400 bytes make two blocks and the 100 bytes at
  // 300 baud make one.
  file.data.resize(damage.baud == 300 ? 100 : 400);
  for (std::size_t i = 0; i < file.data.size(); ++i) {
    // The shifted term keeps the second block from repeating the first: byte 0 is 5, while byte
    // 256 is 5 ^ 32 = 37.
    file.data[i] = static_cast<std::uint8_t>((i * 73 + 5) ^ (i >> 3));
  }
  if (damage.extraStopBit) file.extraStopBitBefore = TestSupport::BlockPosition{0, 100};
  Tape tape;
  tape.blocks = TestSupport::WriteBbcFile(writer, file);
  TestSupport::Realism realism;
  realism.speed = damage.speed;
  realism.wowDepth = damage.wow;
  realism.wowPeriodSeconds = 1.8;
  const std::vector<std::int8_t> rendered =
      TestSupport::RenderSamples(writer.Halves(), kRate, realism);
  tape.samples.reserve(rendered.size());
  for (const std::int8_t sample : rendered) tape.samples.push_back(sample / 128.0F);

  // The tape signal's level: the RMS over the samples that hold it.
  double sum = 0.0;
  std::size_t count = 0;
  // Silent samples are left out, since the gaps would lower the level and make the noise and hum
  // weaker than the row says. The max below avoids a division by zero when all is silent.
  for (const float sample : tape.samples) {
    if (sample != 0.0F) {
      sum += static_cast<double>(sample) * sample;
      ++count;
    }
  }
  const double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(count, 1)));
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(11);
  if (damage.dropoutMilliseconds > 0.0) {
    const auto every = static_cast<std::size_t>(1.5 * kRate);
    const auto length = static_cast<std::size_t>(damage.dropoutMilliseconds * kRate / 1000.0);
    // The first dip starts at 0.75 s and the next ones 66150 samples apart; 20 ms is 882 samples.
    // A dip that would reach the end of the tape is left out. The factor 0.125 is the 18 dB.
    for (std::size_t at = every / 2; at + length < tape.samples.size(); at += every) {
      for (std::size_t i = at; i < at + length; ++i) tape.samples[i] *= 0.125F;
    }
  }
  if (damage.humAboveDb) {
    // The three sines have amplitudes 1, 0.5 and 0.3, whose squares add up to 1.34, so their RMS
    // is the root of half that. Dividing by it makes the hum's RMS exact: at 20 dB it is ten times
    // that of the tape signal.
    const double amplitude =
        rms * std::pow(10.0, *damage.humAboveDb / 20.0) / std::sqrt(0.5 * 1.34);
    for (std::size_t n = 0; n < tape.samples.size(); ++n) {
      const double t = static_cast<double>(n) / kRate;
      const double w = 2.0 * std::numbers::pi * 50.0 * t;
      tape.samples[n] += static_cast<float>(
          amplitude * (std::sin(w) + 0.5 * std::sin(2 * w + 1) + 0.3 * std::sin(3 * w + 2)));
    }
  }
  if (damage.noiseBelowDb) {
    // For noise the standard deviation is the RMS, so 4 dB below the signal gives about 0.63 of
    // its level.
    std::normal_distribution<double> noise(0.0, rms / std::pow(10.0, *damage.noiseBelowDb / 20.0));
    for (float& sample : tape.samples) sample += static_cast<float>(noise(random));
  }
  return tape;
}

class RecoveryDecoding : public ::testing::TestWithParam<Damage> {};

TEST_P(RecoveryDecoding, ReadsEveryBlockExact) {
  const Damage& damage = GetParam();
  const Tape tape = Render(damage);
  RecoveryDecoder decoder(kRate, damage.baud);
  const std::vector<RecoveredBlock> found = decoder.Decode(tape.samples, 1000);

  // This must stop the test when it fails, because the loop uses the same index for both lists.
  ASSERT_EQ(found.size(), tape.blocks.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    EXPECT_TRUE(found[i].good);
    EXPECT_EQ(found[i].bytes, tape.blocks[i]);
    EXPECT_EQ(found[i].bitConfidence.size(), found[i].bytes.size() * 8);
    EXPECT_GT(found[i].endSample, found[i].startSample);
    EXPECT_GE(found[i].startSample, 1000U);
    EXPECT_GT(found[i].Confidence(), 0.0);
    EXPECT_LE(found[i].Confidence(), 1.0);
  }
  // Render puts the extra stop bit into block 0 only, so only the first block is checked for it.
  if (!found.empty()) {
    EXPECT_EQ(found.front().extraStopBits, damage.extraStopBit);
  }
  // With wow the speed varies along the tape; the tolerance of 0.01 is around the mean speed set
  // in the row.
  EXPECT_NEAR(decoder.Speed(), damage.speed, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, RecoveryDecoding,
    ::testing::Values(Damage{.name = "Clean"},
                      Damage{.name = "NoiseFourDbBelow", .noiseBelowDb = 4.0},
                      Damage{.name = "HumTwentyDbAbove", .humAboveDb = 20.0},
                      Damage{.name = "SevenPercentSlow", .speed = 0.93},
                      Damage{.name = "SevenPercentFast", .speed = 1.07},
                      Damage{.name = "WowOnePercent", .wow = 0.01},
                      Damage{.name = "Dropouts", .dropoutMilliseconds = 20.0},
                      Damage{.name = "Worn",
                             .speed = 1.02,
                             .wow = 0.005,
                             .noiseBelowDb = 10.0,
                             .humAboveDb = 6.0,
                             .dropoutMilliseconds = 12.0},
                      Damage{.name = "ExtraStopBit", .extraStopBit = true},
                      Damage{.name = "At300Baud", .noiseBelowDb = 6.0, .baud = 300}),
    TestSupport::RowName());

// Hiss alone, with no tape signal: no block comes out of it.
TEST(RecoveryDecodingNoise, FindsNoBlockInHiss) {
  std::mt19937 random(5);
  std::normal_distribution<float> noise(0.0F, 0.3F);
  std::vector<float> samples(3 * kRate);
  for (float& sample : samples) sample = noise(random);
  RecoveryDecoder decoder(kRate, 1200);
  // The decoder may still return candidates from three seconds of noise; what must not happen is
  // that one of them is marked good.
  for (const RecoveredBlock& block : decoder.Decode(samples, 0)) EXPECT_FALSE(block.good);
}

}  // namespace
