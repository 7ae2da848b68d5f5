// Whether the closing word can be trusted: the exit status (5 exactly when the tape as found
// shows damage), the summary that names what was lost and where, and the report's account of
// it, on tapes made here with a known content: clean, damaged in each way a tape is damaged,
// and read by loaders whose blocks follow their own scheme, which is not damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/TempDir.h"

namespace {

using EndToEnd::Edition;
using Json = nlohmann::json;
using TestSupport::BbcBlockHeader;
using TestSupport::TapeWriter;

constexpr int kDamageStatus = 5;
constexpr std::uint32_t kInterBlockCycles = 2160;

std::vector<std::uint8_t> Data(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
  return data;
}

std::vector<std::uint8_t> Block(const std::string& name, std::uint16_t number, bool last,
                                std::size_t size = 64) {
  BbcBlockHeader header;
  header.name = name;
  header.loadAddress = 0x1900;
  header.execAddress = 0x8023;
  header.blockNumber = number;
  header.flag = last ? TestSupport::kBbcLastBlockFlag : 0;
  return TestSupport::BbcBlockBytes(header, Data(size, static_cast<std::uint8_t>(number)));
}

/// A file's leader (carrier, dummy byte, carrier) and its blocks with carrier between them;
/// the last block ends the file when `ends`, and a trailer and a second of silence follow.
void File(TapeWriter& tape, const std::string& name, int blocks, bool ends = true,
          std::uint16_t firstNumber = 0) {
  tape.DummyByte(2400, 4800);
  for (int i = 0; i < blocks; ++i) {
    if (i > 0) tape.Carrier(kInterBlockCycles);
    tape.Bytes(Block(name, static_cast<std::uint16_t>(firstNumber + i), ends && i == blocks - 1));
  }
  tape.Carrier(1200).Gap(1.0);
}

/// Loud noise: half waves of random lengths near those of the tape's two tones, so that scraps
/// of tone and security waves are found in it, but no block.
void Noise(TapeWriter& tape, double seconds) {
  std::mt19937 random(11);
  std::uniform_int_distribution<std::uint32_t> length(8, 20);
  TestSupport::Level level = TestSupport::Level::High;
  for (std::uint64_t samples = 0; samples < static_cast<std::uint64_t>(seconds * 44100);) {
    const std::uint32_t pulse = length(random);
    tape.OddPulseSamples(pulse, level);
    level = level == TestSupport::Level::High ? TestSupport::Level::Low : TestSupport::Level::High;
    samples += pulse;
  }
}

std::vector<std::uint8_t> Csw(const TapeWriter& tape) {
  return TestSupport::TapeCsw(tape.Halves());
}

std::vector<std::uint8_t> CleanTape() {
  TapeWriter tape;
  tape.Gap(0.5);
  File(tape, "FIRST", 3);
  File(tape, "SECOND", 2);
  return Csw(tape);
}

// Block 1 of FIRST was recorded over with silence as long as the block.
std::vector<std::uint8_t> SilenceOverOneBlock() {
  TapeWriter tape;
  tape.Gap(0.5).DummyByte(2400, 4800).Bytes(Block("FIRST", 0, false)).Carrier(kInterBlockCycles);
  TapeWriter lost;
  lost.Bytes(Block("FIRST", 1, false));
  tape.Gap(lost.DurationSeconds());
  tape.Carrier(kInterBlockCycles).Bytes(Block("FIRST", 2, true)).Carrier(1200).Gap(1.0);
  File(tape, "SECOND", 2);
  return Csw(tape);
}

// Noise from the middle of SECOND's block 1 to the end: its later blocks are gone.
std::vector<std::uint8_t> NoiseOverAFile() {
  TapeWriter tape;
  tape.Gap(0.5);
  File(tape, "FIRST", 2);
  tape.DummyByte(2400, 4800).Bytes(Block("SECOND", 0, false)).Carrier(kInterBlockCycles);
  const std::vector<std::uint8_t> next = Block("SECOND", 1, false);
  tape.Bytes(std::span(next).first(next.size() / 2));
  Noise(tape, 6.0);
  return Csw(tape);
}

// The recording stops in the carrier tone after SECOND's block 1, before its last block.
std::vector<std::uint8_t> CutBetweenBlocks() {
  TapeWriter tape;
  tape.Gap(0.5);
  File(tape, "FIRST", 2);
  tape.DummyByte(2400, 4800).Bytes(Block("SECOND", 0, false)).Carrier(kInterBlockCycles);
  tape.Bytes(Block("SECOND", 1, false)).Carrier(600);
  return Csw(tape);
}

// SECOND's leader and block 0 were recorded over with silence, in the gap after FIRST: its
// first block read is block 1, which no loader's own numbering starts with after a whole file.
std::vector<std::uint8_t> BlockZeroLostAfterAGap() {
  TapeWriter tape;
  tape.Gap(0.5);
  File(tape, "FIRST", 2);
  TapeWriter lost;
  lost.DummyByte(2400, 4800).Bytes(Block("SECOND", 0, false));
  tape.Gap(lost.DurationSeconds()).Carrier(kInterBlockCycles);
  tape.Bytes(Block("SECOND", 1, false)).Carrier(kInterBlockCycles);
  tape.Bytes(Block("SECOND", 2, true)).Carrier(1200).Gap(1.0);
  return Csw(tape);
}

// A protected game's loader shows a scrolling message: every block has a name of its own and
// the numbers run on from &0100; the last one ends the file.
std::vector<std::uint8_t> NameForEveryBlock() {
  TapeWriter tape;
  tape.Gap(0.5);
  File(tape, "LOADER", 1);
  tape.DummyByte(2400, 4800);
  constexpr int kBlocks = 12;
  for (int i = 0; i < kBlocks; ++i) {
    if (i > 0) tape.Carrier(kInterBlockCycles);
    const std::string name = "Loading" + std::string(1, static_cast<char>('A' + i));
    tape.Bytes(Block(name, static_cast<std::uint16_t>(0x100 + i), i == kBlocks - 1, 32));
  }
  tape.Carrier(1200).Gap(1.0);
  return Csw(tape);
}

// Two names that differ only by a trailing space, the second numbered on from the first.
std::vector<std::uint8_t> TrailingSpaceNames() {
  TapeWriter tape;
  tape.Gap(0.5).DummyByte(2400, 4800);
  tape.Bytes(Block("Swarm1", 0, false)).Carrier(kInterBlockCycles);
  tape.Bytes(Block("Swarm1", 1, false)).Carrier(kInterBlockCycles);
  tape.Bytes(Block("Swarm1 ", 2, false)).Carrier(kInterBlockCycles);
  tape.Bytes(Block("Swarm1 ", 3, true)).Carrier(1200).Gap(1.0);
  return Csw(tape);
}

// Between two BBC files, a block of 8N1 bytes that is no BBC block (no sync byte), then a run
// of bytes with two stop bits.
std::vector<std::uint8_t> CustomBlocksBetweenFiles() {
  TapeWriter tape;
  tape.Gap(0.5);
  File(tape, "FIRST", 2);
  tape.Carrier(2160).Bytes(Data(40, 0x51)).Gap(0.5);
  tape.Carrier(2160).FormattedBytes(Data(40, 0x13), {8, 'N', 2}).Gap(0.5);
  File(tape, "SECOND", 2);
  return Csw(tape);
}

// A loader that leaves two-byte fragments in the carrier tone between its blocks.
std::vector<std::uint8_t> FragmentsBetweenBlocks() {
  TapeWriter tape;
  tape.Gap(0.5).DummyByte(2400, 4800);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      tape.Carrier(600).Bytes(std::vector<std::uint8_t>{0x12, static_cast<std::uint8_t>(i)});
      tape.Carrier(kInterBlockCycles);
    }
    tape.Bytes(Block("FRAGS", static_cast<std::uint16_t>(i), i == 3));
  }
  tape.Carrier(1200).Gap(1.0);
  return Csw(tape);
}

