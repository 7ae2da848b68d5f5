// The Pellino edition's own choice of the expected phase on recordings long enough that it only
// looks at windows spread over them (a CSW file as it is opened, samples in short windows)
// before it decides whether trial readings are needed at all: an inverted recording must still
// be found and read whole, a clean one keeps +0 with no extra line, and with -d the choice is
// made on the samples as the run reads them, after the DC offset is fixed in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"

namespace {

constexpr std::uint32_t kRateHz = 44100;
// Longer than sixteen of the look's strides of four seconds, so that it looks at windows only.
constexpr double kTapeSeconds = 90.0;
constexpr const char* kChosen = "Expected phase shift +180 chosen automatically; the same as -p.";

struct Tape {
  std::vector<TestSupport::Half> halves;
  std::vector<EndToEnd::ExpectedBlock> blocks;
};

/// Files of three to six blocks with gaps between them until the tape lasts kTapeSeconds.
const Tape& LongTape() {
  static const Tape tape = [] {
    Tape made;
    TestSupport::TapeWriter writer;
    writer.Gap(0.5);
    std::mt19937 random(20);
    for (int file = 0; writer.DurationSeconds() < kTapeSeconds; ++file) {
      TestSupport::BbcFileOptions options;
      options.name = "PHASE" + std::to_string(file);
      options.data.resize(256 * (3 + random() % 4) - random() % 200);
      for (std::uint8_t& byte : options.data) byte = static_cast<std::uint8_t>(random());
      options.gapAfterSeconds = 1.5;
      for (std::vector<std::uint8_t>& block : TestSupport::WriteBbcFile(writer, options)) {
        EndToEnd::ExpectedBlock expected;
        expected.bytes = std::move(block);
        made.blocks.push_back(std::move(expected));
      }
    }
    made.halves = writer.Halves();
    return made;
  }();
  return tape;
}

TestSupport::Realism Deck() {
  TestSupport::Realism deck;
  deck.speed = 1.01;
  deck.jitter = 0.01;
  deck.seed = 5;
  return deck;
}

std::vector<std::uint8_t> Wav(bool inverted, int dcOffset = 0) {
  TestSupport::SampleOptions options;
  options.inverted = inverted;
  options.dcOffset = dcOffset;
  return TestSupport::WavBytes(
      TestSupport::RenderSamples(LongTape().halves, kRateHz, Deck(), options), kRateHz);
}

std::vector<std::uint8_t> Csw(bool inverted) {
  return TestSupport::TapeCsw(LongTape().halves,
                              {.rateHz = kRateHz, .realism = Deck(), .inverted = inverted});
}

struct Row {
  std::string name;
  std::vector<std::uint8_t> (*recording)();
  std::string inputName;
  std::vector<std::string> options;
  bool inverted;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class LongRecording : public ::testing::TestWithParam<Row> {};

TEST_P(LongRecording, EveryBlockExactAndPlusOneEightyChosenOnlyWhereInverted) {
  const Row& row = GetParam();
  const EndToEnd::ConverterRun run = EndToEnd::RunConverter(
      EndToEnd::Edition::kPellino, row.recording(), row.inputName, row.options);
  ASSERT_EQ(run.process.exitCode, 0) << run.process.standardError;
  EXPECT_EQ(EndToEnd::MatchBlocks(run.uef, LongTape().blocks).failure, "")
      << EndToEnd::ChunkSummary(run.uef);
  const std::vector<std::string> lines = EndToEnd::Lines(run.log);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kChosen), row.inverted ? 1 : 0) << run.log;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Expected phase shift is +180."),
            row.inverted ? 1 : 0)
      << run.log;
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, LongRecording,
    ::testing::Values(Row{"Inverted8BitWav", [] { return Wav(true); }, "inverted.wav", {}, true},
                      Row{"Clean8BitWav", [] { return Wav(false); }, "clean.wav", {}, false},
                      Row{"InvertedCsw", [] { return Csw(true); }, "inverted.csw", {}, true},
                      Row{"CleanCsw", [] { return Csw(false); }, "clean.csw", {}, false},
                      // With -d the file is corrected on disk, and the choice is made on the
                      // corrected samples, as the run reads them.
                      Row{"InvertedWithDcOffsetFixedByTheOption",
                          [] { return Wav(true, 45); },
                          "offset.wav",
                          {"-d"},
                          true}),
    [](const ::testing::TestParamInfo<Row>& row) { return row.param.name; });

}  // namespace
