// Audio files end to end, beyond reading their blocks (which the recordings of
// tests/data/realworld show): the pulses kept with -k convert again to the same UEF file and
// the same LOG body, the Pellino edition's -d leaves an audio file as it is, and a file that
// libsndfile cannot read is refused with its reason beside the name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/LauncherRun.h"
#include "tests/support/TempDir.h"

namespace {

const std::filesystem::path kRealworldDir =
    std::filesystem::path(KASPREL_TEST_DATA_DIR) / "realworld";

// The chunks that carry the tape, without the origin chunks that name the input's format.
std::vector<TestSupport::UefChunk> TapeChunks(const TestSupport::UefFile& uef) {
  std::vector<TestSupport::UefChunk> chunks;
  for (const TestSupport::UefChunk& chunk : uef.chunks) {
    if (chunk.id != 0x0000) chunks.push_back({chunk.id, chunk.payload, 0});
  }
  return chunks;
}

bool SameChunks(const std::vector<TestSupport::UefChunk>& a,
                const std::vector<TestSupport::UefChunk>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.id == y.id && x.payload == y.payload;
  });
}

// The LOG from the first line after the header (the header ends at the first empty line after
// the date, or after the audio file's own lines).
std::vector<std::string> LogBody(const std::string& log) {
  std::vector<std::string> lines = EndToEnd::Lines(log);
  const auto firstReport = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("Phase shift") || line.starts_with("Expected baud rate");
  });
  return {firstReport, lines.end()};
}

class KeptPulses : public ::testing::TestWithParam<const char*> {};

TEST_P(KeptPulses, ConvertAgainToTheSameUEFAndLOGBody) {
  const std::filesystem::path input = kRealworldDir / GetParam();
  const std::string name = input.filename().string();
  const EndToEnd::ConverterRun audio = EndToEnd::RunConverter(
      EndToEnd::Edition::kStandard, TestSupport::ReadFileBytes(input), name, {"-k", "-b"});
  ASSERT_EQ(audio.process.exitCode, 0) << audio.process.standardError;
  ASSERT_FALSE(audio.keptPulses.empty());
  const std::string stem = name.substr(0, name.find_last_of('.') + 1);
  EXPECT_NE(audio.log.find("The pulses read are kept as a CSW file in " + stem + "hq.csw."),
            std::string::npos)
      << audio.log;

  const EndToEnd::ConverterRun csw = EndToEnd::RunConverter(
      EndToEnd::Edition::kStandard, audio.keptPulses, stem + "hq.csw", {"-b"});
  ASSERT_EQ(csw.process.exitCode, 0) << csw.process.standardError;
  EXPECT_TRUE(csw.keptPulses.empty());
  EXPECT_TRUE(SameChunks(TapeChunks(audio.uef), TapeChunks(csw.uef)));
  EXPECT_EQ(LogBody(audio.log), LogBody(csw.log));
  EXPECT_GT(LogBody(audio.log).size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(AudioFiles, KeptPulses,
                         ::testing::Values("quality/quality_hum_noise.wav",
                                           "formats/formats_flac16_48k.flac",
                                           "channels/channels_right_noise.wav"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                           std::string name = std::filesystem::path(row.param).stem().string();
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

TEST(AudioFiles, PellinoRemovesTheDCOffsetInMemoryAndLeavesTheFile) {
  const std::filesystem::path input = kRealworldDir / "quality/quality_dc_square.wav";
  const std::vector<std::uint8_t> bytes = TestSupport::ReadFileBytes(input);
  const EndToEnd::ConverterRun run =
      EndToEnd::RunConverter(EndToEnd::Edition::kPellino, bytes, "tape.wav", {"-d", "-b"});
  EXPECT_EQ(run.process.exitCode, 0) << run.process.standardError;
  EXPECT_EQ(run.inputAfter, bytes);
  const std::vector<std::string> lines = EndToEnd::Lines(run.log);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Removing DC offsets in memory; the input file is left as it is."),
            lines.end())
      << run.log;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DC offsets successfully fixed."), 0);
  EXPECT_EQ(EndToEnd::FoundListings(run.log).size(), 1u) << run.log;
}

TEST(AudioFiles, RefusesAFileLibsndfileCannotReadWithItsReason) {
  const std::string junk = "fLaC but not really a FLAC stream at all";
  const TestSupport::LauncherRun launcher(TestSupport::Edition::kStandard, {"-i", "junk.flac"},
                                          {{"junk.flac", {junk.begin(), junk.end()}}});
  const TestSupport::RunResult& run = launcher.Process();
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.standardError.rfind("Could not read junk.flac as an audio file: ", 0), 0u)
      << run.standardError;
  EXPECT_FALSE(launcher.Folder().Exists("junk.log"));
}

}  // namespace
