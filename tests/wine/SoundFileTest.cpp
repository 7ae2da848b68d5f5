// The audio libraries of the Windows build under wine: a 16-bit stereo WAV and the same sound as
// FLAC, Ogg Vorbis, Ogg Opus and MP3 (tests/data/codecs, made by make.sh there) read through the
// static libsndfile with its codecs. Lossless files must give every sample of the WAV; lossy
// ones the same signal in the same channel, in step with the original (the decoders remove the
// encoders' delay).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"
#include "tests/wine/WineRun.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCodecsDir = fs::path(KASPREL_TEST_DATA_DIR) / "codecs";
const fs::path kOriginal = kCodecsDir / "stereo16.wav";

// libsndfile's numbers for the containers and codings (sndfile.h).
constexpr unsigned kFormatWav = 0x010000;
constexpr unsigned kFormatFlac = 0x170000;
constexpr unsigned kFormatOgg = 0x200000;
constexpr unsigned kFormatMpeg = 0x230000;
constexpr unsigned kSubtypePcm16 = 0x0002;
constexpr unsigned kSubtypeVorbis = 0x0060;
constexpr unsigned kSubtypeOpus = 0x0064;
constexpr unsigned kSubtypeMp3 = 0x0082;

constexpr int kChannels = 2;
constexpr int kRateHz = 48000;

/// The samples of a file, channel by channel.
using Channels = std::vector<std::vector<int>>;

struct SoundFileRead {
  unsigned format = 0;
  unsigned subtype = 0;
  int channels = 0;
  int rateHz = 0;
  long long frames = 0;
  Channels samples;
};

/// The 16-bit samples of a plain PCM WAV, read by walking its RIFF chunks to "data".
Channels WavSamples(const fs::path& file, int channels) {
  const std::vector<std::uint8_t> bytes = TestSupport::ReadFileBytes(file);
  const auto little32 = [&bytes](std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                      bytes[at + 3] << 24);
  };
  std::size_t at = 12;  // "RIFF", its length, "WAVE"
  while (at + 8 <= bytes.size() &&
         std::string(bytes.begin() + at, bytes.begin() + at + 4) != "data") {
    at += 8 + little32(at + 4) + (little32(at + 4) & 1);
  }
  if (at + 8 > bytes.size()) throw std::runtime_error(file.string() + " has no data chunk");
  const std::size_t length = little32(at + 4);
  Channels samples(static_cast<std::size_t>(channels));
  for (std::size_t offset = at + 8; offset + 1 < at + 8 + length; offset += 2) {
    const auto sample = static_cast<std::int16_t>(bytes[offset] | bytes[offset + 1] << 8);
    samples[((offset - at - 8) / 2) % static_cast<std::size_t>(channels)].push_back(sample);
  }
  return samples;
}

/// What the Windows program found in the file, from its output.
SoundFileRead ParseRead(const std::string& output) {
  SoundFileRead read;
  std::istringstream in(output);
  std::string word;
  in >> word >> std::hex >> read.format >> read.subtype >> std::dec;
  in >> word >> read.channels >> word >> read.rateHz >> word >> read.frames;
  read.samples.resize(static_cast<std::size_t>(read.channels > 0 ? read.channels : 0));
  int sample = 0;
  for (std::size_t index = 0; in >> sample; ++index) {
    read.samples[index % read.samples.size()].push_back(sample);
  }
  return read;
}

/// How alike two signals are in shape, whatever their levels: 1 for the same wave form, near 0
/// for unrelated ones (the correlation coefficient of the samples taken at the same times).
double Likeness(const std::vector<int>& a, const std::vector<int>& b) {
  const std::size_t count = std::min(a.size(), b.size());
  double products = 0;
  double squaresA = 0;
  double squaresB = 0;
  for (std::size_t index = 0; index < count; ++index) {
    products += static_cast<double>(a[index]) * b[index];
    squaresA += static_cast<double>(a[index]) * a[index];
    squaresB += static_cast<double>(b[index]) * b[index];
  }
  return squaresA > 0 && squaresB > 0 ? products / std::sqrt(squaresA * squaresB) : 0;
}

