// The tape as found: blocks grouped into files, holes in a file's numbering, pieces of a split
// block counted once, the verdict a script acts on, places on the tape as times, the chunk a
// block went to, and the closing summary's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/results/Closingsummary.h"
#include "engine/results/Tapefindings.h"
#include "tests/support/TapeFiles.h"

namespace {

using DataBlockProcessing_ns::ByteStore;
using Results_ns::BlockKind;
using Results_ns::BlockState;

constexpr std::uint32_t kRate = 44100;

Results_ns::InputFacts Input(const std::string& name, const std::string& kind, std::uint32_t rate,
                             std::uint64_t samples, std::optional<double> peakDbfs = std::nullopt) {
  Results_ns::InputFacts input;
  input.name = name;
  input.kind = kind;
  input.samplingRate = rate;
  input.samples = samples;
  input.peakDbfs = peakDbfs;
  return input;
}

ByteStore BbcBlock(const std::string& name, int number, bool last, std::size_t dataBytes = 16) {
  TestSupport::BbcBlockHeader header;
  header.name = name;
  header.loadAddress = 0x1900;
  header.execAddress = 0x8023;
  header.blockNumber = static_cast<std::uint16_t>(number);
  header.flag = last ? TestSupport::kBbcLastBlockFlag : 0;
  const std::vector<std::uint8_t> data(dataBytes, static_cast<std::uint8_t>(number + 1));
  const std::vector<std::uint8_t> bytes = TestSupport::BbcBlockBytes(header, data);
  return ByteStore(bytes.begin(), bytes.end());
}

/// A block cut short after its header: its name and number are readable, its data CRC is not.
ByteStore CutBlock(const std::string& name, int number) {
  ByteStore bytes = BbcBlock(name, number, false);
  bytes.resize(bytes.size() - 8);
  return bytes;
}

/// Bytes with no header at all.
ByteStore Garbage() {
  return ByteStore(40, 0x55);
}

struct Step {
  ByteStore bytes;
  BlockState state;
  std::uint64_t sample;
  /// The fragments store completed a block after this piece: its bytes.
  ByteStore completedAs;
  /// Samples of a gap that ends where the block begins (0: none).
  std::uint64_t gapBefore = 0;
};

std::unique_ptr<Results_ns::TapeFindings> Found(const std::vector<Step>& steps) {
  auto findings = Results_ns::CreateTapeFindings();
  findings->SetInput(Input("tape.csw", "CSW", kRate, 60 * kRate));
  for (const Step& step : steps) {
    if (step.gapBefore > 0) {
      findings->NoteBlockBytesStart(step.sample);
      findings->AddGap(step.gapBefore);
    }
    findings->NoteBlockBytesStart(step.sample);
    findings->NoteBlockBytesEnd(step.sample + 1000);
    findings->AddBlock({BlockKind::kBBC, "BBC", 1200}, step.bytes, step.state, std::nullopt);
    if (!step.completedAs.empty()) findings->CompleteFromFragments(step.completedAs);
  }
  findings->Conclude();
  return findings;
}

struct GroupingRow {
  const char* name;
  std::vector<Step> steps;
  int files;
  int goodBlocks;
  int defectiveBlocks;
  /// The missing blocks as "name:number@sample".
  std::vector<std::string> missing;
  int completeFiles;
  bool faults;
};

void PrintTo(const GroupingRow& row, std::ostream* out) {
  *out << row.name;
}

class Grouping : public ::testing::TestWithParam<GroupingRow> {};

TEST_P(Grouping, FilesHolesAndTheVerdict) {
  const GroupingRow& row = GetParam();
  const auto findings = Found(row.steps);
  const Results_ns::Counts counts = findings->Totals();
  EXPECT_EQ(counts.files, row.files);
  EXPECT_EQ(counts.goodBlocks, row.goodBlocks);
  EXPECT_EQ(counts.defectiveBlocks, row.defectiveBlocks);
  EXPECT_EQ(counts.completeFiles, row.completeFiles);
  std::vector<std::string> missing;
  for (const Results_ns::MissingBlock& hole : findings->Missing()) {
    missing.push_back(findings->Files()[hole.file].name + ":" + std::to_string(hole.blockNumber) +
                      "@" + std::to_string(hole.sample));
  }
  EXPECT_EQ(missing, row.missing);
  EXPECT_EQ(findings->HasDataFaults(), row.faults);
}

const GroupingRow kGroupingRows[] = {
    {"WholeFile",
     {{BbcBlock("GAME", 0, false), BlockState::kGood, 100, {}},
      {BbcBlock("GAME", 1, false), BlockState::kGood, 200, {}},
      {BbcBlock("GAME", 2, true), BlockState::kGood, 300, {}}},
     1,
     3,
     0,
     {},
     1,
     false},
    {"TwoFiles",
     {{BbcBlock("GAME", 0, true), BlockState::kGood, 100, {}},
      {BbcBlock("DATA", 0, true), BlockState::kGood, 200, {}}},
     2,
     2,
     0,
     {},
     2,
     false},
    {"SameNameAgainIsAnotherFile",
     {{BbcBlock("GAME", 0, true), BlockState::kGood, 100, {}},
      {BbcBlock("GAME", 0, true), BlockState::kGood, 200, {}}},
     2,
     2,
     0,
     {},
     2,
     false},
    // Something lost between the two blocks (here a gap where block 1 and 2 were): the numbers
    // skipped are missing.
    {"SkippedNumberAfterALossIsMissing",
     {{BbcBlock("GAME", 0, false), BlockState::kGood, 100, {}},
      {BbcBlock("GAME", 3, true), BlockState::kGood, 4000, {}, 1500}},
     1,
     2,
     0,
     {"GAME:1@4000", "GAME:2@4000"},
     0,
     true},
    // One block follows the other with nothing lost between: the loader numbers its own way.
    {"SkippedNumberWithNothingLostIsTheLoadersScheme",
     {{BbcBlock("GAME", 0, false), BlockState::kGood, 100, {}},
      {BbcBlock("GAME", 255, false), BlockState::kGood, 2000, {}},
      {BbcBlock("GAME", 510, true), BlockState::kGood, 4000, {}}},
     1,
     3,
     0,
     {},
     1,
     false},
    {"NameForEveryBlockFromHex100",
     {{BbcBlock("LOADER", 0, true), BlockState::kGood, 100, {}},
      {BbcBlock("Scroll1", 0x100, false), BlockState::kGood, 2000, {}},
      {BbcBlock("Scroll2", 0x101, false), BlockState::kGood, 4000, {}},
      {BbcBlock("Scroll3", 0x102, true), BlockState::kGood, 6000, {}}},
     4,
     4,
     0,
     {},
     2,
     false},
    {"NamesThatDifferByATrailingSpace",
     {{BbcBlock("Swarm1", 0, false), BlockState::kGood, 100, {}},
      {BbcBlock("Swarm1 ", 1, true), BlockState::kGood, 2000, {}}},
     2,
     2,
     0,
     {},
     1,
     false},
    // Bytes without a sync byte in place of block 1: custom data, not a block, but a loss
    // between blocks 0 and 2, so block 1 is missing.
    {"UnreadableBytesInPlaceOfABlock",
     {{BbcBlock("GAME", 0, false), BlockState::kGood, 100, {}},
      {Garbage(), BlockState::kDefective, 200, {}},
      {BbcBlock("GAME", 2, true), BlockState::kGood, 300, {}}},
     1,
     2,
     0,
     {"GAME:1@300"},
     0,
     true},
    {"CutBlockKeepsItsNameAndNumber",
     {{BbcBlock("GAME", 0, false), BlockState::kGood, 100, {}},
      {CutBlock("GAME", 1), BlockState::kDefective, 200, {}},
      {BbcBlock("GAME", 2, true), BlockState::kGood, 300, {}}},
     1,
     2,
     1,
     {},
     0,
     true},
    // The recording ends before the last block: the file is incomplete, which is damage.
    {"FileWithoutItsLastBlockIsNotComplete",
     {{BbcBlock("GAME", 0, false), BlockState::kGood, 100, {}}},
     1,
     1,
     0,
     {},
     0,
     true},
    {"PiecesOfASplitBlockCountOnce",
     {{BbcBlock("GAME", 0, false), BlockState::kGood, 100, {}},
      {CutBlock("GAME", 1), BlockState::kDefective, 200, {}},
      {Garbage(), BlockState::kDefective, 250, BbcBlock("GAME", 1, false)},
      {BbcBlock("GAME", 2, true), BlockState::kGood, 300, {}}},
     1,
     3,
     0,
     {},
     1,
     false},
    {"NothingFound", {}, 0, 0, 0, {}, 0, true},
};

INSTANTIATE_TEST_SUITE_P(TapeFindings, Grouping, ::testing::ValuesIn(kGroupingRows),
                         [](const ::testing::TestParamInfo<GroupingRow>& row) {
                           return std::string(row.param.name);
                         });

TEST(TapeFindings, HeaderFieldsReadOnlyWhenTheHeaderCRCMatches) {
  ByteStore spoiled = BbcBlock("GAME", 4, false);
  spoiled[3] ^= 0x01;  // a letter of the name: the header CRC no longer matches
  const auto findings = Found({{BbcBlock("GAME", 4, false), BlockState::kGood, 10, {}},
                               {spoiled, BlockState::kDefective, 20, {}}});
  const auto& blocks = findings->Blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].fileName, "GAME");
  EXPECT_EQ(blocks[0].blockNumber, 4);
  EXPECT_EQ(blocks[0].loadAddress, 0x1900u);
  EXPECT_EQ(blocks[0].executionAddress, 0x8023u);
  EXPECT_EQ(blocks[0].dataLength, 16u);
  EXPECT_EQ(blocks[0].check, Results_ns::CheckState::kOk);
  EXPECT_FALSE(blocks[1].fileName.has_value());
  EXPECT_EQ(blocks[1].check, Results_ns::CheckState::kBad);
}

