// The RAW reader: every byte a sample, signed or unsigned as option -t says, at the rate of
// option -f; both settings outlive closing; samples written back keep the file's coding.
#include "engine/input/Rawfilehandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

using Input_ns::RAWSound;

using Bytes = std::vector<std::uint8_t>;

// Hands the reader a stream of its own over a copy of the bytes, so no file is needed. A refusal
// by OpenStream reaches the caller as an exception.
void Open(RAWSound& sound, const Bytes& bytes) {
  sound.OpenStream(std::make_unique<std::istringstream>(std::string(bytes.begin(), bytes.end())),
                   "tape.raw");
}

// Reads from the current position to the end, which lets the skipping test use it for the
// remainder. The sample that comes with the end flag is dropped. Widening to int makes failures
// print numbers instead of characters.
std::vector<int> ReadAll(RAWSound& sound) {
  std::vector<int> samples;
  for (;;) {
    const auto [sample, atEnd] = sound.ReadSample();
    if (atEnd) {
      return samples;
    }
    samples.push_back(sample);
  }
}

struct CodingCase {
  const char* name;
  bool isSigned;
  // Signed coding takes the byte as two's complement, so 0x80 is -128; unsigned coding subtracts
  // 128, so 0x80 is 0 and 0x00 is -128.
  std::vector<int> samples;  // of the bytes 0x00 0x7F 0x80 0xFF
};

void PrintTo(const CodingCase& row, std::ostream* out) {
  *out << row.name;
}

class RAWSoundCoding : public ::testing::TestWithParam<CodingCase> {};

// Peeking must not consume: after PeekSample, ReadAll still delivers all four samples. Past the
// end both calls give 0 in either coding, although an unsigned byte 0 would be -128.
TEST_P(RAWSoundCoding, DeliversEveryByteAsASample) {
  RAWSound sound;
  sound.SetSigned(GetParam().isSigned);
  Open(sound, {0x00, 0x7F, 0x80, 0xFF});
  EXPECT_EQ(sound.NumberOfSamples(), 4u);
  EXPECT_EQ(sound.PeekSample(), GetParam().samples.front());
  EXPECT_EQ(ReadAll(sound), GetParam().samples);
  EXPECT_TRUE(sound.EndOfInput());
  EXPECT_EQ(sound.ReadSample(), std::make_pair(std::int8_t{0}, true));
  EXPECT_EQ(sound.PeekSample(), 0);
}

// Skipping seeks over bytes: the next sample read is the one after them, the position moves
// with them, and a skip past the end stops at the end.
TEST_P(RAWSoundCoding, SkipsSamplesAsIfReadingThem) {
  // Runs past the four bytes on purpose: skips of 5 and 6 must report 4 and leave nothing to read.
  // Each round needs a fresh reader because reading uses up the last one.
  for (std::uint64_t skip = 0; skip <= 6; ++skip) {
    RAWSound sound;
    sound.SetSigned(GetParam().isSigned);
    Open(sound, {0x00, 0x7F, 0x80, 0xFF});
    const std::uint64_t skipped = sound.SkipSamples(skip);
    EXPECT_EQ(skipped, std::min<std::uint64_t>(skip, 4));
    EXPECT_EQ(sound.SamplePosition(), skipped);
    const std::vector<int> rest(GetParam().samples.begin() + static_cast<std::ptrdiff_t>(skipped),
                                GetParam().samples.end());
    EXPECT_EQ(ReadAll(sound), rest) << "after skipping " << skip;
  }
}

// Covers all 256 byte values, so the conversion to samples and back must lose none. The exact
// comparison also shows that CloneHeader adds nothing to a RAW file.
TEST_P(RAWSoundCoding, SamplesWrittenBackReproduceTheFile) {
  Bytes everyByte;
  for (int byte = 0; byte < 256; ++byte) {
    everyByte.push_back(static_cast<std::uint8_t>(byte));
  }
  RAWSound sound;
  sound.SetSigned(GetParam().isSigned);
  Open(sound, everyByte);
  // The reader owns the ostream but not this buffer, which therefore has to outlive the clone. It
  // is read only after CloseClone.
  std::stringbuf written;
  sound.OpenCloneStream(std::make_unique<std::ostream>(&written));
  sound.CloneHeader();
  // ReadAll finishes before the first sample is cloned, so reading and writing do not alternate
  // here.
  for (const int sample : ReadAll(sound)) {
    sound.CloneSample(static_cast<std::int8_t>(sample));
  }
  sound.CloseClone();
  const std::string bytes = written.str();
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), everyByte);
}

