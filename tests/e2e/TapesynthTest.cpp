// The recordings made by an independent tape synthesiser (tests/data/tapesynth, and the audio
// files of tests/data/realworld in every format, sample format, channel placement and rate):
// each input of a suite is converted by every edition that can read it, with the options the
// suite lists, and every block its manifest describes must come back byte for byte, listed in
// the LOG in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/ManifestReader.h"
#include "tests/support/TempDir.h"

namespace {

const std::filesystem::path kTapesynthDir =
    std::filesystem::path(KASPREL_TEST_DATA_DIR) / "tapesynth";
const std::filesystem::path kRealworldDir =
    std::filesystem::path(KASPREL_TEST_DATA_DIR) / "realworld";

// The LOG's warning that lossy coding (Vorbis, Opus, MP3) smeared the waveform.
constexpr const char* kLossyWarning =
    "LOSSY CODING SMEARS THE WAVEFORM: A LOSSLESS RECORDING (WAV OR FLAC) READS BETTER.";

struct SuiteRow {
  std::filesystem::path folder;
  std::string name;
  std::string input;     // relative to the suite folder
  std::string manifest;  // relative to the suite folder
  EndToEnd::Edition edition = EndToEnd::Edition::kStandard;
  std::vector<std::string> options;
};

void PrintTo(const SuiteRow& row, std::ostream* out) {
  *out << row.name;
}

std::string RowName(const std::string& input, const char* edition) {
  std::string name = std::filesystem::path(input).stem().string() + "_" + edition;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
      '_');
  return name;
}

// One row per input and edition that can read it ("standard" is Kasprel, "second" KasprelPe;
// null means that edition cannot read the input).
// An input listed twice with other options carries a "variant" that tells the rows apart.
std::vector<SuiteRow> SuiteRows(const std::filesystem::path& folder) {
  const TestSupport::JsonValue suite = TestSupport::ReadJsonFile(folder / "suite.json");
  std::vector<SuiteRow> rows;
  for (const TestSupport::JsonValue& input : suite["inputs"].AsArray()) {
    const std::pair<const char*, EndToEnd::Edition> editions[] = {
        {"standard", EndToEnd::Edition::kStandard}, {"second", EndToEnd::Edition::kPellino}};
    for (const auto& [key, edition] : editions) {
      const TestSupport::JsonValue& settings = input[key];
      if (settings.IsNull()) continue;
      SuiteRow row;
      row.folder = folder;
      row.input = input["input"].AsString();
      row.manifest = input["manifest"].AsString();
      // One tape in several formats: the extension tells them apart.
      std::string stem = std::filesystem::path(row.input).stem().string();
      const std::string extension = std::filesystem::path(row.input).extension().string();
      if (extension != ".csw" && extension != ".wav" && extension != ".raw") stem += extension;
      if (const TestSupport::JsonValue* variant = input.Find("variant")) {
        stem += "_" + variant->AsString();
      }
      row.name =
          RowName(stem + ".x", edition == EndToEnd::Edition::kStandard ? "Kasprel" : "KasprelPe");
      row.edition = edition;
      for (const TestSupport::JsonValue& option : settings["options"].AsArray()) {
        row.options.push_back(option.AsString());
      }
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

// A warning about the data is written in capital letters only, in words (unlike the list of
// security waves, "L,S,S,").
bool IsWarning(const std::string& line) {
  const auto isUpper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
  const auto isLower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
  const bool hasWord = std::adjacent_find(line.begin(), line.end(), [&](char a, char b) {
                         return isUpper(a) && isUpper(b);
                       }) != line.end();
  return hasWord && std::none_of(line.begin(), line.end(), isLower);
}

// The reader's own check, on a text with every kind of value the manifests use.
TEST(ManifestReader, ReadsEveryKindOfValue) {
  const TestSupport::JsonValue value = TestSupport::ParseJson(
      R"( {"text": "a\"b\\c\/\n\u00e9\ud83d\ude00", "numbers": [0, -12, 3.25e2, 1E-1],)"
      R"( "flags": {"yes": true, "no": false}, "nothing": null, "empty": [], "none": {}} )");
  EXPECT_EQ(value["text"].AsString(), "a\"b\\c/\n\xC3\xA9\xF0\x9F\x98\x80");
  const std::vector<TestSupport::JsonValue>& numbers = value["numbers"].AsArray();
  ASSERT_EQ(numbers.size(), 4U);
  EXPECT_EQ(numbers[0].AsInt(), 0);
  EXPECT_EQ(numbers[1].AsInt(), -12);
  EXPECT_EQ(numbers[2].AsNumber(), 325.0);
  EXPECT_DOUBLE_EQ(numbers[3].AsNumber(), 0.1);
  EXPECT_TRUE(value["flags"]["yes"].AsBoolean());
  EXPECT_FALSE(value["flags"]["no"].AsBoolean());
  EXPECT_TRUE(value["nothing"].IsNull());
  EXPECT_TRUE(value["empty"].AsArray().empty());
  EXPECT_TRUE(value["none"].AsObject().empty());
  EXPECT_EQ(value.Find("missing"), nullptr);
  EXPECT_THROW(static_cast<void>(value["text"].AsNumber()), std::runtime_error);
  EXPECT_THROW(static_cast<void>(numbers[2].AsInt() + numbers[3].AsInt()), std::runtime_error);
}

TEST(ManifestReader, RefusesMalformedText) {
  for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "-", "tru", "\"a", "\"\\x\"",
                           "\"\\udc00\"", "[1] 2", "{'a': 1}"}) {
    EXPECT_THROW(static_cast<void>(TestSupport::ParseJson(text)), std::runtime_error) << text;
  }
}

