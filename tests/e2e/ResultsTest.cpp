// The results a user or a script acts on, from the real launchers: the closing summary on
// standard error, the exit status (5 when the UEF is not a whole tape), the warning when nothing
// was found, the JSON report of -j checked against the manifests of the independent recordings
// and against the fields its documentation lists, and the first commands a newcomer types.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/BackgroundProgram.h"
#include "tests/support/LauncherRun.h"
#include "tests/support/ManifestReader.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using EndToEnd::Edition;

const fs::path kTapesynthDir = fs::path(KASPREL_TEST_DATA_DIR) / "tapesynth";
const fs::path kDocsDir = fs::path(KASPREL_TEST_DATA_DIR).parent_path().parent_path() / "docs";
constexpr int kDataFaultsStatus = 5;
constexpr std::size_t kMostSummaryLines = 30;

std::vector<std::uint8_t> TapesynthRecording(const std::string& relative) {
  return TestSupport::ReadFileBytes(kTapesynthDir / relative);
}

/// A CSW file of these pulses at 44.1 kHz.
std::vector<std::uint8_t> CswOf(const std::vector<std::uint32_t>& pulses) {
  return TestSupport::CswBytes(pulses, 44100, TestSupport::CswCompression::Rle, false);
}

/// Three seconds at one level: nothing crosses zero.
std::vector<std::uint8_t> SilentRecording() {
  return CswOf({3 * 44100});
}

/// Three seconds of pulses one or two samples long: far too short for any wave of a tape.
std::vector<std::uint8_t> HissRecording() {
  std::mt19937 random(7);
  std::vector<std::uint32_t> pulses;
  for (std::uint32_t total = 0; total < 3 * 44100;) {
    const std::uint32_t pulse = 1 + random() % 2;
    pulses.push_back(pulse);
    total += pulse;
  }
  return CswOf(pulses);
}