TEST(TapeFindings, TapeTimesRoundDown) {
  EXPECT_EQ(Results_ns::TapeTime(0, kRate), "0:00:00.0");
  EXPECT_EQ(Results_ns::TapeTime(kRate - 1, kRate), "0:00:00.9");
  EXPECT_EQ(Results_ns::TapeTime(std::uint64_t{kRate} * 3661 + kRate / 2, kRate), "1:01:01.5");
  EXPECT_EQ(Results_ns::TapeTime(std::uint64_t{kRate} * 36000, kRate), "10:00:00.0");
}

TEST(TapeFindings, FirstDataChunkFromWalksWholeChunks) {
  // A carrier chunk whose payload happens to hold the bytes 00 01 (a data chunk's identifier),
  // then a gap chunk, then a data chunk.
  const std::vector<std::uint8_t> uef = {0x10, 0x01, 2, 0, 0, 0, 0x00, 0x01,          //
                                         0x16, 0x01, 4, 0, 0, 0, 0,    0,    0,   0,  //
                                         0x00, 0x01, 3, 0, 0, 0, 0x2A, 0x41, 0x00};
  EXPECT_EQ(Results_ns::FirstDataChunkFrom(uef, 0), 18u);
  EXPECT_EQ(Results_ns::FirstDataChunkFrom(uef, 18), 18u);
  EXPECT_EQ(Results_ns::FirstDataChunkFrom(uef, uef.size()), std::nullopt);
  const std::vector<std::uint8_t> carrierOnly(uef.begin(), uef.begin() + 8);
  EXPECT_EQ(Results_ns::FirstDataChunkFrom(carrierOnly, 0), std::nullopt);
}

