// Self-tests of the tape writer: block bytes and CRCs, framing of bits into pulses, the silence
// rule and rounding that does not drift. Expected values were worked out by hand or with another
// CRC implementation, not with the code under test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"

namespace TestSupport {
namespace {

std::vector<std::uint8_t> Ascii(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(TapeFiles, CrcOfTheNineDigitsIs31C3) {
  EXPECT_EQ(Crc16Xmodem(Ascii("123456789")), 0x31C3);
}

TEST(TapeFiles, BbcBlockCarriesHeaderAndDataCrcsHighByteFirst) {
  BbcBlockHeader header;
  header.name = "AB";
  header.loadAddress = 0x1900;
  header.execAddress = 0x8023;
  header.blockNumber = 1;
  header.flag = kBbcLastBlockFlag;
  const std::vector<std::uint8_t> expected = {
      0x2A, 0x41, 0x42, 0x00,                          // '*', "AB", end of name
      0x00, 0x19, 0x00, 0x00, 0x23, 0x80, 0x00, 0x00,  // load, exec
      0x01, 0x00, 0x03, 0x00, 0x80,                    // block 1, 3 bytes, last block
      0x00, 0x00, 0x00, 0x00, 0x26, 0x03,              // next file, header CRC
      0x48, 0x49, 0x21, 0x37, 0x1B};                   // "HI!", data CRC
  EXPECT_EQ(BbcBlockBytes(header, Ascii("HI!")), expected);
}

TEST(TapeFiles, AtomFileReturnsHeaderDataAndCheckByte) {
  TapeWriter tape;
  AtomFileOptions options;
  options.name = "GAME";
  options.data = Ascii("XYZ");
  const std::vector<AtomBlockBytes> blocks = WriteAtomFile(tape, options);
  ASSERT_EQ(blocks.size(), 1U);
  const std::vector<std::uint8_t> header = {0x2A, 0x2A, 0x2A, 0x2A, 0x47, 0x41, 0x4D, 0x45, 0x0D,
                                            0x40, 0x00, 0x00, 0x02, 0xC2, 0xB2, 0x29, 0x00};
  EXPECT_EQ(blocks[0].header, header);
  EXPECT_EQ(blocks[0].data, Ascii("XYZ"));
  EXPECT_EQ(blocks[0].checkByte, 0xB9);
  EXPECT_EQ(tape.Baud(), 1200);  // the file's 300 baud does not leak out
}

// One byte 0x01 in 8N1: a 0 start bit, data bits 1 0 0 0 0 0 0 0, a 1 stop bit. At 44100 Hz a
// 2400 Hz half is 9.1875 samples and a 1200 Hz half 18.375, so each short pulse must be 9 or 10
// samples and each long one 18 or 19, in runs that follow the bits.
struct ByteRow {
  const char* name;
  int baud;
  std::vector<std::pair<bool, std::size_t>> runs;  // (long, number of pulses)
  std::uint64_t totalSamples;
  std::vector<std::uint32_t> exactPulses;  // when worked out by hand
};

class ByteRendering : public testing::TestWithParam<ByteRow> {};

TEST_P(ByteRendering, PulsesFollowTheBitsWithoutDrift) {
  const ByteRow& row = GetParam();
  TapeWriter tape(row.baud);
  tape.Byte(0x01);
  PulseOptions options;
  options.initialHigh = true;
  const Pulses pulses = RenderPulses(tape.Halves(), 44100, {}, options);

  std::uint64_t total = 0;
  std::size_t index = 0;
  for (const auto& [isLong, count] : row.runs) {
    for (std::size_t i = 0; i < count; ++i, ++index) {
      ASSERT_LT(index, pulses.lengths.size());
      const std::uint32_t length = pulses.lengths[index];
      if (isLong) {
        EXPECT_TRUE(length == 18 || length == 19) << "pulse " << index << " is " << length;
      } else {
        EXPECT_TRUE(length == 9 || length == 10) << "pulse " << index << " is " << length;
      }
      total += length;
    }
  }
  EXPECT_EQ(index, pulses.lengths.size());
  EXPECT_EQ(total, row.totalSamples);
  if (!row.exactPulses.empty()) {
    EXPECT_EQ(pulses.lengths, row.exactPulses);
  }
}

INSTANTIATE_TEST_SUITE_P(
    TapeWriter, ByteRendering,
    testing::Values(
        // 40 quarter cycles of 9.1875 samples: 367.5, rounded up to 368.
        ByteRow{"Byte01At1200Baud",
                1200,
                {{true, 2}, {false, 4}, {true, 14}, {false, 4}},
                368,
                {18, 19, 9,  9,  9,  10, 18, 18, 19, 18, 18, 19,
                 18, 19, 18, 18, 19, 18, 18, 19, 9,  9,  9,  10}},
        // 40 base cycles of 36.75 samples.
        ByteRow{
            "Byte01At300Baud", 300, {{true, 8}, {false, 16}, {true, 56}, {false, 16}}, 1470, {}}),
    [](const testing::TestParamInfo<ByteRow>& rowInfo) { return rowInfo.param.name; });

TEST(TapeWriter, LongCarrierDoesNotDriftAtAnySpeed) {
  TapeWriter tape;
  tape.Carrier(10000);
  const Pulses nominal = RenderPulses(tape.Halves(), 44100, {}, {.initialHigh = true});
  std::uint64_t total = 0;
  for (std::uint32_t length : nominal.lengths) {
    ASSERT_TRUE(length == 9 || length == 10) << length;
    total += length;
  }
  EXPECT_EQ(total, 183750U);  // 10000 / 2400 s at 44100 Hz

  Realism slow;
  slow.speed = 0.97;
  const Pulses slower = RenderPulses(tape.Halves(), 44100, slow, {.initialHigh = true});
  total = 0;
  for (std::uint32_t length : slower.lengths) total += length;
  EXPECT_EQ(total, 189433U);  // 10000 / 2400 / 0.97 s = 189432.99 samples
}

TEST(TapeWriter, JitterIsReproducibleFromItsSeed) {
  TapeWriter tape;
  tape.Carrier(500);
  Realism realism;
  realism.jitter = 0.05;
  realism.seed = 11;
  const PulseOptions high{.initialHigh = true};
  const Pulses first = RenderPulses(tape.Halves(), 44100, realism, high);
  EXPECT_EQ(RenderPulses(tape.Halves(), 44100, realism, high).lengths, first.lengths);
  realism.seed = 12;
  EXPECT_NE(RenderPulses(tape.Halves(), 44100, realism, high).lengths, first.lengths);
  for (std::uint32_t length : first.lengths) {
    // 9.1875 samples, at most 3 x 5 % longer or shorter, joined with the cumulative rounding.
    EXPECT_GE(length, 7U);
    EXPECT_LE(length, 12U);
  }
}

// At 4800 Hz a 2400 Hz half is exactly one sample, and 0.01 s of silence 48 samples.
struct SilenceRow {
  const char* name;
  void (*build)(TapeWriter&);
  bool initialHigh;
  std::vector<std::uint32_t> pulses;
};

class SilenceRule : public testing::TestWithParam<SilenceRow> {};

TEST_P(SilenceRule, SilenceJoinsOrSeparatesAsDocumented) {
  TapeWriter tape;
  GetParam().build(tape);
  const Pulses pulses =
      RenderPulses(tape.Halves(), 4800, {}, {.initialHigh = GetParam().initialHigh});
  EXPECT_EQ(pulses.lengths, GetParam().pulses);
  EXPECT_EQ(pulses.initialHigh, GetParam().initialHigh);
}

INSTANTIATE_TEST_SUITE_P(
    TapeWriter, SilenceRule,
    testing::Values(SilenceRow{"GapAfterLowHalfHoldsLowLevel",
                               [](TapeWriter& tape) { tape.ShortCycle().Gap(0.01).ShortCycle(); },
                               true,
                               {1, 49, 1, 1}},
                    SilenceRow{"GapAfterHighHalfBeforeHighHalfIsItsOwnLowPulse",
                               [](TapeWriter& tape) { tape.Security("Ss").Gap(0.01).ShortCycle(); },
                               true,
                               {1, 1, 1, 48, 1, 1}},
                    SilenceRow{"GapBeforeOpeningLowHalfIsItsOwnHighPulse",
                               [](TapeWriter& tape) { tape.ShortCycle().Gap(0.01).Security("sS"); },
                               true,
                               {1, 1, 48, 1, 1, 1}},
                    SilenceRow{"LeadingSilenceHoldsInitialLowLevel",
                               [](TapeWriter& tape) { tape.Gap(0.01).ShortCycle(); },
                               false,
                               {48, 1, 1}},
                    SilenceRow{"LeadingSilenceJoinsFirstHighHalf",
                               [](TapeWriter& tape) { tape.Gap(0.01).ShortCycle(); },
                               true,
                               {49, 1}},
                    SilenceRow{"LeadInPulseWhenInitialLowMeetsHighHalf",
                               [](TapeWriter& tape) { tape.ShortCycle(); },
                               false,
                               {5, 1, 1}},
                    SilenceRow{"ExactPulsesKeepTheirSamples",
                               [](TapeWriter& tape) {
                                 tape.LongCycle().OddPulseSamples(7, Level::High);
                                 tape.OddPulseSamples(5, Level::Low).LongCycle();
                               },
                               true,
                               {2, 2, 7, 5, 2, 2}},
                    SilenceRow{"HalvesAtOneLevelJoin",
                               [](TapeWriter& tape) {
                                 tape.LongCycle().OddPulseSamples(7, Level::High).LongCycle();
                               },
                               true,
                               {2, 2, 9, 2}}),
    [](const testing::TestParamInfo<SilenceRow>& rowInfo) { return rowInfo.param.name; });

TEST(TapeWriter, ParityBitMakesTheCountOfOnesEvenOrOdd) {
  // 0x03 in 7E1 has two ones, so its parity bit is 0; in 7O1 it is 1. One more 1 bit makes a
  // frame two 2400 Hz cycles longer at 1200 baud, four halves.
  const auto halves = [](char parity) {
    TapeWriter tape;
    tape.FormattedByte(0x03, ByteFormat{7, parity, 1});
    return tape.Halves().size();
  };
  // start 0 (2 halves), 1 1 (8), five 0 (10), parity, stop 1 (4)
  EXPECT_EQ(halves('E'), 2U + 8U + 10U + 2U + 4U);
  EXPECT_EQ(halves('O'), 2U + 8U + 10U + 4U + 4U);
  EXPECT_THROW(halves('X'), std::invalid_argument);
}

}  // namespace
}  // namespace TestSupport