// One block of a file recorded at 300 baud between two at 1200, with carrier tone between
// them and no gap: the rate changes at a block boundary.
std::vector<std::uint8_t> SlowBlockWithoutGap() {
  TapeWriter tape;
  tape.Gap(0.5).DummyByte(2400, 4800);
  BbcBlockHeader header;
  header.name = "MIXED";
  header.loadAddress = 0x1900;
  header.execAddress = 0x8023;
  const std::vector<std::uint8_t> ones(64, 0xFF);
  tape.Bytes(TestSupport::BbcBlockBytes(header, ones)).Carrier(kInterBlockCycles);
  header.blockNumber = 1;
  tape.SetBaud(300).Bytes(TestSupport::BbcBlockBytes(header, Data(96, 3)));
  tape.SetBaud(1200).Carrier(kInterBlockCycles);
  header.blockNumber = 2;
  header.flag = TestSupport::kBbcLastBlockFlag;
  tape.Bytes(TestSupport::BbcBlockBytes(header, ones)).Carrier(1200).Gap(1.0);
  return Csw(tape);
}

struct DamageRow {
  std::string name;
  Edition edition;
  std::function<std::vector<std::uint8_t>()> recording;
  int exitStatus;
  /// Texts the summary holds, each within one line, and texts none of its lines holds.
  std::vector<std::string> summaryHolds;
  std::vector<std::string> summaryLacks;
  /// The report's counts.
  int goodBlocks;
  int missingBlocks;
  int incompleteFiles;
  int lostStretches;
  int customData;
};