// A gap written while a block's bytes were read ended where those bytes began; once the
// bytes turned out not to be a block, that no longer holds. A carrier tone keeps the place the
// decoder counted for it, wherever the decoder stands when it is written.
TEST(TapeFindings, StretchesEndWhereThePendingBlockBegins) {
  auto findings = Results_ns::CreateTapeFindings();
  findings->SetInput(Input("tape.csw", "CSW", 48000, 480000));
  findings->NoteBlockBytesStart(100000);
  findings->AddCarrier({14400, 96000, 2000, false});
  findings->AddGap(4800);
  ASSERT_EQ(findings->Carriers().size(), 1u);
  EXPECT_EQ(findings->Carriers()[0].startSample, 14400u);
  EXPECT_EQ(findings->Carriers()[0].endSample, 96000u);
  EXPECT_EQ(findings->Carriers()[0].waves, 2000);
  EXPECT_EQ(findings->Gaps()[0].startSample, 100000u - 4800u);
  EXPECT_DOUBLE_EQ(findings->Gaps()[0].seconds, 0.1);
  findings->NoteBlockBytesCleared();
  findings->AddSecurityWaves(3);
  EXPECT_EQ(findings->SecurityWaves()[0].sample, 0u);  // no decoder alive: its position is 0
}

// ---------------------------------------------------------------------------------------------
// The summary's lines

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ClosingSummary, NamesTheDefectiveAndMissingBlocksWithTheirPlaces) {
  const auto findings = Found({{BbcBlock("GAME", 0, false), BlockState::kGood, 100, {}},
                               {CutBlock("GAME", 1), BlockState::kDefective, 441000, {}},
                               {BbcBlock("GAME", 3, true), BlockState::kGood, 882000, {}}});
  const std::vector<std::string> lines =
      Results_ns::SummaryLines(*findings, {"tape.hq.uef", true, false, ""});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "Summary: tape.hq.uef written; 3 blocks in 1 file: 2 good, 1 defective, 1 missing.");
  EXPECT_TRUE(HasLine(lines,
                      "  File \"GAME\"  load 00001900  exec 00008023  length 48: 2 good, "
                      "1 defective, 1 missing"))
      << lines[1];
  EXPECT_TRUE(HasLine(lines,
                      "    Defective: \"GAME\" block 01 at 0:00:10.0 (sample 441000), "
                      "check incomplete"));
  EXPECT_TRUE(HasLine(lines, "    Missing: \"GAME\" block 02 before 0:00:20.0 (sample 882000)"));
}