INSTANTIATE_TEST_SUITE_P(Table, RAWSoundCoding,
                         ::testing::Values(CodingCase{"Signed", true, {0, 127, -128, -1}},
                                           CodingCase{"Unsigned", false, {-128, -1, 0, 127}}),
                         [](const auto& named) { return std::string(named.param.name); });

struct RateCase {
  const char* name;
  std::optional<std::uint32_t> optionRateHz;  // nothing: no -f
  const char* outcome;                        // "opened" or the message
  // Not compared in the rows that expect a refusal, where it is 0.
  std::uint32_t rateHz;                       // when opened
};

void PrintTo(const RateCase& row, std::ostream* out) {
  *out << row.name;
}

class RAWSoundRate : public ::testing::TestWithParam<RateCase> {};

// SetRate stands outside the try block: it has to accept even a rate that is too high, and the
// refusal must come from opening. The rows pin the limit on both sides, 2,000,000,000 opening and
// one more being refused.
TEST_P(RAWSoundRate, IsAppliedWhenTheFileIsOpened) {
  const RateCase& row = GetParam();
  RAWSound sound;
  if (row.optionRateHz) {
    sound.SetRate(*row.optionRateHz);
  }
  std::string outcome = "opened";
  try {
    Open(sound, Bytes(10, 0x80));
  } catch (const std::runtime_error& error) {
    outcome = error.what();
  }
  EXPECT_EQ(outcome, row.outcome);
  if (outcome == "opened") {
    EXPECT_EQ(sound.SamplingRate(), row.rateHz);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RAWSoundRate,
    ::testing::Values(RateCase{"NoOption", std::nullopt, "opened", 44100},
                      RateCase{"Rate22050", 22050, "opened", 22050},
                      RateCase{"RateTwoBillion", 2'000'000'000, "opened", 2'000'000'000},
                      RateCase{"RateTwoBillionAndOne", 2'000'000'001,
                               "Sampling rate is greater than the allowed maximum", 0},
                      RateCase{"RateLargestOptionValue", 2'147'483'647,
                               "Sampling rate is greater than the allowed maximum", 0}),
    [](const auto& named) { return std::string(named.param.name); });

// One reader goes through three openings, with the rate and coding set only before the first. Each
// Close matters, since a reader that is still open refuses another input.
TEST(RAWSound, SettingsOutliveClosingAndAnEmptyFileEndsAtOnce) {
  TestSupport::TempDir folder;
  const std::string half = folder.Write("half.raw", Bytes(24000, 0x00)).string();
  const std::string empty = folder.Write("empty.raw", Bytes{}).string();

  RAWSound sound;
  sound.SetRate(48000);
  sound.SetSigned(false);
  Input_ns::OpenInput(sound, half);
  // 24000 one-byte samples at 48000 per second last half a second.
  EXPECT_DOUBLE_EQ(sound.DurationSeconds(), 0.5);
  sound.Close();

  Input_ns::OpenInput(sound, empty);
  EXPECT_EQ(sound.NumberOfSamples(), 0u);
  // No samples must give a duration of exactly 0, and the first read already reports the end.
  EXPECT_EQ(sound.DurationSeconds(), 0.0);
  EXPECT_EQ(sound.ReadSample(), std::make_pair(std::int8_t{0}, true));
  EXPECT_TRUE(sound.EndOfInput());
  sound.Close();

  // Still unsigned at 48000 per second: the byte 0 is the lowest sample.
  Input_ns::OpenInput(sound, half);
  EXPECT_EQ(sound.SamplingRate(), 48000u);
  EXPECT_EQ(sound.ReadSample(), std::make_pair(std::int8_t{-128}, false));
}

// The refused open must leave the first input untouched: both its samples can still be read
// afterwards. Their values, 1 and 2, also show that a reader without SetSigned takes bytes as
// signed; unsigned they would be -127 and -126.
TEST(RAWSound, RefusesASecondOpenWhileOpen) {
  RAWSound sound;
  Open(sound, {0x01, 0x02});
  try {
    Open(sound, {0x03});
    // Reached only if the second open did not throw; without it the test would pass silently in
    // that case.
    ADD_FAILURE() << "opened twice";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "A RAW input file is already open");
  }
  EXPECT_EQ(ReadAll(sound), (std::vector<int>{1, 2}));
}

}  // namespace
