// Repair by the CRC: one wrong bit among the least certain is set right, and a block with more
// wrong bits is never "repaired" into another block.
#include "engine/recovery/Crcrepair.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/RowName.h"
#include "tests/support/TapeFiles.h"

namespace {

using Recovery_ns::RepairRegion;

constexpr int kBitsPerByte = 8;
constexpr float kCertain = 0.9F;
constexpr float kDoubtful = 0.1F;

std::vector<std::uint8_t> SampleBlock() {
  std::vector<std::uint8_t> data(200);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  TestSupport::BbcBlockHeader header;
  header.name = "GAME";
  header.blockNumber = 3;
  return TestSupport::BbcBlockBytes(header, data);
}

// The data region of SampleBlock: the sync byte, the name, then 20 bytes from its zero byte on.
constexpr std::size_t kDataStart = 1 + 4 + 20;

struct RepairCase {
  std::string name;
  /// Bits flipped, counted from the start of the block.
  std::vector<std::size_t> flipped;
  /// Whether the flipped bits were read with doubt (otherwise confidently wrong).
  bool flippedDoubtful = true;
  /// Further right bits read with doubt.
  std::vector<std::size_t> alsoDoubtful;
  /// The bits the repair sets right; nothing when it must refuse.
  std::optional<int> repaired;
};

class RepairByCRC : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairByCRC, RepairsOnlyWhenOneCandidateMatches) {
  const RepairCase& c = GetParam();
  const std::vector<std::uint8_t> original = SampleBlock();
  std::vector<std::uint8_t> bytes = original;
  std::vector<float> confidence(bytes.size() * kBitsPerByte, kCertain);
  for (const std::size_t bit : c.flipped) {
    bytes[bit / kBitsPerByte] ^= static_cast<std::uint8_t>(1U << (bit % kBitsPerByte));
    confidence[bit] = c.flippedDoubtful ? kDoubtful : kCertain;
  }
  for (const std::size_t bit : c.alsoDoubtful) confidence[bit] = kDoubtful + 0.05F;
  const std::vector<std::uint8_t> damaged = bytes;

  const std::optional<int> result = RepairRegion(bytes, confidence, kDataStart, bytes.size());

  ASSERT_EQ(result, c.repaired);
  if (result) {
    EXPECT_EQ(bytes, original) << "a repair must give back the block as written";
  } else {
    EXPECT_EQ(bytes, damaged) << "a refused repair must leave the bytes alone";
  }
}

constexpr std::size_t D = kDataStart * kBitsPerByte;

INSTANTIATE_TEST_SUITE_P(
    Cases, RepairByCRC,
    ::testing::Values(
        RepairCase{"Intact", {}, true, {D + 5, D + 99}, 0},
        RepairCase{"OneBitInData", {D + 17}, true, {D + 300}, 1},
        RepairCase{"OneBitInTheCRC", {D + 200 * kBitsPerByte + 3}, true, {}, 1},
        RepairCase{"TwoBitsApart", {D + 4, D + 1203}, true, {D + 640}, 2},
        RepairCase{"TwoBitsInOneByte", {D + 80, D + 87}, true, {}, 2},
        RepairCase{"OneBitReadConfidently", {D + 700}, false, {}, std::nullopt},
        RepairCase{"ThreeBitsDoubtful", {D + 1, D + 500, D + 1500}, true, {}, std::nullopt},
        RepairCase{"FourBitsDoubtful", {D + 9, D + 10, D + 900, D + 1401}, true, {}, std::nullopt},
        RepairCase{"FourBitsConfident",
                   {D + 9, D + 10, D + 900, D + 1401},
                   false,
                   {D + 33, D + 34, D + 35},
                   std::nullopt},
        RepairCase{
            "OneBitAmongTooManyDoubts", {D + 17}, true, {D + 1, D + 2, D + 3}, std::nullopt}),
    TestSupport::RowName());

// Four wrong bits, read with doubt, wherever they fall: never a repair into another block.
TEST(RepairByCRCSweep, FourDoubtfulBitsAreNeverRepaired) {
  const std::vector<std::uint8_t> original = SampleBlock();
  const std::size_t bits = (original.size() - kDataStart) * kBitsPerByte;
  std::uint32_t state = 12345;
  auto next = [&state, bits]() {
    state = state * 1664525U + 1013904223U;
    return D + (state >> 8) % bits;
  };
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<std::uint8_t> bytes = original;
    std::vector<float> confidence(bytes.size() * kBitsPerByte, kCertain);
    for (int k = 0; k < 4; ++k) {
      const std::size_t bit = next();
      bytes[bit / kBitsPerByte] ^= static_cast<std::uint8_t>(1U << (bit % kBitsPerByte));
      confidence[bit] = kDoubtful;
    }
    if (bytes == original) continue;  // two flips of one bit cancelled
    const std::optional<int> result = RepairRegion(bytes, confidence, kDataStart, bytes.size());
    EXPECT_TRUE(!result || bytes == original) << "trial " << trial;
  }
}

// One wrong bit, read with doubt, wherever it falls in the data or its CRC: always set right.
TEST(RepairByCRCSweep, OneDoubtfulBitIsAlwaysRepaired) {
  const std::vector<std::uint8_t> original = SampleBlock();
  for (std::size_t bit = D; bit < original.size() * kBitsPerByte; bit += 7) {
    std::vector<std::uint8_t> bytes = original;
    std::vector<float> confidence(bytes.size() * kBitsPerByte, kCertain);
    bytes[bit / kBitsPerByte] ^= static_cast<std::uint8_t>(1U << (bit % kBitsPerByte));
    confidence[bit] = kDoubtful;
    EXPECT_EQ(RepairRegion(bytes, confidence, kDataStart, bytes.size()), 1) << "bit " << bit;
    EXPECT_EQ(bytes, original) << "bit " << bit;
  }
}

}  // namespace