// The converter's own choices have one line; what the command line or the defaults set is not
// repeated there.
TEST(ClosingSummary, ListsOnlyTheAutomaticChoices) {
  const auto findings = Found({{BbcBlock("GAME", 0, true), BlockState::kGood, 100, {}}});
  findings->AddSetting({"phase shift", "the same as -w 490844 180", "automatic"});
  findings->AddSetting({"baud rate", "1200", "default"});
  findings->AddSetting({"calibration from file 2", "1250", "option"});
  findings->AddSetting({"channel", "right", "automatic"});
  const std::vector<std::string> lines =
      Results_ns::SummaryLines(*findings, {"tape.hq.uef", true, false, ""});
  EXPECT_TRUE(HasLine(lines,
                      "  Chosen automatically: phase shift: the same as -w 490844 180; channel: "
                      "right."));
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("1250"), std::string::npos) << line;
    EXPECT_EQ(line.find("baud rate"), std::string::npos) << line;
  }

  // Nothing chosen: no such line.
  const auto plain = Found({{BbcBlock("GAME", 0, true), BlockState::kGood, 100, {}}});
  plain->AddSetting({"phase shift", "0", "default"});
  for (const std::string& line :
       Results_ns::SummaryLines(*plain, {"tape.hq.uef", true, false, ""})) {
    EXPECT_FALSE(line.starts_with("  Chosen automatically")) << line;
  }
}

TEST(ClosingSummary, LongListsAreCutToAboutThirtyLines) {
  std::vector<Step> steps;
  for (int file = 0; file < 25; ++file) {
    const std::string name = "F" + std::to_string(file);
    steps.push_back({BbcBlock(name, 0, false), BlockState::kGood, 1000u * file, {}});
    steps.push_back({CutBlock(name, 1), BlockState::kDefective, 1000u * file + 500, {}});
  }
  const auto findings = Found(steps);
  const std::vector<std::string> lines =
      Results_ns::SummaryLines(*findings, {"tape.hq.uef", true, false, "tape.json"});
  EXPECT_LE(lines.size(), Results_ns::kMostSummaryLines);
  EXPECT_TRUE(HasLine(lines, "  ... and 15 more files"));
  // 25 defective blocks and the last file, which the recording ends without its last block.
  EXPECT_TRUE(HasLine(lines, "    ... and 14 more (the LOG and the JSON report list them all)"));
  EXPECT_EQ(lines.back(), "  Report: tape.json");
}

struct NothingRow {
  const char* name;
  std::int64_t wavesRead;
  std::int32_t carrierWaves;
  bool pellino;
  const char* looks;
  const char* next;
  /// A trial reading with other options read blocks (a "Try" line).
  bool advised = false;
};

void PrintTo(const NothingRow& row, std::ostream* out) {
  *out << row.name;
}

class NothingFound : public ::testing::TestWithParam<NothingRow> {};