std::vector<std::string> SummaryLines(const std::string& standardError) {
  return EndToEnd::Lines(standardError);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// The end of every conversion: summary, status, report

struct ResultRow {
  const char* name;
  Edition edition;
  std::function<std::vector<std::uint8_t>()> recording;
  const char* inputName;
  std::vector<std::string> options;
  int exitStatus;
  /// Texts the summary holds, each within one line.
  std::vector<std::string> summaryHolds;
  /// What the report's counts say: blocks, defective blocks, files.
  int blocks;
  int defectiveBlocks;
  int files;
};

void PrintTo(const ResultRow& row, std::ostream* out) {
  *out << row.name;
}

class ConversionResult : public ::testing::TestWithParam<ResultRow> {};

TEST_P(ConversionResult, SummarisedOnStandardErrorWithItsStatusAndReport) {
  const ResultRow& row = GetParam();
  std::vector<std::string> options = row.options;
  options.emplace_back("-j");
  const EndToEnd::ConverterRun run =
      EndToEnd::RunConverter(row.edition, row.recording(), row.inputName, options);

  EXPECT_EQ(run.process.exitCode, row.exitStatus) << run.process.standardError;
  const std::vector<std::string> summary = SummaryLines(run.process.standardError);
  ASSERT_FALSE(summary.empty());
  EXPECT_TRUE(summary[0].starts_with("Summary: ")) << run.process.standardError;
  EXPECT_LE(summary.size(), kMostSummaryLines);
  for (const std::string& part : row.summaryHolds) {
    EXPECT_TRUE(std::any_of(summary.begin(), summary.end(),
                            [&](const std::string& line) { return Contains(line, part); }))
        << "no line holds \"" << part << "\" in:\n"
        << run.process.standardError;
  }
  // Standard output keeps the LOG's lines only.
  EXPECT_FALSE(Contains(run.process.standardOutput, "Summary: "));

  ASSERT_TRUE(run.report.has_value()) << "no report written";
  const Json report = Json::parse(*run.report);
  EXPECT_EQ(report["exit_status"], row.exitStatus);
  EXPECT_EQ(report["program"]["edition"],
            row.edition == Edition::kStandard ? "standard" : "pellino");
  EXPECT_EQ(report["input"]["name"], row.inputName);
  EXPECT_EQ(report["counts"]["blocks"], row.blocks);
  EXPECT_EQ(report["counts"]["defective_blocks"], row.defectiveBlocks);
  EXPECT_EQ(report["counts"]["files"], row.files);
  EXPECT_TRUE(report["interruption"].is_null());
  const bool nothingFound = row.blocks == 0;
  const Json& warnings = report["warnings"];
  EXPECT_EQ(std::any_of(warnings.begin(), warnings.end(),
                        [](const Json& w) { return w["kind"] == "nothing-found"; }),
            nothingFound);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, ConversionResult,
    ::testing::Values(
        ResultRow{"CleanTape",
                  Edition::kStandard,
                  [] { return TapesynthRecording("bbc_clean/bbc_clean.csw"); },
                  "clean.csw",
                  {},
                  0,
                  {"Summary: clean.hq.uef written; 4 blocks in 2 files: 4 good, 0 defective, 0 "
                   "missing.",
                   "File \"PROGRAM\"  load 00001900  exec 00008023  length 600: 3 good",
                   "File \"DATA\"  load 00003000  exec 00003000  length 100: 1 good",
                   "Chosen automatically: wavelength calibration from file 1: 1200 baud"},
                  4,
                  0,
                  2},
        // The dropout spoils block 1 of HOLEY: it is named with its place on the tape.
        ResultRow{"DropoutInOneBlock",
                  Edition::kStandard,
                  [] { return TapesynthRecording("dropout/dropout.csw"); },
                  "drop.csw",
                  {},
                  kDataFaultsStatus,
                  {"File \"HOLEY\"", "Defective: \"HOLEY\" block 01 at 0:00:08.7 (sample "},
                  5,
                  2,
                  1},
        ResultRow{
            "SilentRecording",
            Edition::kStandard,
            SilentRecording,
            "quiet.csw",
            {},
            kDataFaultsStatus,
            {"0 blocks in 0 files", "Warning: no data block was found in quiet.csw.",
             "The recording: 3.0 seconds at 44100 samples/s", "It looks like silence.", "Next: "},
            0,
            0,
            0},
        ResultRow{"HissOnly",
                  Edition::kStandard,
                  HissRecording,
                  "hiss.csw",
                  {},
                  kDataFaultsStatus,
                  {"Warning: no data block was found in hiss.csw.", "It looks like noise.",
                   "0 waves of carrier tone"},
                  0,
                  0,
                  0},
        ResultRow{"SilentRecordingPellino",
                  Edition::kPellino,
                  SilentRecording,
                  "quiet.csw",
                  {},
                  kDataFaultsStatus,
                  {"Summary: quiet.uef written;", "It looks like silence.", "Next: "},
                  0,
                  0,
                  0},
        ResultRow{
            "AtomTape",
            Edition::kStandard,
            [] { return TapesynthRecording("atom/atom.csw"); },
            "atom.csw",
            {"-y", "1", "300", "-z", "1", "ATM"},
            0,
            {"6 blocks in 2 files: 6 good, 0 defective, 0 missing.",
             "File \"GAME\"  load 00002900  exec 0000C2B2  length 300: 4 good", "File \"SCORES\""},
            6,
            0,
            2},
        ResultRow{"PellinoRun",
                  Edition::kPellino,
                  [] { return TapesynthRecording("bbc_clean/bbc_clean.csw"); },
                  "clean.csw",
                  {},
                  0,
                  {"Summary: clean.uef written; 4 blocks in 2 files: 4 good, 0 defective, 0 "
                   "missing.",
                   "File \"PROGRAM\""},
                  4,
                  0,
                  2}),
    [](const ::testing::TestParamInfo<ResultRow>& row) { return row.param.name; });

// The dropout's block is placed on the tape where the recording has it: the sample number in
// the summary and the report lies within a hundredth of a second of the manifest's start.
TEST(ConversionResult, DefectiveBlockPlacedWhereTheRecordingHasIt) {
  const TestSupport::JsonValue manifest =
      TestSupport::ReadJsonFile(kTapesynthDir / "dropout/dropout.csw.manifest.json");
  double start = -1;
  for (const TestSupport::JsonValue& event : manifest["events"].AsArray()) {
    const TestSupport::JsonValue* damaged = event.Find("damaged");
    if (damaged != nullptr && damaged->AsBoolean()) start = event["start"].AsNumber();
  }
  ASSERT_GE(start, 0.0);
  const double rate = manifest["input"]["rate"].AsNumber();

  const EndToEnd::ConverterRun run = EndToEnd::RunConverter(
      Edition::kStandard, TapesynthRecording("dropout/dropout.csw"), "drop.csw", {"-j"});
  ASSERT_TRUE(run.report.has_value());
  const Json report = Json::parse(*run.report);
  const Json* defective = nullptr;
  for (const Json& block : report["blocks"]) {
    if (block["state"] == "defective") {
      defective = &block;
      break;
    }
  }
  ASSERT_NE(defective, nullptr);
  EXPECT_EQ((*defective)["block_number"], 1);
  EXPECT_EQ((*defective)["file_name"], "HOLEY");
  const double sample = (*defective)["start_sample"].get<double>();
  EXPECT_NEAR(sample / rate, start, 0.01);
  const std::string place =
      "(sample " + std::to_string((*defective)["start_sample"].get<long long>()) + ")";
  EXPECT_TRUE(Contains(run.process.standardError, place)) << run.process.standardError;
  // And its data chunk is where the report says.
  const auto offset = (*defective)["chunk_offset"].get<std::size_t>();
  const auto chunk =
      std::find_if(run.uef.chunks.begin(), run.uef.chunks.end(),
                   [&](const TestSupport::UefChunk& c) { return c.offset == offset; });
  ASSERT_NE(chunk, run.uef.chunks.end()) << "no chunk at offset " << offset;
  EXPECT_EQ(chunk->id, TestSupport::kUefImplicitDataChunk);
  EXPECT_EQ(chunk->payload.size(), (*defective)["bytes_read"].get<std::size_t>());
}

// Carrier tones lie where the recording has them: each tone of the manifest (with the dummy
// byte inside it and the tone after the byte, or two tones back to back, one tone for the
// converter) is in the report,
// starting and ending within a hundredth of a second of the manifest's times.
struct CarrierRow {
  const char* name;
  Edition edition;
  const char* recording;
};

void PrintTo(const CarrierRow& row, std::ostream* out) {
  *out << row.name;
}

class CarrierPlace : public ::testing::TestWithParam<CarrierRow> {};

TEST_P(CarrierPlace, EveryToneWhereTheManifestHasIt) {
  const CarrierRow& row = GetParam();
  const TestSupport::JsonValue manifest =
      TestSupport::ReadJsonFile(kTapesynthDir / (std::string(row.recording) + ".manifest.json"));
  struct Tone {
    double start;
    double end;
  };
  std::vector<Tone> tones;
  bool afterDummyByte = false;
  for (const TestSupport::JsonValue& event : manifest["events"].AsArray()) {
    const std::string type = event["type"].AsString();
    const double start = event["start"].AsNumber();
    const double end = start + event["seconds"].AsNumber();
    if (type == "carrier") {
      // A tone on after its dummy byte, or straight on from the one before, is one tone.
      const bool goesOn = !tones.empty() && std::abs(tones.back().end - start) < 1e-3;
      if ((afterDummyByte || goesOn) && !tones.empty()) {
        tones.back().end = end;
      } else {
        tones.push_back({start, end});
      }
    }
    afterDummyByte = type == "block" && event["kind"].AsString() == "dummy";
  }
  ASSERT_FALSE(tones.empty());

  const EndToEnd::ConverterRun run =
      EndToEnd::RunConverter(row.edition, TapesynthRecording(row.recording),
                             fs::path(row.recording).filename().string(), {"-j"});
  ASSERT_TRUE(run.report.has_value());
  const Json report = Json::parse(*run.report);
  const double rate = report["input"]["sampling_rate"].get<double>();
  const Json& carriers = report["carriers"];
  ASSERT_EQ(carriers.size(), tones.size()) << carriers.dump();
  for (std::size_t i = 0; i < tones.size(); ++i) {
    SCOPED_TRACE("tone " + std::to_string(i));
    EXPECT_NEAR(carriers[i]["start_sample"].get<double>() / rate, tones[i].start, 0.01);
    EXPECT_NEAR(carriers[i]["end_sample"].get<double>() / rate, tones[i].end, 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, CarrierPlace,
    ::testing::Values(
        CarrierRow{"CleanTape", Edition::kStandard, "bbc_clean/bbc_clean.csw"},
        CarrierRow{"LongCarrier", Edition::kStandard, "long_carrier/long_carrier.csw"},
        CarrierRow{"CleanTapePellino", Edition::kPellino, "bbc_clean/bbc_clean.csw"},
        CarrierRow{"SampleFilePellino", Edition::kPellino, "raw_variants/raw_variants_s44k.raw"}),
    [](const ::testing::TestParamInfo<CarrierRow>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// The JSON of every independent recording agrees with its manifest and with the documentation

struct SuiteRow {
  std::string name;
  std::string input;
  std::string manifest;
  Edition edition = Edition::kStandard;
  std::vector<std::string> options;
};

void PrintTo(const SuiteRow& row, std::ostream* out) {
  *out << row.name;
}

std::vector<SuiteRow> SuiteRows() {
  const TestSupport::JsonValue suite = TestSupport::ReadJsonFile(kTapesynthDir / "suite.json");
  std::vector<SuiteRow> rows;
  for (const TestSupport::JsonValue& input : suite["inputs"].AsArray()) {
    for (const auto& [key, edition] :
         {std::pair{"standard", Edition::kStandard}, std::pair{"second", Edition::kPellino}}) {
      const TestSupport::JsonValue& settings = input[key];
      if (settings.IsNull()) continue;
      SuiteRow row;
      row.input = input["input"].AsString();
      row.manifest = input["manifest"].AsString();
      row.edition = edition;
      std::string name = fs::path(row.input).stem().string() +
                         (edition == Edition::kStandard ? "_Kasprel" : "_KasprelPe");
      std::replace_if(
          name.begin(), name.end(),
          [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      row.name = name;
      for (const TestSupport::JsonValue& option : settings["options"].AsArray()) {
        row.options.push_back(option.AsString());
      }
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

/// The report's kind for a manifest block.
std::string ReportKind(const std::string& manifestKind) {
  if (manifestKind == "implicit") return "defined";
  return manifestKind;
}

/// Walks the manifest's blocks and the report's in step: a good block is one report block read
/// whole, or pieces recovered together; a damaged one is one or more defective blocks. Returns
/// what did not agree, or "".
std::string CompareWithManifest(const std::vector<TestSupport::ManifestBlock>& manifest,
                                const Json& blocks) {
  std::size_t at = 0;
  std::ostringstream failure;
  for (std::size_t m = 0; m < manifest.size(); ++m) {
    const TestSupport::ManifestBlock& expected = manifest[m];
    // The dummy byte is part of a carrier tone; an Atom check byte gives its verdict to the
    // blocks it sums.
    if (expected.kind == "dummy" || expected.kind == "atom-checkbyte") continue;
    while (at < blocks.size() && blocks[at]["kind"] == "atom-checkbyte") ++at;
    if (at >= blocks.size()) {
      failure << "manifest block " << m << " (" << expected.kind << ") has no report block";
      return failure.str();
    }
    if (expected.damaged) {
      if (blocks[at]["state"] != "defective") {
        failure << "report block " << at << " should be defective, is " << blocks[at]["state"];
        return failure.str();
      }
      while (at < blocks.size() && blocks[at]["state"] == "defective") ++at;
      continue;
    }
    const Json& block = blocks[at];
    if (block["kind"] != ReportKind(expected.kind)) {
      failure << "report block " << at << " is " << block["kind"] << ", manifest block " << m
              << " is " << expected.kind;
      return failure.str();
    }
    std::size_t bytes = 0;
    if (block["state"] == "recovered") {
      while (at < blocks.size() && blocks[at]["state"] == "recovered" &&
             bytes < expected.bytes.size()) {
        bytes += blocks[at]["bytes_read"].get<std::size_t>();
        ++at;
      }
    } else {
      if (block["state"] != "good") {
        failure << "report block " << at << " is " << block["state"] << ", should be good";
        return failure.str();
      }
      bytes = block["bytes_read"].get<std::size_t>();
      ++at;
    }
    if (bytes != expected.bytes.size()) {
      failure << "report block " << at - 1 << ": " << bytes << " bytes, manifest "
              << expected.bytes.size();
      return failure.str();
    }
    const bool named =
        expected.kind == "bbc" || expected.kind == "atom-header" || expected.kind == "atom-data";
    if (named && (block["file_name"] != expected.file ||
                  block["block_number"] != expected.blockNumber.value_or(-1))) {
      failure << "report block " << at - 1 << " is " << block["file_name"] << " "
              << block["block_number"] << ", manifest " << expected.file << " "
              << expected.blockNumber.value_or(-1);
      return failure.str();
    }
    if (named && block["check"] != "ok") {
      failure << "report block " << at - 1 << " check " << block["check"];
      return failure.str();
    }
  }
  while (at < blocks.size() && blocks[at]["kind"] == "atom-checkbyte") ++at;
  if (at != blocks.size()) {
    failure << (blocks.size() - at) << " report blocks more than the manifest has";
  }
  return failure.str();
}

/// A documented type against a JSON value: "integer", "number", "string", "boolean", "object",
/// "array", each possibly "... or null".
bool HasDocumentedType(const std::string& type, const Json& value) {
  if (value.is_null()) return type.ends_with(" or null");
  const std::string base = type.substr(0, type.find(" or null"));
  if (base == "integer") return value.is_number_integer();
  if (base == "number") return value.is_number();
  if (base == "string") return value.is_string();
  if (base == "boolean") return value.is_boolean();
  if (base == "object") return value.is_object();
  if (base == "array") return value.is_array();
  return false;
}

/// The tables of docs/report-format.md: per object ("(top level)", "input", "blocks[]", ...),
/// the fields and their types.
std::map<std::string, std::map<std::string, std::string>> DocumentedFields() {
  std::ifstream doc(kDocsDir / "report-format.md");
  std::map<std::string, std::map<std::string, std::string>> objects;
  std::string object;
  for (std::string line; std::getline(doc, line);) {
    if (line.starts_with("## ")) break;  // the collection report of a batch follows
    if (line.starts_with("### ")) {
      object = line.substr(4);
      object.erase(std::remove(object.begin(), object.end(), '`'), object.end());
    } else if (!object.empty() && line.starts_with("| `")) {
      const std::size_t nameEnd = line.find('`', 3);
      const std::size_t typeStart = line.find("| ", nameEnd) + 2;
      const std::size_t typeEnd = line.find(" |", typeStart);
      objects[object][line.substr(3, nameEnd - 3)] = line.substr(typeStart, typeEnd - typeStart);
    }
  }
  return objects;
}

/// Every documented object in the report has exactly the documented fields, of their types.
std::string CheckAgainstDocumentation(const Json& report) {
  const auto documented = DocumentedFields();
  if (documented.size() < 10) return "the documentation's tables were not found";
  std::ostringstream failure;
  auto check = [&](const std::string& name, const Json& object) {
    const auto& fields = documented.at(name);
    for (const auto& [key, value] : object.items()) {
      if (!fields.contains(key)) failure << name << "." << key << " is not documented; ";
    }
    for (const auto& [key, type] : fields) {
      if (!object.contains(key)) {
        failure << name << "." << key << " is missing; ";
      } else if (!HasDocumentedType(type, object[key])) {
        failure << name << "." << key << " is " << object[key].type_name() << ", not " << type
                << "; ";
      }
    }
  };
  check("(top level)", report);
  for (const auto& [name, fields] : documented) {
    if (name == "(top level)") continue;
    if (name.ends_with("[]")) {
      for (const Json& item : report[name.substr(0, name.size() - 2)]) check(name, item);
    } else if (!report[name].is_null()) {
      check(name, report[name]);
    }
  }
  return failure.str();
}

/// The output lines without the command line, which -j changes, and the date, which the clock
/// does.
std::vector<std::string> WithoutCommandLineAndDate(const std::string& text) {
  std::vector<std::string> lines = EndToEnd::Lines(text);
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && (lines[i - 1] == "Command line:" || lines[i - 1] == "Date (D/M/Y) and time:")) {
      continue;
    }
    kept.push_back(lines[i]);
  }
  return kept;
}

class IndependentRecordingReport : public ::testing::TestWithParam<SuiteRow> {};

TEST_P(IndependentRecordingReport, AgreesWithItsManifestAndTheDocumentation) {
  const SuiteRow& row = GetParam();
  const TestSupport::JsonValue manifest = TestSupport::ReadJsonFile(kTapesynthDir / row.manifest);
  const std::vector<TestSupport::ManifestBlock> blocks = TestSupport::ManifestBlocks(manifest);
  const fs::path input(row.input);
  const std::vector<std::uint8_t> recording = TapesynthRecording(row.input);

  std::vector<std::string> options = row.options;
  options.emplace_back("-j");
  const EndToEnd::ConverterRun run =
      EndToEnd::RunConverter(row.edition, recording, input.filename().string(), options);
  ASSERT_TRUE(run.report.has_value());
  const Json report = Json::parse(*run.report);

  EXPECT_EQ(CompareWithManifest(blocks, report["blocks"]), "") << *run.report;
  EXPECT_EQ(CheckAgainstDocumentation(report), "");
  const bool damaged = std::any_of(blocks.begin(), blocks.end(),
                                   [](const TestSupport::ManifestBlock& b) { return b.damaged; });
  EXPECT_EQ(report["counts"]["defective_blocks"].get<int>() > 0, damaged);
  EXPECT_EQ(report["exit_status"], run.process.exitCode);
  EXPECT_EQ(
      report["input"]["samples"].get<double>() / report["input"]["sampling_rate"].get<double>(),
      report["input"]["seconds"].get<double>());
  EXPECT_NEAR(report["input"]["seconds"].get<double>(), manifest["duration_seconds"].AsNumber(),
              0.01);

  // The report changes nothing else: the same run without -j gives the same console output
  // and LOG, but for the command line that shows the option.
  const EndToEnd::ConverterRun plain =
      EndToEnd::RunConverter(row.edition, recording, input.filename().string(), row.options);
  EXPECT_FALSE(plain.report.has_value());
  EXPECT_EQ(WithoutCommandLineAndDate(run.log), WithoutCommandLineAndDate(plain.log));
  EXPECT_EQ(WithoutCommandLineAndDate(run.process.standardOutput),
            WithoutCommandLineAndDate(plain.process.standardOutput));
  EXPECT_EQ(run.uefBytes.size(), plain.uefBytes.size());
}

INSTANTIATE_TEST_SUITE_P(Tapesynth, IndependentRecordingReport, ::testing::ValuesIn(SuiteRows()),
                         [](const ::testing::TestParamInfo<SuiteRow>& row) {
                           return row.param.name;
                         });

// ---------------------------------------------------------------------------------------------
// The converter's own choices: named in the summary, recorded with their origin in the report's
// settings and changes; the trial readings behind them leave nothing of their own

const fs::path kRealworldDir = fs::path(KASPREL_TEST_DATA_DIR) / "realworld";

struct ChoiceRow {
  const char* name;
  Edition edition;
  fs::path recording;
  std::vector<std::string> options;
  /// Settings the report must hold: name, value (a prefix of it) and origin.
  std::vector<std::array<std::string, 3>> settings;
  /// Origins of the report's phase changes and of its baud-rate changes, in order.
  std::vector<std::string> phaseOrigins;
  std::vector<std::string> baudOrigins;
  /// The summary's line of automatic choices holds these (none: there is no such line).
  std::vector<std::string> summaryHolds;
};

void PrintTo(const ChoiceRow& row, std::ostream* out) {
  *out << row.name;
}

/// The blocks of a manifest that a reading gives back as blocks of its own.
int ManifestBlockCount(const fs::path& manifest) {
  int count = 0;
  for (const TestSupport::ManifestBlock& block :
       TestSupport::ManifestBlocks(TestSupport::ReadJsonFile(manifest))) {
    if (block.kind != "dummy" && block.kind != "atom-checkbyte") ++count;
  }
  return count;
}

class AutomaticChoice : public ::testing::TestWithParam<ChoiceRow> {};

TEST_P(AutomaticChoice, NamedInTheSummaryAndRecordedWithItsOrigin) {
  const ChoiceRow& row = GetParam();
  std::vector<std::string> options = row.options;
  options.emplace_back("-j");
  const EndToEnd::ConverterRun run =
      EndToEnd::RunConverter(row.edition, TestSupport::ReadFileBytes(row.recording),
                             row.recording.filename().string(), options);
  EXPECT_EQ(run.process.exitCode, 0) << run.process.standardError;
  // One summary, and nothing else on standard error: the trial readings print nothing.
  EXPECT_EQ(EndToEnd::OutsideSummary(run.process.standardError), "");

  ASSERT_TRUE(run.report.has_value());
  const Json report = Json::parse(*run.report);
  for (const auto& [name, value, origin] : row.settings) {
    const Json& settings = report["settings"];
    const auto found = std::find_if(settings.begin(), settings.end(), [&](const Json& setting) {
      return setting["name"] == name && setting["origin"] == origin &&
             setting["value"].get<std::string>().starts_with(value);
    });
    EXPECT_NE(found, settings.end())
        << name << " = " << value << " (" << origin << ") not in " << settings.dump();
    // Each setting is recorded once: the trial readings keep theirs to themselves.
    EXPECT_EQ(std::count_if(settings.begin(), settings.end(),
                            [&](const Json& setting) { return setting["name"] == name; }),
              1)
        << settings.dump();
  }
  std::vector<std::string> phaseOrigins;
  for (const Json& change : report["phase_changes"]) phaseOrigins.push_back(change["origin"]);
  EXPECT_EQ(phaseOrigins, row.phaseOrigins) << report["phase_changes"].dump();
  std::vector<std::string> baudOrigins;
  for (const Json& change : report["baud_rate_changes"]) baudOrigins.push_back(change["origin"]);
  EXPECT_EQ(baudOrigins, row.baudOrigins) << report["baud_rate_changes"].dump();
  // The blocks are those of the one reading that wrote the UEF, every one good.
  const fs::path manifest = row.recording.string() + ".manifest.json";
  EXPECT_EQ(report["counts"]["blocks"], ManifestBlockCount(manifest));
  EXPECT_EQ(report["counts"]["good_blocks"], ManifestBlockCount(manifest));

  const std::vector<std::string> summary = SummaryLines(run.process.standardError);
  const auto chosen = std::find_if(summary.begin(), summary.end(), [](const std::string& line) {
    return line.starts_with("  Chosen automatically: ");
  });
  if (row.summaryHolds.empty()) {
    EXPECT_EQ(chosen, summary.end()) << run.process.standardError;
  } else {
    ASSERT_NE(chosen, summary.end()) << run.process.standardError;
    for (const std::string& part : row.summaryHolds) {
      EXPECT_TRUE(Contains(*chosen, part)) << part << " not in: " << *chosen;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, AutomaticChoice,
    ::testing::Values(
        // The phase turns over between two files: the change is the converter's.
        ChoiceRow{"PhaseChangedBetweenFiles",
                  Edition::kStandard,
                  kRealworldDir / "phase_flip/phase_flip_csw.csw",
                  {},
                  {{"phase shift", "the same as -w ", "automatic"},
                   {"baud rate", "1200", "default"},
                   {"wavelength calibration from file 1", "", "automatic"}},
                  {"default", "automatic"},
                  {},
                  {"phase shift: the same as -w ", "wavelength calibration from file 1: "}},
        ChoiceRow{
            "SlowFileInTheMiddle",
            Edition::kStandard,
            kRealworldDir / "baud300_middle/baud300_middle_csw.csw",
            {},
            {{"phase shift", "0", "default"}, {"baud rate", "the same as -y 2 300", "automatic"}},
            {"default"},
            {"automatic", "automatic"},
            {"baud rate: the same as -y 2 300"}},
        // Given as options, the same settings are no choice of the converter's.
        ChoiceRow{"GivenAsOptions",
                  Edition::kStandard,
                  kRealworldDir / "baud300_middle/baud300_middle_csw.csw",
                  {"-w", "0", "0", "-y", "2", "300", "-y", "3", "1200", "-s", "1", "1200"},
                  {{"phase shift from sample 0", "0", "option"},
                   {"baud rate from block 2", "300", "option"},
                   {"calibration from file 1", "1200", "option"}},
                  {"option"},
                  {"option", "option"},
                  {}},
        ChoiceRow{"PellinoExpectedPhase",
                  Edition::kPellino,
                  kTapesynthDir / "wav_inverted/wav_inverted.wav",
                  {},
                  {{"expected phase shift", "+180", "automatic"}},
                  {},
                  {},
                  {"expected phase shift: +180"}},
        ChoiceRow{"PellinoExpectedPhaseGiven",
                  Edition::kPellino,
                  kTapesynthDir / "wav_inverted/wav_inverted.wav",
                  {"-p"},
                  {{"expected phase shift", "+180", "option"}},
                  {},
                  {},
                  {}},
        ChoiceRow{"ChannelOfAStereoFile",
                  Edition::kStandard,
                  kRealworldDir / "channels/channels_left.wav",
                  {},
                  {{"channel", "left", "automatic"}},
                  {"default"},
                  {},
                  {"channel: left"}},
        ChoiceRow{"ChannelGiven",
                  Edition::kStandard,
                  kRealworldDir / "channels/channels_left.wav",
                  {"-a", "LEFT"},
                  {{"channel", "left", "option"}},
                  {"default"},
                  {},
                  {"wavelength calibration from file 1: "}}),
    [](const ::testing::TestParamInfo<ChoiceRow>& row) { return std::string(row.param.name); });

// A tape whose phase turns over in every gap: the converter makes a change for each, all of
// them in the LOG and the report, while the summary's line names the first few and counts the
// rest (it once grew to tens of kilobytes).
TEST(ChosenAutomatically, ManyChangesAreCountedInTheSummary) {
  constexpr int kFiles = 40;
  TestSupport::TapeWriter tape;
  tape.Gap(0.5);
  std::vector<TestSupport::Half> halves;
  for (int file = 0; file < kFiles; ++file) {
    TestSupport::TapeWriter one;
    TestSupport::BbcFileOptions options;
    options.name = "F" + std::to_string(file);
    options.data.assign(16, static_cast<std::uint8_t>(file));
    options.leaderCyclesBeforeDummy = 600;
    options.leaderCyclesAfterDummy = 600;
    options.trailerCycles = 300;
    options.gapAfterSeconds = 0.6;
    TestSupport::WriteBbcFile(one, options);
    for (TestSupport::Half half : one.Halves()) {
      // Every second file starts each cycle with its low half: the phase flips in each gap.
      if (file % 2 == 1 && half.level != TestSupport::Level::Silence) {
        half.level = half.level == TestSupport::Level::High ? TestSupport::Level::Low
                                                            : TestSupport::Level::High;
      }
      halves.push_back(half);
    }
  }
  halves.insert(halves.begin(), tape.Halves().begin(), tape.Halves().end());
  const std::vector<std::uint8_t> csw = TestSupport::TapeCsw(halves, {.rateHz = 44100});
  const EndToEnd::ConverterRun run =
      EndToEnd::RunConverter(Edition::kStandard, csw, "flips.csw", {"-j"});
  ASSERT_EQ(run.process.exitCode, 0) << run.process.standardError;

  // The LOG's line holds every change.
  std::string logLine;
  std::istringstream log(run.log);
  for (std::string line; std::getline(log, line);) {
    if (line.starts_with("Phase shift chosen automatically; the same as ")) logLine = line;
  }
  ASSERT_FALSE(logLine.empty()) << run.log;
  std::size_t changes = 0;
  for (std::size_t at = logLine.find("-w "); at != std::string::npos;
       at = logLine.find("-w ", at + 1)) {
    ++changes;
  }
  ASSERT_GE(changes, static_cast<std::size_t>(kFiles - 1)) << logLine;

  const std::vector<std::string> summary = SummaryLines(run.process.standardError);
  const auto chosen = std::find_if(summary.begin(), summary.end(), [](const std::string& line) {
    return line.starts_with("  Chosen automatically: ");
  });
  ASSERT_NE(chosen, summary.end()) << run.process.standardError;
  const std::string& line = *chosen;
  EXPECT_LE(line.size(), 400U) << line;
  // The first four changes as the LOG gives them, then the count of the others.
  const std::string sameAs = "the same as ";
  std::string firstFour = logLine.substr(logLine.find(sameAs));
  std::size_t fifth = 0;
  for (int i = 0; i < 5; ++i) fifth = firstFour.find("-w ", fifth + 1);
  firstFour = firstFour.substr(0, fifth - 1);
  EXPECT_TRUE(Contains(line, "phase shift: " + firstFour + " and " + std::to_string(changes - 4) +
                                 " more: see the LOG"))
      << line << "\n"
      << logLine;
  // The report keeps them all.
  ASSERT_TRUE(run.report.has_value());
  const Json report = Json::parse(*run.report);
  std::size_t automatic = 0;
  for (const Json& change : report["phase_changes"]) {
    if (change["origin"] == "automatic") ++automatic;
  }
  EXPECT_EQ(automatic, changes);
}

// ---------------------------------------------------------------------------------------------
// An interrupted conversion: the report says so, and the status is the signal's

TEST(ConversionResult, InterruptedRunRecordedInTheReport) {
  using std::chrono::milliseconds;
  static const TestSupport::LongTape tape = TestSupport::MakeLongTape(360);
  TestSupport::TempDir folder;
  const fs::path input = folder.Write("tape.csw", tape.csw);
  TestSupport::BackgroundProgram program(
      TestSupport::Launch{.program = fs::path(KASPREL_BINARY_DIR) / "Kasprel",
                          .arguments = {"-i", input.string(), "-s", "1", "1200", "-j"},
                          .folder = folder.Path()});
  ASSERT_TRUE(
      TestSupport::WaitForText(program, folder.File("tape.log"), "Found : ", milliseconds(120000)));
  program.Signal(SIGINT);
  const auto end = program.Wait(milliseconds(60000));
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->exitStatus, 128 + SIGINT);

  ASSERT_TRUE(folder.Exists("tape.json"));
  const Json report = Json::parse(folder.ReadText("tape.json"));
  ASSERT_TRUE(report["interruption"].is_object());
  EXPECT_EQ(report["interruption"]["signal"], SIGINT);
  EXPECT_EQ(report["interruption"]["name"], "Control C");
  EXPECT_EQ(report["exit_status"], 128 + SIGINT);
  EXPECT_TRUE(report["output"]["uef_written"].get<bool>());
  EXPECT_GT(report["counts"]["blocks"].get<int>(), 0);
  const Json& warnings = report["warnings"];
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                          [](const Json& w) { return w["kind"] == "interrupted"; }));
  const std::string error = TestSupport::ReadText(folder.File("error.txt"));
  EXPECT_TRUE(Contains(error, "(interrupted by Control C)")) << error;
  // Only whole files were left: no temporary report beside it.
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("tape.json.")) << entry.path();
  }
}

// ---------------------------------------------------------------------------------------------
// The first commands a newcomer types

struct NewcomerRow {
  const char* name;
  TestSupport::Edition edition;
  std::vector<std::string> arguments;
  /// Files the run leaves in its folder (beside the recording tape.csw).
  std::vector<std::string> files;
  /// Standard output begins with this.
  const char* outputStart;
};

void PrintTo(const NewcomerRow& row, std::ostream* out) {
  *out << row.name;
}

class Newcomer : public ::testing::TestWithParam<NewcomerRow> {};

TEST_P(Newcomer, FirstCommandsWork) {
  const NewcomerRow& row = GetParam();
  const TestSupport::LauncherRun run(row.edition, row.arguments,
                                     {{"tape.csw", TapesynthRecording("bbc_clean/bbc_clean.csw")}});
  const TestSupport::RunResult& result = run.Process();
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_TRUE(result.standardOutput.starts_with(row.outputStart)) << result.standardOutput;
  std::set<std::string> expected(row.files.begin(), row.files.end());
  expected.insert("tape.csw");
  EXPECT_EQ(run.Folder().Names(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, Newcomer,
    ::testing::Values(
        NewcomerRow{"InputNamedFirst",
                    TestSupport::Edition::kStandard,
                    {"tape.csw", "-b"},
                    {"tape.hq.uef", "tape.log"},
                    "Kasprel V2.3."},
        NewcomerRow{"InputNamedFirstWithReport",
                    TestSupport::Edition::kPellino,
                    {"tape.csw", "-j"},
                    {"tape.uef", "tape.log", "tape.json"},
                    "Kasprel Pellino V2.3."},
        NewcomerRow{
            "LongHelp", TestSupport::Edition::kStandard, {"--help"}, {}, "Kasprel V2.3.\n\n"},
        NewcomerRow{"LongHelpPellino",
                    TestSupport::Edition::kPellino,
                    {"--help"},
                    {},
                    "Kasprel Pellino V2.3.\n\n"},
        NewcomerRow{
            "Version", TestSupport::Edition::kStandard, {"--version"}, {}, "Kasprel V2.3\n"},
        NewcomerRow{"VersionPellino",
                    TestSupport::Edition::kPellino,
                    {"--version"},
                    {},
                    "Kasprel Pellino V2.3\n"}),
    [](const ::testing::TestParamInfo<NewcomerRow>& row) { return row.param.name; });

}  // namespace