class IndependentRecording : public ::testing::TestWithParam<SuiteRow> {};

TEST_P(IndependentRecording, EveryBlockComesBackExactAndListedInOrder) {
  const SuiteRow& row = GetParam();
  const TestSupport::JsonValue manifest = TestSupport::ReadJsonFile(row.folder / row.manifest);
  const std::vector<TestSupport::ManifestBlock> blocks = TestSupport::ManifestBlocks(manifest);

  std::vector<EndToEnd::ExpectedBlock> expected;
  std::vector<EndToEnd::Listing> listings;
  bool damagedOrSplit = false;
  for (const TestSupport::ManifestBlock& block : blocks) {
    if (block.kind == "dummy") continue;  // the dummy byte is carried by chunk 0x0111
    expected.push_back(EndToEnd::ExpectedFromManifest(block));
    damagedOrSplit = damagedOrSplit || block.damaged || block.splitAt.has_value();
    if (!block.damaged && (block.kind == "bbc" || block.kind == "atom-header")) {
      listings.push_back({block.file, block.blockNumber.value()});
    }
  }
  ASSERT_FALSE(expected.empty());

  const std::filesystem::path input(row.input);
  const EndToEnd::ConverterRun run =
      EndToEnd::RunConverter(row.edition, TestSupport::ReadFileBytes(row.folder / input),
                             input.filename().string(), row.options);
  // A deliberate dropout leaves a defective block: the UEF is written, but not whole.
  const bool damaged = std::any_of(blocks.begin(), blocks.end(),
                                   [](const TestSupport::ManifestBlock& b) { return b.damaged; });
  EXPECT_EQ(run.process.exitCode, damaged ? 5 : 0) << run.process.standardError;
  // Standard error holds the closing summary and nothing else.
  EXPECT_EQ(run.process.standardError.rfind("Summary: ", 0), 0u) << run.process.standardError;

  const EndToEnd::BlockMatch match = EndToEnd::MatchBlocks(run.uef, expected);
  EXPECT_EQ(match.failure, "") << EndToEnd::ChunkSummary(run.uef);
  EXPECT_EQ(EndToEnd::FoundListings(run.log), listings)
      << "listed: " << EndToEnd::ToString(EndToEnd::FoundListings(run.log))
      << "\nexpected: " << EndToEnd::ToString(listings);
  const std::vector<std::string> lines = EndToEnd::Lines(run.log);
  const std::string extension = input.extension().string();
  const bool lossy = extension == ".mp3" || extension == ".ogg" || extension == ".opus";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kLossyWarning), lossy ? 1 : 0) << run.log;
  if (!damagedOrSplit) {
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& line) { return IsWarning(line) && line != kLossyWarning; }),
              0)
        << run.log;
  }
}

INSTANTIATE_TEST_SUITE_P(Tapesynth, IndependentRecording,
                         ::testing::ValuesIn(SuiteRows(kTapesynthDir)),
                         [](const ::testing::TestParamInfo<SuiteRow>& row) {
                           return row.param.name;
                         });

// Audio files as people record tapes today; no options beyond the channel (-a) rows.
INSTANTIATE_TEST_SUITE_P(AudioFiles, IndependentRecording,
                         ::testing::ValuesIn(SuiteRows(kRealworldDir)),
                         [](const ::testing::TestParamInfo<SuiteRow>& row) {
                           return row.param.name;
                         });

}  // namespace