TEST_P(NothingFound, SaysWhatTheRecordingLookedLikeAndWhatToTry) {
  const NothingRow& row = GetParam();
  auto findings = Results_ns::CreateTapeFindings();
  findings->SetInput(Input("quiet.wav", "WAV", kRate, 10 * kRate, -30.25));
  if (row.carrierWaves > 0) findings->AddCarrier({0, 4410, row.carrierWaves, false});
  findings->NoteWavesRead(row.wavesRead);
  if (row.advised) findings->AddAdvice({row.pellino ? "-l" : "-w 0 180", 3});
  findings->Conclude();
  EXPECT_EQ(Results_ns::RecordingLooksLike(*findings), row.looks);
  const std::vector<std::string> lines =
      Results_ns::SummaryLines(*findings, {"quiet.uef", true, row.pellino, ""});
  EXPECT_TRUE(HasLine(lines, "Warning: no data block was found in quiet.wav."));
  EXPECT_TRUE(HasLine(lines,
                      "  The recording: 10.0 seconds at 44100 samples/s, peak level -30.2 "
                      "dBFS; " +
                          std::to_string(row.carrierWaves) + " waves of carrier tone, " +
                          std::to_string(row.wavesRead) + " waves in all."));
  const auto next = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.starts_with("  Next: ");
  });
  ASSERT_NE(next, lines.end());
  EXPECT_NE(next->find(row.next), std::string::npos) << *next;
  // No option is suggested that no trial reading showed to read more: an option word is a
  // dash followed by a letter.
  for (std::size_t at = next->find(" -"); at != std::string::npos; at = next->find(" -", at + 1)) {
    EXPECT_FALSE(at + 2 < next->size() && std::isalpha(static_cast<unsigned char>((*next)[at + 2])))
        << *next;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ClosingSummary, NothingFound,
    ::testing::Values(NothingRow{"Silence", 12, 0, false, "silence", "level turned up"},
                      NothingRow{"Noise", 40000, 0, false, "noise", "record again louder"},
                      NothingRow{"NoisePellino", 40000, 0, true, "noise", "record again louder"},
                      NothingRow{"CarrierButNoBytes", 40000, 9000, false, "unknown format",
                                 "check the level and the channel"},
                      NothingRow{"CarrierButNoBytesPellino", 40000, 9000, true, "unknown format",
                                 "1200 baud only"},
                      NothingRow{"TriedAndGained", 40000, 9000, false, "unknown format",
                                 "convert again with the options tried above", true},
                      NothingRow{"TriedAndGainedPellino", 40000, 0, true, "noise",
                                 "convert again with the option tried above", true}),
    [](const ::testing::TestParamInfo<NothingRow>& row) { return std::string(row.param.name); });

}  // namespace

// A stereo audio file read on one channel, lossy-coded: the warning names the channel read and
// why, the option that reads another, and the smeared waves.
TEST(ClosingSummary, NothingFoundInAnAudioFileNamesTheChannelAndTheLossyCoding) {
  auto findings = Results_ns::CreateTapeFindings();
  Results_ns::InputFacts input = Input("tape.mp3", "MP3", kRate, 10 * kRate, -6.0);
  input.channels = 2;
  input.channel = "left";
  input.channelReason = "the channel that reads better";
  input.lossy = true;
  findings->SetInput(input);
  findings->NoteWavesRead(40000);
  findings->Conclude();
  const std::vector<std::string> lines =
      Results_ns::SummaryLines(*findings, {"tape.uef", true, false, ""});
  EXPECT_TRUE(HasLine(lines,
                      "  Read the left channel of 2: the channel that reads better; -a "
                      "left, right or mix reads another."));
  EXPECT_TRUE(HasLine(lines,
                      "  Lossy coding has smeared its waves: a lossless copy of the "
                      "recording reads better."));

  // A mono file that is not lossy says neither.
  auto mono = Results_ns::CreateTapeFindings();
  input.channels = 1;
  input.channel = "mono";
  input.lossy = false;
  mono->SetInput(input);
  mono->NoteWavesRead(40000);
  mono->Conclude();
  for (const std::string& line : Results_ns::SummaryLines(*mono, {"tape.uef", true, false, ""})) {
    EXPECT_FALSE(line.starts_with("  Read the ")) << line;
    EXPECT_FALSE(line.starts_with("  Lossy ")) << line;
  }
}
