// The peak level of 8-bit recordings: WAV data chunks found among other chunks, RAW files of
// either signedness, and the files that tell no level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/results/Peaklevel.h"
#include "tests/support/TempDir.h"

namespace {

void Put(std::vector<std::uint8_t>& bytes, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutText(std::vector<std::uint8_t>& bytes, const char* text) {
  for (const char* c = text; *c != '\0'; ++c) bytes.push_back(static_cast<std::uint8_t>(*c));
}

/// A WAV file: a LIST chunk of odd length (padded) before "fmt ", then the data.
std::vector<std::uint8_t> Wav(const std::vector<std::uint8_t>& samples, int bits, int channels) {
  std::vector<std::uint8_t> bytes;
  PutText(bytes, "RIFF");
  Put(bytes, 0, 4);  // the size is not read
  PutText(bytes, "WAVE");
  PutText(bytes, "LIST");
  Put(bytes, 3, 4);
  PutText(bytes, "abc");
  bytes.push_back(0);  // pad byte
  PutText(bytes, "fmt ");
  Put(bytes, 16, 4);
  Put(bytes, 1, 2);
  Put(bytes, static_cast<std::uint32_t>(channels), 2);
  Put(bytes, 44100, 4);
  Put(bytes, 44100, 4);
  Put(bytes, 1, 2);
  Put(bytes, static_cast<std::uint32_t>(bits), 2);
  PutText(bytes, "data");
  Put(bytes, static_cast<std::uint32_t>(samples.size()), 4);
  bytes.insert(bytes.end(), samples.begin(), samples.end());
  // Bytes after the data chunk are not samples.
  PutText(bytes, "junk");
  return bytes;
}

double Db(int largest) {
  return 20.0 * std::log10(largest / 128.0);
}

TEST(PeakLevel, EightBitWavFile) {
  TestSupport::TempDir folder;
  const auto name = folder.Write("tape.wav", Wav({128, 128, 160, 100, 129}, 8, 1)).string();
  const std::optional<double> peak = Results_ns::WavPeakDbfs(name);
  ASSERT_TRUE(peak.has_value());
  EXPECT_NEAR(*peak, Db(32), 1e-9);  // 128 - 100 = 28 < 160 - 128 = 32
}

TEST(PeakLevel, FilesThatTellNoLevel) {
  TestSupport::TempDir folder;
  EXPECT_EQ(Results_ns::WavPeakDbfs(folder.Write("silent.wav", Wav({128, 128}, 8, 1)).string()),
            std::nullopt);
  EXPECT_EQ(Results_ns::WavPeakDbfs(folder.Write("wide.wav", Wav({0, 0x40}, 16, 1)).string()),
            std::nullopt);
  EXPECT_EQ(Results_ns::WavPeakDbfs(folder.Write("stereo.wav", Wav({0, 255}, 8, 2)).string()),
            std::nullopt);
  EXPECT_EQ(Results_ns::WavPeakDbfs(folder.WriteText("not.wav", "RIFX....WAVE").string()),
            std::nullopt);
  EXPECT_EQ(Results_ns::WavPeakDbfs(folder.File("missing.wav").string()), std::nullopt);
  EXPECT_EQ(Results_ns::RawPeakDbfs(folder.File("missing.raw").string(), true), std::nullopt);
}

TEST(PeakLevel, RawFilesOfEitherSignedness) {
  TestSupport::TempDir folder;
  const std::vector<std::uint8_t> samples = {0x00, 0xC0, 0x0A, 0x80};
  const auto name = folder.Write("tape.raw", samples).string();
  // Signed: 0, -64, 10, -128; unsigned: -128, 64, -118, 0.
  EXPECT_NEAR(*Results_ns::RawPeakDbfs(name, true), Db(128), 1e-9);
  EXPECT_NEAR(*Results_ns::RawPeakDbfs(name, false), Db(128), 1e-9);
  const auto quiet = folder.Write("quiet.raw", std::vector<std::uint8_t>{0x84, 0x7A}).string();
  EXPECT_NEAR(*Results_ns::RawPeakDbfs(quiet, false), Db(6), 1e-9);  // 0x7A is 6 below 0x80
  EXPECT_EQ(Results_ns::RawPeakDbfs(
                folder.Write("zero.raw", std::vector<std::uint8_t>{0, 0}).string(), true),
            std::nullopt);
}

}  // namespace