struct CodecRow {
  std::string name;
  std::string file;
  unsigned format;
  unsigned subtype;
  /// Lossless: every sample as in the WAV. Otherwise the least likeness of each channel to its
  /// original.
  bool lossless;
  double leastLikeness;
};

void PrintTo(const CodecRow& row, std::ostream* out) {
  *out << row.name;
}

class WindowsSoundFile : public ::testing::TestWithParam<CodecRow> {};

TEST_P(WindowsSoundFile, ReadsTheSamplesOfTheOriginal) {
  const CodecRow& row = GetParam();
  const TestSupport::TempDir folder;
  fs::copy_file(kCodecsDir / row.file, folder.File(row.file));
  TestSupport::RunOptions options;
  options.workingDirectory = folder.Path();
  const TestSupport::RunResult result = WineRun::Run(
      WineRun::WindowsProgram("tests/wine/soundfile/SoundFileSamples.exe"), {row.file}, options);
  ASSERT_FALSE(result.timedOut);
  ASSERT_EQ(result.exitCode, 0) << result.standardError;

  const SoundFileRead read = ParseRead(WineRun::WithoutCarriageReturns(result.standardOutput));
  EXPECT_EQ(read.format, row.format);
  EXPECT_EQ(read.subtype, row.subtype);
  ASSERT_EQ(read.channels, kChannels);
  EXPECT_EQ(read.rateHz, kRateHz);

  const Channels original = WavSamples(kOriginal, kChannels);
  EXPECT_EQ(read.frames, static_cast<long long>(original[0].size()));
  for (std::size_t channel = 0; channel < original.size(); ++channel) {
    ASSERT_EQ(read.samples[channel].size(), original[channel].size()) << "channel " << channel;
    if (row.lossless) {
      EXPECT_TRUE(read.samples[channel] == original[channel]) << "channel " << channel;
    } else {
      EXPECT_GE(Likeness(read.samples[channel], original[channel]), row.leastLikeness)
          << "channel " << channel;
    }
  }
  // The channels keep their places: each is far more like its own original than the other's.
  EXPECT_GT(Likeness(read.samples[0], original[0]), Likeness(read.samples[0], original[1]) + 0.3);
  EXPECT_GT(Likeness(read.samples[1], original[1]), Likeness(read.samples[1], original[0]) + 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, WindowsSoundFile,
    ::testing::Values(CodecRow{"Wav16Stereo", "stereo16.wav", kFormatWav, kSubtypePcm16, true, 1.0},
                      CodecRow{"Flac", "stereo16.flac", kFormatFlac, kSubtypePcm16, true, 1.0},
                      CodecRow{"OggVorbis", "stereo16.ogg", kFormatOgg, kSubtypeVorbis, false,
                               0.97},
                      CodecRow{"OggOpus", "stereo16.opus", kFormatOgg, kSubtypeOpus, false, 0.96},
                      CodecRow{"Mp3", "stereo16.mp3", kFormatMpeg, kSubtypeMp3, false, 0.97}),
    TestSupport::RowName());

TEST(WindowsSoundFile, GivesTheLibrarysReasonForAFileItCannotRead) {
  const TestSupport::TempDir folder;
  folder.WriteText("noise.wav", "RIFF....WAVEnot a format chunk");
  TestSupport::RunOptions options;
  options.workingDirectory = folder.Path();
  const TestSupport::RunResult result = WineRun::Run(
      WineRun::WindowsProgram("tests/wine/soundfile/SoundFileSamples.exe"), {"noise.wav"}, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.standardOutput.empty());
  EXPECT_TRUE(result.standardError.starts_with("noise.wav: ")) << result.standardError;
  EXPECT_GT(result.standardError.size(), std::string("noise.wav: \r\n").size());
}

}  // namespace
