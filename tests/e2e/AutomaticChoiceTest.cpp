// The phase shift and the baud rate chosen by the converter itself when the command line gives
// no -w and no -y: recordings as they come from today's recording chains (inverted throughout,
// inverted from their second file on, a 300-baud file among 1200-baud ones) read with no
// options, and the options that the LOG prints reproduce the same UEF file; recordings that the
// default reads as well as anything keep it, with output identical to the default's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/ManifestReader.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace {

const std::filesystem::path kDataDir(KASPREL_TEST_DATA_DIR);

constexpr std::uint32_t kRateHz = 44100;
constexpr const char* kPhaseChosen = "Phase shift chosen automatically; the same as ";
constexpr const char* kBaudChosen = "Baud rate chosen automatically; the same as ";
// The options that switch both choices off and ask for today's default: phase +0 from the
// start, every block at 1200 baud.
const std::vector<std::string> kDefaultOptions{"-w", "0", "0", "-y", "1", "1200"};

/// The options printed on the LOG line that starts with the lead, without its final ".";
/// nothing when there is no such line.
std::optional<std::vector<std::string>> PrintedOptions(const std::string& log,
                                                       const std::string& lead) {
  for (const std::string& line : EndToEnd::Lines(log)) {
    if (line.rfind(lead, 0) != 0 || line.empty() || line.back() != '.') continue;
    std::istringstream words(line.substr(lead.size(), line.size() - lead.size() - 1));
    std::vector<std::string> options;
    for (std::string word; words >> word;) options.push_back(word);
    return options;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  return TestSupport::ReadFileBytes(path);
}

EndToEnd::ConverterRun Convert(const std::vector<std::uint8_t>& recording,
                               const std::vector<std::string>& options,
                               EndToEnd::Edition edition = EndToEnd::Edition::kStandard) {
  return EndToEnd::RunConverter(edition, recording, "tape.csw", options);
}

// ---------------------------------------------------------------------------------------------
// Recordings that need a choice.

struct ChoiceRow {
  std::string name;
  std::string folder;  // under tests/data/realworld
  /// The recording's name after the folder's: "_csw.csw" or the 16-bit WAV "_wav.wav".
  std::string recording;
  /// The LOG line that must say what was chosen, and the one that must not appear.
  const char* chosenLine;
  const char* absentLine;
};

void PrintTo(const ChoiceRow& row, std::ostream* out) {
  *out << row.name;
}

class ChoiceNeeded : public ::testing::TestWithParam<ChoiceRow> {
 protected:
  std::filesystem::path Folder() const { return kDataDir / "realworld" / GetParam().folder; }
  std::filesystem::path Recording() const {
    return Folder() / (GetParam().folder + GetParam().recording);
  }
  TestSupport::JsonValue Manifest() const {
    return TestSupport::ReadJsonFile(Folder() /
                                     (GetParam().folder + GetParam().recording + ".manifest.json"));
  }
  /// The options the tape needs, from the CSW recording's manifest: the WAV recording of the
  /// same tape needs the same ones (its manifest leaves them open, as they depend on how the
  /// waveform is cut into pulses).
  TestSupport::JsonValue NeededOptions() const {
    return TestSupport::ReadJsonFile(
        Folder() / (GetParam().folder + "_csw.csw.manifest.json"))["converter_options"]["standard"];
  }
  /// The name the recording is handed over under: its extension picks the reader.
  std::string InputName() const {
    return "tape" + GetParam().recording.substr(GetParam().recording.rfind('.'));
  }
  EndToEnd::ConverterRun ConvertRecording(const std::vector<std::uint8_t>& recording,
                                          const std::vector<std::string>& options) const {
    return EndToEnd::RunConverter(EndToEnd::Edition::kStandard, recording, InputName(), options);
  }
};

TEST_P(ChoiceNeeded, EveryBlockExactWithNoOptionsAndTheLogSaysWhatWasChosen) {
  const std::vector<TestSupport::ManifestBlock> blocks = TestSupport::ManifestBlocks(Manifest());
  std::vector<EndToEnd::ExpectedBlock> expected;
  std::vector<EndToEnd::Listing> listings;
  for (const TestSupport::ManifestBlock& block : blocks) {
    if (block.kind == "dummy") continue;  // carried by chunk 0x0111
    EndToEnd::ExpectedBlock wanted;
    wanted.bytes = block.bytes;
    expected.push_back(wanted);
    listings.push_back({block.file, block.blockNumber.value()});
  }
  ASSERT_GE(expected.size(), 4u);

  const EndToEnd::ConverterRun run = ConvertRecording(ReadBytes(Recording()), {});
  ASSERT_EQ(run.process.exitCode, 0) << run.process.standardError;
  const EndToEnd::BlockMatch match = EndToEnd::MatchBlocks(run.uef, expected);
  EXPECT_EQ(match.failure, "") << EndToEnd::ChunkSummary(run.uef);
  EXPECT_EQ(EndToEnd::FoundListings(run.log), listings) << run.log;
  EXPECT_FALSE(EndToEnd::HasLinesInOrder(EndToEnd::Lines(run.log),
                                         {"POSSIBLE DROPOUT - THE GAP IS LESS THAN 0.02 SECONDS."}))
      << run.log;
  EXPECT_TRUE(PrintedOptions(run.log, GetParam().chosenLine).has_value()) << run.log;
  EXPECT_FALSE(PrintedOptions(run.log, GetParam().absentLine).has_value()) << run.log;
}

TEST_P(ChoiceNeeded, ThePrintedOptionsGivenByHandReproduceTheSameUef) {
  const std::vector<std::uint8_t> recording = ReadBytes(Recording());
  const EndToEnd::ConverterRun automatic = ConvertRecording(recording, {});
  const std::optional<std::vector<std::string>> options =
      PrintedOptions(automatic.log, GetParam().chosenLine);
  ASSERT_TRUE(options.has_value()) << automatic.log;

  const EndToEnd::ConverterRun byHand = ConvertRecording(recording, *options);
  ASSERT_EQ(byHand.process.exitCode, 0) << byHand.process.standardError;
  EXPECT_EQ(EndToEnd::ChunkContents(byHand.uef), EndToEnd::ChunkContents(automatic.uef))
      << EndToEnd::ChunkSummary(byHand.uef) << "\n"
      << EndToEnd::ChunkSummary(automatic.uef);
  // With the options given nothing is chosen any more.
  EXPECT_FALSE(PrintedOptions(byHand.log, kPhaseChosen).has_value());
  EXPECT_FALSE(PrintedOptions(byHand.log, kBaudChosen).has_value());
}

TEST_P(ChoiceNeeded, TheChoiceIsTheOneTheRecordingNeeds) {
  const TestSupport::JsonValue manifest = Manifest();
  const EndToEnd::ConverterRun run = ConvertRecording(ReadBytes(Recording()), {});
  const std::vector<std::string> printed = PrintedOptions(run.log, GetParam().chosenLine).value();
  std::vector<std::string> needed;
  const TestSupport::JsonValue neededOptions = NeededOptions();
  for (const TestSupport::JsonValue& option : neededOptions.AsArray()) {
    needed.push_back(option.AsString());
  }
  ASSERT_EQ(printed.size(), needed.size()) << run.log;
  // A change of phase may be made anywhere in the gap where the recording's phase flips: the
  // sample number must lie in the silence around the flip, the rest must match.
  for (std::size_t i = 0; i < needed.size(); ++i) {
    if (i > 0 && needed[i - 1] == "-w" && needed[i] != "0") {
      double flip = -1.0;
      double gapStart = 0.0;
      double gapEnd = 0.0;
      for (const TestSupport::JsonValue& event : manifest["events"].AsArray()) {
        const std::string type = event["type"].AsString();
        const double start = event["start"].AsNumber();
        if (type == "phase_flip") flip = start;
        if (type == "gap" && flip < 0.0) gapStart = start;
        if (type == "gap" && flip >= 0.0 && gapEnd == 0.0) {
          gapEnd = start + event["seconds"].AsNumber();
        }
      }
      ASSERT_GE(flip, 0.0);
      const double seconds = std::stod(printed[i]) / kRateHz;
      EXPECT_GT(seconds, gapStart) << run.log;
      EXPECT_LT(seconds, gapEnd) << run.log;
    } else {
      EXPECT_EQ(printed[i], needed[i]) << run.log;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RealRecordings, ChoiceNeeded,
    ::testing::Values(
        ChoiceRow{"InvertedThroughout", "phase180", "_csw.csw", kPhaseChosen, kBaudChosen},
        ChoiceRow{"InvertedFromTheSecondFile", "phase_flip", "_csw.csw", kPhaseChosen, kBaudChosen},
        ChoiceRow{"SlowFileAmongFastOnes", "baud300_middle", "_csw.csw", kBaudChosen, kPhaseChosen},
        ChoiceRow{"InvertedThroughoutWav16", "phase180", "_wav.wav", kPhaseChosen, kBaudChosen},
        ChoiceRow{"InvertedFromTheSecondFileWav16", "phase_flip", "_wav.wav", kPhaseChosen,
                  kBaudChosen},
        ChoiceRow{"SlowFileAmongFastOnesWav16", "baud300_middle", "_wav.wav", kBaudChosen,
                  kPhaseChosen}),
    [](const ::testing::TestParamInfo<ChoiceRow>& row) { return row.param.name; });

// ---------------------------------------------------------------------------------------------
// Recordings where the default must stay, with the output of the default itself.

TestSupport::BbcFileOptions SmallFile(const std::string& name) {
  TestSupport::BbcFileOptions file;
  file.name = name;
  file.data.resize(300);
  for (std::size_t i = 0; i < file.data.size(); ++i) {
    file.data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return file;
}

std::vector<std::uint8_t> Csw(const TestSupport::TapeWriter& tape) {
  return TestSupport::TapeCsw(tape.Halves(), {.rateHz = kRateHz});
}

struct KeepRow {
  std::string name;
  std::vector<std::uint8_t> (*recording)();
  /// 5 when the UEF holds a defective block or no data block at all.
  int exitStatus = 0;
};

void PrintTo(const KeepRow& row, std::ostream* out) {
  *out << row.name;
}

std::vector<std::uint8_t> CleanTape() {
  return ReadBytes(kDataDir / "tapesynth" / "bbc_clean" / "bbc_clean.csw");
}

std::vector<std::uint8_t> DropoutInOneBlock() {
  return ReadBytes(kDataDir / "tapesynth" / "dropout" / "dropout.csw");
}

std::vector<std::uint8_t> NoDataAtAll() {
  TestSupport::TapeWriter tape;
  tape.Gap(0.5).Security("LSLLS").Gap(0.3).OddPulseSeconds(0.004, TestSupport::Level::High);
  tape.Gap(0.4).Security("SSLSL").Gap(0.5);
  return Csw(tape);
}

std::vector<std::uint8_t> CarrierOnly() {
  TestSupport::TapeWriter tape;
  tape.Gap(0.5).Carrier(4800).Gap(0.5);
  return Csw(tape);
}

std::vector<std::uint8_t> TwoCleanFilesWithAGap() {
  TestSupport::TapeWriter tape;
  tape.Gap(0.5);
  TestSupport::WriteBbcFile(tape, SmallFile("FIRST"));
  tape.Gap(1.0);
  TestSupport::WriteBbcFile(tape, SmallFile("SECOND"));
  tape.Gap(0.5);
  return Csw(tape);
}

class DefaultKept : public ::testing::TestWithParam<KeepRow> {};

TEST_P(DefaultKept, OutputIsTheDefaultsOwnWithNoExtraLine) {
  const std::vector<std::uint8_t> recording = GetParam().recording();
  const EndToEnd::ConverterRun automatic = Convert(recording, {});
  const EndToEnd::ConverterRun plain = Convert(recording, kDefaultOptions);
  ASSERT_EQ(automatic.process.exitCode, GetParam().exitStatus) << automatic.process.standardError;
  ASSERT_EQ(plain.process.exitCode, GetParam().exitStatus) << plain.process.standardError;

  EXPECT_EQ(EndToEnd::ChunkContents(automatic.uef), EndToEnd::ChunkContents(plain.uef))
      << EndToEnd::ChunkSummary(automatic.uef) << "\n"
      << EndToEnd::ChunkSummary(plain.uef);
  // Standard output carries the LOG's reports too (with its header).
  EXPECT_EQ(EndToEnd::LogWithoutHeader(automatic.process.standardOutput),
            EndToEnd::LogWithoutHeader(plain.process.standardOutput));
  EXPECT_EQ(automatic.process.standardError, plain.process.standardError);
  EXPECT_EQ(EndToEnd::LogWithoutHeader(automatic.log), EndToEnd::LogWithoutHeader(plain.log));
  EXPECT_FALSE(PrintedOptions(automatic.log, kPhaseChosen).has_value());
  EXPECT_FALSE(PrintedOptions(automatic.log, kBaudChosen).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, DefaultKept,
    ::testing::Values(KeepRow{"CleanTape", &CleanTape},
                      KeepRow{"DropoutInOneBlock", &DropoutInOneBlock, 5},
                      KeepRow{"NoDataAtAll", &NoDataAtAll, 5},
                      KeepRow{"CarrierOnly", &CarrierOnly, 5},
                      KeepRow{"TwoCleanFilesWithAGap", &TwoCleanFilesWithAGap}),
    [](const ::testing::TestParamInfo<KeepRow>& row) { return row.param.name; });

// With -w given, exactly the user's schedule is used: -w 0 0 on a tape inverted throughout
// reads it as today's default does (no block), and no phase is chosen.
TEST(ChoiceByTheUser, AnyPhaseOptionIsFollowedAsGiven) {
  const std::vector<std::uint8_t> recording =
      ReadBytes(kDataDir / "realworld" / "phase180" / "phase180_csw.csw");
  const EndToEnd::ConverterRun plain = Convert(recording, {"-w", "0", "0"});
  // No data block at all: the UEF is written, but holds nothing of the tape's files.
  ASSERT_EQ(plain.process.exitCode, 5) << plain.process.standardError;
  EXPECT_FALSE(PrintedOptions(plain.log, kPhaseChosen).has_value());
  EXPECT_TRUE(EndToEnd::FoundListings(plain.log).empty()) << plain.log;
  const auto phases = TestSupport::ChunksWithId(plain.uef, TestSupport::kUefPhaseChunk);
  ASSERT_EQ(phases.size(), 1u);
  EXPECT_EQ(TestSupport::ChunkUInt16(*phases[0]), 0);
}

// ---------------------------------------------------------------------------------------------
// The Pellino edition: with neither -p nor -l, the expected phase +0 or +180 that reads better.

constexpr const char* kPellinoChosen =
    "Expected phase shift +180 chosen automatically; the same as -p.";

struct PellinoRow {
  std::string name;
  std::filesystem::path input;  // under tests/data
  std::filesystem::path manifest;
  bool inverted;
};

void PrintTo(const PellinoRow& row, std::ostream* out) {
  *out << row.name;
}

class PellinoChoice : public ::testing::TestWithParam<PellinoRow> {};

TEST_P(PellinoChoice, EveryBlockExactWithNoOptionsAndAsWithTheOptionWhenInverted) {
  const PellinoRow& row = GetParam();
  std::vector<EndToEnd::ExpectedBlock> expected;
  for (const TestSupport::ManifestBlock& block :
       TestSupport::ManifestBlocks(TestSupport::ReadJsonFile(kDataDir / row.manifest))) {
    if (block.kind != "bbc") continue;
    EndToEnd::ExpectedBlock wanted;
    wanted.bytes = block.bytes;
    expected.push_back(wanted);
  }
  ASSERT_FALSE(expected.empty());
  const std::vector<std::uint8_t> recording = ReadBytes(kDataDir / row.input);
  const std::string name = row.input.filename().string();

  const EndToEnd::ConverterRun automatic =
      EndToEnd::RunConverter(EndToEnd::Edition::kPellino, recording, name, {});
  ASSERT_EQ(automatic.process.exitCode, 0) << automatic.process.standardError;
  EXPECT_EQ(EndToEnd::MatchBlocks(automatic.uef, expected).failure, "")
      << EndToEnd::ChunkSummary(automatic.uef);
  const std::vector<std::string> lines = EndToEnd::Lines(automatic.log);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kPellinoChosen), row.inverted ? 1 : 0)
      << automatic.log;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Expected phase shift is +180."),
            row.inverted ? 1 : 0)
      << automatic.log;

  if (row.inverted) {
    const EndToEnd::ConverterRun byHand =
        EndToEnd::RunConverter(EndToEnd::Edition::kPellino, recording, name, {"-p"});
    EXPECT_EQ(EndToEnd::ChunkContents(byHand.uef), EndToEnd::ChunkContents(automatic.uef));
    std::vector<std::string> reports = EndToEnd::LogWithoutHeader(automatic.process.standardOutput);
    reports.erase(std::remove(reports.begin(), reports.end(), kPellinoChosen), reports.end());
    EXPECT_EQ(EndToEnd::LogWithoutHeader(byHand.process.standardOutput), reports);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, PellinoChoice,
    ::testing::Values(PellinoRow{"Inverted8BitWav", "tapesynth/wav_inverted/wav_inverted.wav",
                                 "tapesynth/wav_inverted/wav_inverted.wav.manifest.json", true},
                      PellinoRow{"InvertedCsw", "realworld/phase180/phase180_csw.csw",
                                 "realworld/phase180/phase180_csw.csw.manifest.json", true},
                      // Read by the audio reader as 8-bit samples, in the trials as in the run.
                      PellinoRow{"Inverted16BitWav", "realworld/phase180/phase180_wav.wav",
                                 "realworld/phase180/phase180_wav.wav.manifest.json", true},
                      PellinoRow{"Clean8BitWav", "tapesynth/wav_44k_noise/wav_44k_noise.wav",
                                 "tapesynth/wav_44k_noise/wav_44k_noise.wav.manifest.json", false},
                      PellinoRow{"CleanCsw", "tapesynth/bbc_clean/bbc_clean.csw",
                                 "tapesynth/bbc_clean/bbc_clean.csw.manifest.json", false}),
    [](const ::testing::TestParamInfo<PellinoRow>& row) { return row.param.name; });

}  // namespace
