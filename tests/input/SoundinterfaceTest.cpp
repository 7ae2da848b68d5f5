// The shared input layers: the limits of the checked setters, the pulse reader's limits, the
// open wrapper's clean-up and duration, and the clone output.
#include "engine/input/Soundinterface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "engine/input/Cswfilehandler.h"
#include "engine/input/Wavefilehandler.h"
#include "tests/support/TempDir.h"

namespace {

using Input_ns::CSWSound;
using Input_ns::PulsesInputInterface;
using Input_ns::ReadCheckedPulse;

// Tests the behaviour that sound sources share by way of concrete ones: CSWSound for the setters
// and for opening, a made-up endless source for the pulse limit, and WAVSound for the clone
// output. Refusals arrive as exceptions, so the tests catch them and compare the text. The limits
// are tried at the last accepted value and the first refused one. Where a call is refused, several
// tests go on to check what state the source is left in, because it may be used again.
enum class Setter { SamplingRate, NumberOfSamples, NumberOfPulses, SamplePosition };

struct SetterLimit {
  const char* name;
  Setter setter;
  // Wide enough for values past 32 bits, which the sample count and position rows need.
  std::uint64_t value;
  const char* message;  // empty: accepted
};

class SetterLimits : public ::testing::TestWithParam<SetterLimit> {};

TEST_P(SetterLimits, AcceptOrRefuseWithTheirMessage) {
  const SetterLimit& row = GetParam();
  CSWSound sound;
  std::string failure;
  try {
    switch (row.setter) {
      case Setter::SamplingRate:
        // The cast would drop the high bits, so the rate and pulse rows must stay below 2 to the
        // 32nd.
        sound.SetSamplingRate(static_cast<std::uint32_t>(row.value));
        break;
      case Setter::NumberOfSamples:
        sound.SetNumberOfSamples(row.value);
        break;
      case Setter::NumberOfPulses:
        sound.SetNumberOfPulses(static_cast<std::uint32_t>(row.value));
        break;
      case Setter::SamplePosition:
        // Two steps, so the check must look at the sum, not at each step.
        sound.AdvanceSamplePosition(4'000'000'000u);
        // 4,000,000,000 + 294,967,294 is 4,294,967,294, the highest position accepted; one more is
        // refused. A step of 2 to the 32nd would bring a 32-bit sum back to 4,000,000,000 and slip
        // through.
        sound.AdvanceSamplePosition(row.value);
        break;
    }
  } catch (const std::runtime_error& error) {
    failure = error.what();
  }
  // The failure text stays empty when nothing is raised, which is what the accepted rows expect.
  EXPECT_EQ(failure, row.message);
}

constexpr const char* kRateTooHigh = "Sampling rate is greater than the allowed maximum";
constexpr const char* kSamplesOut = "Number of samples is outwith the valid range";

// The large values guard against narrowing: 4,294,967,297 cut to 32 bits would be 1, and
// 3,000,000,000 taken as a signed 32-bit number would be negative, so both would pass a careless
// check.
INSTANTIATE_TEST_SUITE_P(
    Table, SetterLimits,
    ::testing::Values(
        SetterLimit{"RateZero", Setter::SamplingRate, 0, "Sampling rate is 0"},
        SetterLimit{"RateOne", Setter::SamplingRate, 1, ""},
        SetterLimit{"RateTwoBillion", Setter::SamplingRate, 2'000'000'000, ""},
        SetterLimit{"RateTwoBillionAndOne", Setter::SamplingRate, 2'000'000'001, kRateTooHigh},
        SetterLimit{"RateThreeBillion", Setter::SamplingRate, 3'000'000'000, kRateTooHigh},
        SetterLimit{"SamplesFFFFFFFE", Setter::NumberOfSamples, 4'294'967'294, ""},
        SetterLimit{"SamplesFFFFFFFF", Setter::NumberOfSamples, 4'294'967'295, kSamplesOut},
        SetterLimit{"SamplesTwoToThe32", Setter::NumberOfSamples, 4'294'967'296, kSamplesOut},
        SetterLimit{"SamplesOneMoreThan2To32", Setter::NumberOfSamples, 4'294'967'297, kSamplesOut},
        SetterLimit{"PulsesTwoBillion", Setter::NumberOfPulses, 2'000'000'000, ""},
        SetterLimit{"PulsesTwoBillionAndOne", Setter::NumberOfPulses, 2'000'000'001,
                    "Number of pulses is outwith the valid range"},
        SetterLimit{"PositionReachesFFFFFFFE", Setter::SamplePosition, 294'967'294, ""},
        SetterLimit{"PositionReachesFFFFFFFF", Setter::SamplePosition, 294'967'295, kSamplesOut},
        SetterLimit{"PositionWouldWrapTo32Bits", Setter::SamplePosition, 0x1'0000'0000ull,
                    kSamplesOut}),
    [](const auto& named) { return std::string(named.param.name); });

// A pulse source that hands out the same length for ever, starting at any pulse count.
class EndlessPulses final : public PulsesInputInterface {
 public:
  explicit EndlessPulses(std::uint32_t lengthSamples) : lengthSamples_(lengthSamples) {}
  // Sets the inherited counter directly, so a test can begin next to the limit instead of reading
  // two billion pulses.
  void StartAtPulse(std::uint32_t pulsesRead) { pulsesRead_ = pulsesRead; }
  // Neither counts nor advances the position; that is left to ReadCheckedPulse, which is what the
  // tests look at.
  std::uint32_t ReadPulse() override { return lengthSamples_; }
  void OpenStream(std::unique_ptr<std::istream>, const std::string&) override {}

 protected:
  const char* AlreadyOpenMessage() const override { return "open"; }

 private:
  std::uint32_t lengthSamples_;
};

TEST(ReadCheckedPulse, RefusesTheTwoBillionAndFirstPulse) {
  EndlessPulses source(9);
  // The first read brings the count to 2,000,000,000, which is still allowed; the next would go
  // past it.
  source.StartAtPulse(1'999'999'999);
  EXPECT_EQ(ReadCheckedPulse(source), 9u);
  try {
    ReadCheckedPulse(source);
    ADD_FAILURE() << "the 2,000,000,001st pulse was read";
  } catch (const std::length_error& error) {
    EXPECT_STREQ(error.what(), "The maximum number of pulses has been exceeded");
  }
  // One pulse of 9 samples was accepted, so the refused one did not move the position.
  EXPECT_EQ(source.SamplePosition(), 9u);
}

TEST(ReadCheckedPulse, NeitherCountsNorAdvancesForNoPulseOrAtTheEnd) {
  EndlessPulses none(0);
  EXPECT_EQ(ReadCheckedPulse(none), 0u);
  EXPECT_EQ(none.PulsesRead(), 0u);

  EndlessPulses ended(9);
  // The source would still hand out 9, so the zero below can only come from the end mark.
  ended.SetEndOfInput();
  EXPECT_EQ(ReadCheckedPulse(ended), 0u);
  EXPECT_EQ(ended.PulsesRead(), 0u);
  EXPECT_EQ(ended.SamplePosition(), 0u);
}

// A CSW file with the given compression type and one RLE pulse of each length given.
std::string SmallCsw(std::uint8_t compressionType, const std::string& pulses) {
  // The length is given because the text ends in a zero byte, which would otherwise be lost: 22
  // characters, then 1A, 02 and 00 make 25.
  std::string bytes("Compressed Square Wave\x1A\x02\x00", 25);
  // Little-endian: 0x0000AC44 is 44100.
  bytes += std::string("\x44\xAC\x00\x00", 4);  // 44100 samples per second
  // Only the lowest byte of the four-byte pulse count is filled in, so at most 255 pulses can be
  // given.
  bytes += static_cast<char>(pulses.size());
  bytes += std::string(3, '\0');
  bytes += static_cast<char>(compressionType);
  bytes += std::string(2, '\0');  // flags, header extension length
  bytes += std::string(16, '\0');
  return bytes + pulses;
}

class OpenInputOnFile : public ::testing::Test {
 protected:
  // Replaces what the file held, so a test can write twice to the same path. The stream closes on
  // return, which puts the bytes in the file before a source opens it.
  void Write(const std::string& bytes) {
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    file << bytes;
  }
  // A folder of the test's own: tests of this fixture run in parallel under ctest.
  TestSupport::TempDir folder_;
  // Must stay below folder_: members are initialised in the order they are declared, and this one
  // uses the folder.
  std::string path_ = folder_.File("open_input_test.csw").string();
};

TEST_F(OpenInputOnFile, BadHeaderLeavesTheSourceClosedForTheNextOpen) {
  Write(SmallCsw(5, "\x10"));
  CSWSound sound;
  try {
    OpenInput(sound, path_);
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Not a supported compression type");
  }
  EXPECT_FALSE(sound.StreamIsOpen());
  // The rate is back at 1 and not at the 44100 that stands in the refused header.
  EXPECT_EQ(sound.SamplingRate(), 1u);

  // 22050 samples at 44100 per second: half a second.
  Write(SmallCsw(1, std::string(150, '\x93')));
  OpenInput(sound, path_);
  EXPECT_EQ(sound.NumberOfSamples(), 22050u);
  EXPECT_DOUBLE_EQ(sound.DurationSeconds(), 0.5);
  // Also shows that the byte is read as unsigned; as a signed one 0x93 would be -109.
  EXPECT_EQ(ReadCheckedPulse(sound), 0x93u);
}

TEST_F(OpenInputOnFile, MissingFileCannotBeOpened) {
  CSWSound sound;
  try {
    OpenInput(sound, path_ + ".none");
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), "Could not open " + path_ + ".none");
  }
  EXPECT_FALSE(sound.StreamIsOpen());
}

TEST(CloningMixIn, WritesUnsignedBytesAndRefusesASecondFile) {
  const std::string path = ::testing::TempDir() + "kasprel_clone_test.raw";
  Input_ns::WAVSound source;
  source.OpenClone(path);
  try {
    // The first file is still open here, and that is what the refusal goes by.
    source.OpenClone(path);
    ADD_FAILURE() << "opened twice";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "An output file is already open");
  }
  // Each sample is shifted up by 128: -128 becomes 00, -1 becomes 7F, 0 becomes 80 and 127 becomes
  // FF.
  for (const int sample : {-128, -1, 0, 127}) {
    source.CloneSample(static_cast<std::int8_t>(sample));
  }
  // Has to come before the file is read back, as written bytes may still wait in a buffer until
  // then.
  source.CloseClone();
  std::ifstream file(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(bytes, std::string("\x00\x7F\x80\xFF", 4));
  std::filesystem::remove(path);

  try {
    // The clone was closed above, so this failure comes from the missing folder and not from a
    // file already open.
    source.OpenClone(::testing::TempDir() + "no/such/folder/clone.raw");
    ADD_FAILURE() << "opened in a missing folder";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Could not open an output file");
  }
}

}  // namespace