void PrintTo(const DamageRow& row, std::ostream* out) {
  *out << row.name;
}

class TapeDamage : public ::testing::TestWithParam<DamageRow> {};

TEST_P(TapeDamage, StatusSummaryAndReportTellWhatWasFound) {
  const DamageRow& row = GetParam();
  const EndToEnd::ConverterRun run =
      EndToEnd::RunConverter(row.edition, row.recording(), "tape.csw", {"-j"});
  const std::string& errors = run.process.standardError;
  EXPECT_EQ(run.process.exitCode, row.exitStatus) << errors;
  const std::vector<std::string> summary = EndToEnd::Lines(errors);
  const auto holds = [&](const std::string& part) {
    return std::any_of(summary.begin(), summary.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  };
  for (const std::string& part : row.summaryHolds) {
    EXPECT_TRUE(holds(part)) << "no line holds \"" << part << "\" in:\n" << errors;
  }
  for (const std::string& part : row.summaryLacks) {
    EXPECT_FALSE(holds(part)) << "a line holds \"" << part << "\" in:\n" << errors;
  }
  ASSERT_TRUE(run.report.has_value());
  const Json report = Json::parse(*run.report);
  EXPECT_EQ(report["exit_status"], row.exitStatus);
  const Json& counts = report["counts"];
  EXPECT_EQ(counts["good_blocks"], row.goodBlocks) << errors;
  EXPECT_EQ(counts["missing_blocks"], row.missingBlocks);
  EXPECT_EQ(counts["incomplete_files"], row.incompleteFiles);
  EXPECT_EQ(counts["lost_stretches"], row.lostStretches);
  EXPECT_EQ(counts["custom_data"], row.customData);
  EXPECT_EQ(report["lost_stretches"].size(), static_cast<std::size_t>(row.lostStretches));
  EXPECT_EQ(report["custom_data"].size(), static_cast<std::size_t>(row.customData));
}

std::vector<DamageRow> Rows() {
  std::vector<DamageRow> rows;
  for (const Edition edition : {Edition::kStandard, Edition::kPellino}) {
    const bool pe = edition == Edition::kPellino;
    const auto named = [pe](const char* name) { return std::string(name) + (pe ? "Pellino" : ""); };
    rows.push_back({named("CleanTape"),
                    edition,
                    CleanTape,
                    0,
                    {"5 blocks in 2 files: 5 good, 0 defective, 0 missing."},
                    {"Incomplete", "no block read", "Custom data"},
                    5,
                    0,
                    0,
                    0,
                    0});
    rows.push_back({named("SilenceOverOneBlock"),
                    edition,
                    SilenceOverOneBlock,
                    kDamageStatus,
                    {"Missing: \"FIRST\" block 01 before 0:00:"},
                    {"Incomplete"},
                    4,
                    1,
                    0,
                    0,
                    0});
    rows.push_back(
        {named("NoiseOverAFile"),
         edition,
         NoiseOverAFile,
         kDamageStatus,
         {"Incomplete: \"SECOND\": no last block after 0:00:", ": tape signal but no block read"},
         {},
         3,
         0,
         1,
         1,
         0});
    rows.push_back({named("CutBetweenBlocks"),
                    edition,
                    CutBetweenBlocks,
                    kDamageStatus,
                    {"File \"SECOND\"", "no last block", "Incomplete: \"SECOND\""},
                    {"Defective"},
                    4,
                    0,
                    1,
                    0,
                    0});
    rows.push_back({named("BlockZeroLostAfterAGap"),
                    edition,
                    BlockZeroLostAfterAGap,
                    kDamageStatus,
                    {"Missing: \"SECOND\" block 00 before 0:00:"},
                    {"Incomplete"},
                    4,
                    1,
                    0,
                    0,
                    0});
    rows.push_back({named("NameForEveryBlock"),
                    edition,
                    NameForEveryBlock,
                    0,
                    {"13 good, 0 defective, 0 missing."},
                    {"Incomplete", "Missing"},
                    13,
                    0,
                    0,
                    0,
                    0});
    rows.push_back({named("TrailingSpaceNames"),
                    edition,
                    TrailingSpaceNames,
                    0,
                    {"File \"Swarm1\" ", "File \"Swarm1 \" ", "0 missing"},
                    {"Incomplete"},
                    4,
                    0,
                    0,
                    0,
                    0});
    rows.push_back({named("FragmentsBetweenBlocks"),
                    edition,
                    FragmentsBetweenBlocks,
                    0,
                    {"4 good, 0 defective, 0 missing.",
                     "Custom data, kept as read: no check "
                     "confirms it: 3 stretches"},
                    {"Incomplete", "Defective"},
                    4,
                    0,
                    0,
                    0,
                    3});
  }
  // The Pellino edition reads BBC blocks only: the custom blocks are told apart in the
  // standard edition, which keeps them.
  rows.push_back({"CustomBlocksBetweenFiles",
                  Edition::kStandard,
                  CustomBlocksBetweenFiles,
                  0,
                  {"4 good, 0 defective, 0 missing.",
                   "Custom data, kept as read: no check confirms it: 2 stretches"},
                  {"Incomplete", "Defective", "File \"?\""},
                  4,
                  0,
                  0,
                  0,
                  2});
  rows.push_back({"SlowBlockWithoutGap",
                  Edition::kStandard,
                  SlowBlockWithoutGap,
                  0,
                  {"3 blocks in 1 file: 3 good, 0 defective, 0 missing.",
                   "baud rate: the same as -y 2 300 -y 3 1200"},
                  {"Defective", "Missing"},
                  3,
                  0,
                  0,
                  0,
                  0});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, TapeDamage, ::testing::ValuesIn(Rows()),
                         [](const auto& row) { return row.param.name; });

// A dropout of 40 ms inside block 1 of a file: the block is misread.
std::vector<std::uint8_t> DropoutInABlock() {
  TapeWriter tape;
  tape.Gap(0.5);
  TestSupport::BbcFileOptions file;
  file.name = "HOLEY";
  file.data = Data(700, 5);
  file.dropoutBefore = TestSupport::BlockPosition{1, 100};
  TestSupport::WriteBbcFile(tape, file);
  return Csw(tape);
}

// The bell of a data error rings on a terminal only: under a pseudo-terminal (script) it is in
// the output, unless -b; into a pipe it never goes (the table above reads standard output
// through a pipe, and every decoder test checks that it holds no bell).
struct BellRow {
  std::string name;
  Edition edition;
  std::vector<std::string> options;
  bool rings;
};

class BellOnATerminal : public ::testing::TestWithParam<BellRow> {};

TEST_P(BellOnATerminal, RingsForDataErrorsUnlessTurnedOff) {
  const std::filesystem::path script = "/usr/bin/script";
  if (!std::filesystem::exists(script)) GTEST_SKIP() << "script (bsdutils) is not installed";
  const BellRow& row = GetParam();
  const TestSupport::TempDir folder;
  folder.Write("tape.csw", DropoutInABlock());
  std::string command = "'" + TestSupport::LauncherPath(row.edition).string() + "' tape.csw";
  for (const std::string& option : row.options) command += " " + option;
  TestSupport::RunOptions options;
  options.workingDirectory = folder.Path();
  options.environment.emplace_back("XDG_CONFIG_HOME", (folder.Path() / "settings").string());
  const TestSupport::RunResult run =
      TestSupport::RunProgram(script, {"-q", "-e", "-c", command, "/dev/null"}, options);
  EXPECT_EQ(run.exitCode, kDamageStatus) << run.standardError;
  EXPECT_NE(run.standardOutput.find("Summary: "), std::string::npos) << run.standardOutput;
  EXPECT_EQ(run.standardOutput.find('\a') != std::string::npos, row.rings) << run.standardOutput;
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, BellOnATerminal,
    ::testing::Values(BellRow{"Standard", Edition::kStandard, {}, true},
                      BellRow{"StandardWithB", Edition::kStandard, {"-b"}, false},
                      BellRow{"Pellino", Edition::kPellino, {}, true},
                      BellRow{"PellinoWithB", Edition::kPellino, {"-b"}, false}),
    [](const auto& row) { return row.param.name; });

}  // namespace
