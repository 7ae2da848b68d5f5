// Byte-to-sample conversions and the 7-digit rounding of figures bound for UEF chunks.
#include "engine/input/Typeconversions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Pairs each double with the float it must become, and the parameterised test compares the two
// exactly, with no tolerance. A separate test pins the bytes where the two's complement and the
// offset-by-128 encodings reach their extremes, then sends all 256 byte values through both and
// back.
struct Rounding {
  const char* name;
  double value;
  float expected;
};

class DoubleToFloat : public ::testing::TestWithParam<Rounding> {};

TEST_P(DoubleToFloat, KeepsSevenSignificantDigits) {
  EXPECT_EQ(TypeConversion_ns::DoubleToFloat(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DoubleToFloat,
    ::testing::Values(Rounding{"GapOfTwoThirdsSecond", 2.0 / 3.0, 0.6666667f},
                      Rounding{"BaseFrequencyRoundsUp", 1201.23456789, 1201.235f},
                      Rounding{"RoundsDownBelowHalf", 1234.5674999, 1234.567f},
                      Rounding{"CarriesIntoNextDecade", 9.99999996, 10.0f},
                      Rounding{"SmallValueExponent", 1.23456789e-7, 1.234568e-7f},
                      Rounding{"Negative", -0.0123456789, -0.01234568f},
                      Rounding{"Zero", 0.0, 0.0f}),
    [](const auto& named) { return std::string(named.param.name); });

TEST(Conversions, SignedAndUnsignedBytesMeetAtTheirZeroLevels) {
  using TypeConversion_ns::Conversions2sComplement;
  using TypeConversion_ns::ConversionsUnsigned;
  EXPECT_EQ(Conversions2sComplement::ToSample(0xFF), -1);
  EXPECT_EQ(Conversions2sComplement::ToSample(0x80), -128);
  EXPECT_EQ(Conversions2sComplement::ToSample(0x7F), 127);
  EXPECT_EQ(ConversionsUnsigned::ToSample(0x00), -128);
  EXPECT_EQ(ConversionsUnsigned::ToSample(0x80), 0);
  EXPECT_EQ(ConversionsUnsigned::ToSample(0xFF), 127);
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would never
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    EXPECT_EQ(ConversionsUnsigned::ToByte(ConversionsUnsigned::ToSample(b)), b);
    EXPECT_EQ(Conversions2sComplement::ToByte(Conversions2sComplement::ToSample(b)), b);
  }
}

}  // namespace
