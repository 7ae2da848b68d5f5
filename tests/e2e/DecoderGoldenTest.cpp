// Whole runs pinned byte for byte: the plain UEF files (-c) that both editions write for a few
// recordings, kept in tests/golden after they were checked by hand (each with a line saying how
// it was made). The UEF file holds no date, so a run gives the same bytes every time. Each golden
// file must itself give back the blocks the recording is known to hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/ExampleTape.h"
#include "tests/support/ManifestReader.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace {

const std::filesystem::path kSourceDir = std::filesystem::path(KASPREL_TEST_DATA_DIR) / ".." / "..";
const std::filesystem::path kGoldenDir = kSourceDir / "tests" / "golden";

EndToEnd::ExpectedBlock Block(const std::vector<std::uint8_t>& bytes) {
  EndToEnd::ExpectedBlock block;
  block.bytes = bytes;
  return block;
}

std::vector<EndToEnd::ExpectedBlock> ExampleBlocks() {
  std::vector<EndToEnd::ExpectedBlock> blocks;
  for (const TestSupport::ExampleFile& file : TestSupport::MakeExampleTape().files) {
    for (const std::vector<std::uint8_t>& bytes : file.blocks) blocks.push_back(Block(bytes));
  }
  return blocks;
}

// The BBC blocks of a tape synthesiser's recording, from its manifest.
std::function<std::vector<EndToEnd::ExpectedBlock>()> ManifestBbcBlocks(std::string manifest) {
  return [manifest] {
    std::vector<EndToEnd::ExpectedBlock> blocks;
    const TestSupport::JsonValue json =
        TestSupport::ReadJsonFile(kSourceDir / "tests" / "data" / "tapesynth" / manifest);
    for (const TestSupport::ManifestBlock& block : TestSupport::ManifestBlocks(json)) {
      if (block.kind == "bbc") blocks.push_back(Block(block.bytes));
    }
    return blocks;
  };
}

struct GoldenRow {
  std::string name;
  EndToEnd::Edition edition;
  /// The recording, relative to the source folder.
  std::string input;
  std::string golden;
  std::function<std::vector<EndToEnd::ExpectedBlock>()> blocks;
};

void PrintTo(const GoldenRow& row, std::ostream* out) {
  *out << row.name;
}

std::size_t FirstDifference(const std::vector<std::uint8_t>& a,
                            const std::vector<std::uint8_t>& b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                                  a.begin());
}

class GoldenRun : public ::testing::TestWithParam<GoldenRow> {};

TEST_P(GoldenRun, WritesTheSameUefBytes) {
  const GoldenRow& row = GetParam();
  const std::vector<std::uint8_t> golden = TestSupport::ReadFileBytes(kGoldenDir / row.golden);
  const TestSupport::UefFile goldenFile = TestSupport::ParseUef(golden);
  ASSERT_EQ(EndToEnd::MatchBlocks(goldenFile, row.blocks()).failure, "")
      << "the golden file " << row.golden << " itself is wrong";

  const std::filesystem::path input = kSourceDir / row.input;
  const EndToEnd::ConverterRun run = EndToEnd::RunConverter(
      row.edition, TestSupport::ReadFileBytes(input), input.filename().string(), {"-c"});
  ASSERT_EQ(run.process.exitCode, 0) << run.process.standardError;
  EXPECT_EQ(run.uefBytes.size(), golden.size());
  EXPECT_TRUE(run.uefBytes == golden)
      << "first difference at offset " << FirstDifference(run.uefBytes, golden)
      << "\nwritten: " << EndToEnd::ChunkSummary(run.uef)
      << "\ngolden:  " << EndToEnd::ChunkSummary(goldenFile);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, GoldenRun,
    ::testing::Values(GoldenRow{"ExampleRecording", EndToEnd::Edition::kStandard,
                                "examples/example.csw", "example.uef", ExampleBlocks},
                      GoldenRow{"SecurityWavesAndHiss", EndToEnd::Edition::kStandard,
                                "tests/data/tapesynth/security_hiss/security_hiss.csw",
                                "security_hiss.uef",
                                ManifestBbcBlocks("security_hiss/security_hiss.csw.manifest.json")},
                      GoldenRow{"PellinoSplitBlock", EndToEnd::Edition::kPellino,
                                "tests/data/tapesynth/split_block/split_block.csw",
                                "split_block.pellino.uef",
                                ManifestBbcBlocks("split_block/split_block.csw.manifest.json")}),
    TestSupport::RowName());

}  // namespace
