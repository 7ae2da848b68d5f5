// The recovery reading end to end: worn recordings (tests/data/recovery) whose blocks the first
// reading loses come back whole in the UEF file, each said in the LOG after its block's report,
// marked in the closing summary and described in the report; a clean recording gets no second
// reading at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/LauncherRun.h"
#include "tests/support/ManifestReader.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace {

using TestSupport::Edition;

const std::filesystem::path kRecoveryDir =
    std::filesystem::path(KASPREL_TEST_DATA_DIR) / "recovery";

constexpr const char* kReadAgain = "Block read again by the recovery reading: CRCs good";
constexpr const char* kFoundInHole =
    "Block missed by the first reading, found by the recovery reading: CRCs good";

struct WornCase {
  std::string name;
  std::string file;
  Edition edition = Edition::kStandard;
  /// The LOG lines of the recovery reading expected, of each kind.
  int readAgain = 0;
  int foundInHoles = 0;
};

int CountLinesStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(start, 0) == 0;
  }));
}

class WornRecordings : public ::testing::TestWithParam<WornCase> {};

TEST_P(WornRecordings, EveryBlockComesBackAndIsMarked) {
  const WornCase& c = GetParam();
  const TestSupport::LauncherRun run(c.edition, {"-i", c.file, "-j"},
                                     {{c.file, TestSupport::ReadFileBytes(kRecoveryDir / c.file)}});
  ASSERT_TRUE(run.HasOutputsFor(c.file)) << run.Process().standardError;

  // Every block the recording holds, exact and in order, among the UEF's data chunks.
  std::vector<TestSupport::ManifestBlock> expected;
  for (TestSupport::ManifestBlock& block : TestSupport::ManifestBlocks(
           TestSupport::ReadJsonFile(kRecoveryDir / (c.file + ".manifest.json")))) {
    if (block.kind == "bbc") expected.push_back(std::move(block));
  }
  const std::vector<std::vector<std::uint8_t>> written = TestSupport::DataBlocks(run.Uef(c.file));
  ASSERT_EQ(expected.size(), 2U);
  auto at = written.begin();
  for (const TestSupport::ManifestBlock& block : expected) {
    at = std::find(at, written.end(), block.bytes);
    ASSERT_NE(at, written.end()) << "block " << block.blockNumber.value_or(-1) << " not written";
    ++at;
  }

  // The LOG says which blocks the second reading brought back, each after the block's report.
  const std::vector<std::string> log = run.LogLines(c.file);
  EXPECT_EQ(CountLinesStartingWith(log, kReadAgain), c.readAgain);
  EXPECT_EQ(CountLinesStartingWith(log, kFoundInHole), c.foundInHoles);
  // (The block's report is its "Found" line and the counts of blocks and files written.)
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].find("by the recovery reading") == std::string::npos) continue;
    std::size_t found = i;
    while (found > 0 && log[found].rfind("Found : ", 0) != 0) --found;
    EXPECT_EQ(log[found].rfind("Found : WORN", 0), 0U) << "before: " << log[found];
    EXPECT_LE(i - found, 3U) << "the line is not right after the block's report";
  }

  // The summary marks them, and the report says how each was read.
  const int recovered = c.readAgain + c.foundInHoles;
  const std::string& summary = run.Process().standardError;
  EXPECT_NE(summary.find("Read again from the recording by the recovery reading:"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("\"WORN\" block 01"), std::string::npos) << summary;
  EXPECT_NE(summary.find(": recovered"), std::string::npos) << summary;
  const TestSupport::JsonValue report =
      TestSupport::ParseJson(run.Folder().ReadText(c.file.substr(0, c.file.size() - 3) + "json"));
  EXPECT_EQ(report["report_format"].AsInt(), 2);
  int described = 0;
  for (const TestSupport::JsonValue& block : report["blocks"].AsArray()) {
    const TestSupport::JsonValue& recovery = block["recovery"];
    if (recovery.IsNull()) continue;
    ++described;
    EXPECT_EQ(recovery["method"].AsString(), "recovery reading");
    EXPECT_GT(recovery["confidence"].AsNumber(), 0.5);
    EXPECT_LE(recovery["confidence"].AsNumber(), 1.0);
    EXPECT_EQ(block["state"].AsString(), "good");
    EXPECT_EQ(block["check"].AsString(), "ok");
  }
  EXPECT_EQ(described, recovered);
}

// The Pellino edition's first reading finds no block in the worn copy, and neither edition's
// finds one under the hum: with no options the recovery reading reads those recordings whole.
// The CSW file cut at the zero crossings of a hissy recording is read again from its pulses.
INSTANTIATE_TEST_SUITE_P(
    Recovery, WornRecordings,
    ::testing::Values(WornCase{"WornStandard", "worn.worn.wav", Edition::kStandard, 1, 0},
                      WornCase{"WornPellino", "worn.worn.wav", Edition::kPellino, 0, 2},
                      WornCase{"HumStandard", "worn.hum6.wav", Edition::kStandard, 0, 2},
                      WornCase{"HumPellino", "worn.hum6.wav", Edition::kPellino, 0, 2},
                      WornCase{"NoisyCswStandard", "worn.snr10.csw", Edition::kStandard, 2, 0},
                      WornCase{"NoisyCswPellino", "worn.snr10.csw", Edition::kPellino, 2, 0}),
    TestSupport::RowName());

// Options that set how the first reading reads (its phase, measuring by peak, the baud rate,
// block form or calibration of the first block) ask for that reading, even where it finds no
// block: nothing is read again, and the outcome stays the one the options give.
struct FixedReadingCase {
  std::string name;
  Edition edition = Edition::kStandard;
  std::vector<std::string> options;
};

class OptionsThatFixTheReading : public ::testing::TestWithParam<FixedReadingCase> {};

TEST_P(OptionsThatFixTheReading, LeaveARecordingWithNoBlockAsRead) {
  const FixedReadingCase& c = GetParam();
  const std::string file = "worn.hum6.wav";
  std::vector<std::string> arguments = {"-i", file};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  const TestSupport::LauncherRun run(c.edition, arguments,
                                     {{file, TestSupport::ReadFileBytes(kRecoveryDir / file)}});
  ASSERT_TRUE(run.HasOutputsFor(file)) << run.Process().standardError;
  EXPECT_EQ(run.Process().exitCode, 5) << run.Process().standardError;
  // The standard edition writes what it misread as it read it, but no block comes back whole.
  const std::vector<std::vector<std::uint8_t>> written = TestSupport::DataBlocks(run.Uef(file));
  for (const TestSupport::ManifestBlock& block : TestSupport::ManifestBlocks(
           TestSupport::ReadJsonFile(kRecoveryDir / (file + ".manifest.json")))) {
    if (block.kind != "bbc") continue;
    EXPECT_EQ(std::find(written.begin(), written.end(), block.bytes), written.end())
        << "block " << block.blockNumber.value_or(-1) << " read again";
  }
  EXPECT_EQ(run.Log(file).find("recovery reading"), std::string::npos);
  EXPECT_EQ(run.Process().standardError.find("recovery reading"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, OptionsThatFixTheReading,
    ::testing::Values(FixedReadingCase{"PellinoPhase", Edition::kPellino, {"-p"}},
                      FixedReadingCase{"PellinoByPeak", Edition::kPellino, {"-l"}},
                      FixedReadingCase{"StandardPhase", Edition::kStandard, {"-w", "0", "0"}},
                      FixedReadingCase{"StandardBaudRate", Edition::kStandard, {"-y", "1", "1200"}},
                      FixedReadingCase{"StandardFormat", Edition::kStandard, {"-z", "1", "BBC"}},
                      FixedReadingCase{
                          "StandardCalibration", Edition::kStandard, {"-s", "1", "1200"}}),
    TestSupport::RowName());

// A recording that the first reading reads whole is not read again: no line, no mark, no
// report entry.
TEST(Recovery, ACleanRecordingIsNotReadAgain) {
  const std::filesystem::path clean = std::filesystem::path(KASPREL_TEST_DATA_DIR) / "realworld" /
                                      "formats" / "formats_s16_44k.wav";
  for (const Edition edition : {Edition::kStandard, Edition::kPellino}) {
    const TestSupport::LauncherRun run(edition, {"-i", "clean.wav", "-j"},
                                       {{"clean.wav", TestSupport::ReadFileBytes(clean)}});
    ASSERT_TRUE(run.HasOutputsFor("clean.wav"));
    EXPECT_EQ(run.Process().exitCode, 0) << run.Process().standardError;
    EXPECT_EQ(run.Log("clean.wav").find("recovery reading"), std::string::npos);
    EXPECT_EQ(run.Process().standardError.find("recovery reading"), std::string::npos);
    const TestSupport::JsonValue report =
        TestSupport::ParseJson(run.Folder().ReadText("clean.json"));
    for (const TestSupport::JsonValue& block : report["blocks"].AsArray()) {
      EXPECT_TRUE(block["recovery"].IsNull());
    }
  }
}

}  // namespace
