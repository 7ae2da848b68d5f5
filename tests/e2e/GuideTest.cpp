// The guide to difficult tapes (docs/difficult-tapes.md) runs here as a user would follow it:
// every worked example's command is run on the recording that the guide talks about, rendered
// by the tape writer, and every LOG excerpt that the guide quotes must be in the LOG that the
// command wrote. So the guide cannot drift away from what the program prints.
//
// The guide marks what is checked with the info strings of its fenced blocks:
//   ```sh guide-example-<id> <outcome>     one command; <outcome> is every-block when the UEF
//                                          file holds every data block of the tape exactly, or
//                                          blocks-lost when it does not
//   ```log guide-example-<id>              lines that must appear, in this order and each run
//                                          of lines unbroken, in that command's LOG; a line
//                                          "..." stands for lines left out, and a last line
//                                          "(end of the LOG)" says that only empty lines follow
// Other fenced blocks are prose and are not run.
//
// Set KASPREL_WRITE_GUIDE_RECORDINGS to a folder to have the recordings written there, to
// follow the guide by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/LauncherRun.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using TestSupport::Edition;
using TestSupport::TapeWriter;

constexpr std::uint32_t kGuideRateHz = 44100;
constexpr const char* kExamplePrefix = "guide-example-";
constexpr const char* kEveryBlock = "every-block";
constexpr const char* kBlocksLost = "blocks-lost";
constexpr const char* kElision = "...";
constexpr const char* kEndOfLog = "(end of the LOG)";

fs::path GuidePath() {
  // The test data folder is tests/data of the source tree.
  return fs::path(KASPREL_TEST_DATA_DIR).parent_path().parent_path() / "docs" /
         "difficult-tapes.md";
}

// ---------------------------------------------------------------------------------------------
// The recordings of the guide.

struct GuideRecording {
  std::string fileName;
  Bytes bytes;
  /// The data blocks that a correct conversion writes to the UEF file, in tape order.
  std::vector<Bytes> blocks;
};

/// Bytes that look like a program: a small linear congruential generator, high bits.
Bytes ProgramBytes(std::size_t size, std::uint32_t seed) {
  Bytes bytes;
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245U + 12345U;
    bytes.push_back(static_cast<std::uint8_t>(state >> 16));
  }
  return bytes;
}

void AddBbcFile(TapeWriter& tape, std::vector<Bytes>& blocks, const std::string& name,
                std::size_t size, std::uint32_t seed, int baud = 1200) {
  TestSupport::BbcFileOptions options;
  options.name = name;
  options.data = ProgramBytes(size, seed);
  options.baud = baud;
  for (Bytes& block : TestSupport::WriteBbcFile(tape, options)) blocks.push_back(block);
}

Bytes Csw(const TestSupport::Pulses& pulses) {
  return TestSupport::CswBytes(pulses, TestSupport::CswCompression::ZRle);
}

Bytes Csw(const TapeWriter& tape) {
  return TestSupport::TapeCsw(tape.Halves(), {.rateHz = kGuideRateHz});
}

/// Two BBC files; the second was recorded with the other polarity, so every one of its waves
/// starts with the low half: half a wave out of step with the first.
GuideRecording PhaseFlip() {
  GuideRecording recording{"phase-flip.csw", {}, {}};
  TapeWriter tape;
  tape.Gap(0.5);
  AddBbcFile(tape, recording.blocks, "FIRST", 600, 1);
  TapeWriter second;
  AddBbcFile(second, recording.blocks, "SECOND", 600, 2);
  for (TestSupport::Half half : second.Halves()) {
    if (half.level != TestSupport::Level::Silence) {
      half.level = half.level == TestSupport::Level::High ? TestSupport::Level::Low
                                                          : TestSupport::Level::High;
    }
    tape.Append(half);
  }
  recording.bytes = Csw(tape);
  return recording;
}

/// A loader at 1200 baud, one file at 300 baud, then the game at 1200 baud again.
GuideRecording SlowBlock() {
  GuideRecording recording{"slow-block.csw", {}, {}};
  TapeWriter tape;
  tape.Gap(0.5);
  AddBbcFile(tape, recording.blocks, "LOADER", 300, 3);
  AddBbcFile(tape, recording.blocks, "SLOW", 100, 4, 300);
  AddBbcFile(tape, recording.blocks, "GAME", 300, 5);
  recording.bytes = Csw(tape);
  return recording;
}

/// An Acorn Atom file of two blocks at 300 baud. A correct conversion writes each block as its
/// header, its data and its check byte.
GuideRecording AtomTape() {
  GuideRecording recording{"atom.csw", {}, {}};
  TapeWriter tape;
  tape.Gap(0.5);
  TestSupport::AtomFileOptions options;
  options.name = "ATOMGAME";
  options.data = ProgramBytes(300, 6);
  for (const TestSupport::AtomBlockBytes& block : TestSupport::WriteAtomFile(tape, options)) {
    recording.blocks.push_back(block.header);
    recording.blocks.push_back(block.data);
    recording.blocks.push_back({block.checkByte});
  }
  recording.bytes = Csw(tape);
  return recording;
}

/// Joins two recordings of pulses; silence where they meet becomes one pulse.
TestSupport::Pulses Join(TestSupport::Pulses first, const TestSupport::Pulses& second) {
  const bool firstEndsHigh = first.initialHigh == (first.lengths.size() % 2 == 1);
  std::size_t next = 0;
  if (firstEndsHigh == second.initialHigh) first.lengths.back() += second.lengths[next++];
  first.lengths.insert(first.lengths.end(), second.lengths.begin() + static_cast<long>(next),
                       second.lengths.end());
  return first;
}

/// The second file was saved by a machine whose cassette motor ran 20 % slow.
GuideRecording TwoSpeeds() {
  constexpr double kSlowMotorSpeed = 0.8;
  GuideRecording recording{"two-speeds.csw", {}, {}};
  TapeWriter first;
  first.Gap(0.5);
  AddBbcFile(first, recording.blocks, "SIDEA", 600, 7);
  TapeWriter second;
  second.Gap(1.0);
  AddBbcFile(second, recording.blocks, "SIDEB", 600, 8);
  TestSupport::Realism slow;
  slow.speed = kSlowMotorSpeed;
  recording.bytes = Csw(Join(TestSupport::RenderPulses(first.Halves(), kGuideRateHz),
                             TestSupport::RenderPulses(second.Halves(), kGuideRateHz, slow)));
  return recording;
}

/// A text in 7E1 between two BBC files, behind a carrier tone with the dummy byte &AA. With
/// even parity the dummy byte frames as a good 7E1 byte (&2A, parity bit 1), so a correct
/// conversion holds it as a block of its own.
GuideRecording ParityText() {
  GuideRecording recording{"parity.csw", {}, {}};
  TapeWriter tape;
  tape.Gap(0.5);
  AddBbcFile(tape, recording.blocks, "LOADER", 300, 9);
  const std::string text = "HIGH SCORES 1984\r";
  const Bytes textBytes(text.begin(), text.end());
  tape.DummyByte(2400, 2400)
      .FormattedBytes(textBytes, TestSupport::ByteFormat{7, 'E', 1})
      .Carrier(1200)
      .Gap(2.0);
  recording.blocks.push_back({static_cast<std::uint8_t>(TapeWriter::kDummyByte & 0x7F)});
  recording.blocks.push_back(textBytes);
  AddBbcFile(tape, recording.blocks, "GAME", 300, 10);
  recording.bytes = Csw(tape);
  return recording;
}

Bytes Wav(const TapeWriter& tape, const TestSupport::SampleOptions& options) {
  return TestSupport::WavBytes(TestSupport::RenderSamples(tape.Halves(), kGuideRateHz, {}, options),
                               kGuideRateHz);
}

/// A BBC file sampled with the lobes the other way up (a sound card that inverts).
GuideRecording InvertedWav() {
  GuideRecording recording{"inverted.wav", {}, {}};
  TapeWriter tape;
  tape.Gap(0.5);
  AddBbcFile(tape, recording.blocks, "WAVTAPE", 600, 11);
  TestSupport::SampleOptions inverted;
  inverted.inverted = true;
  recording.bytes = Wav(tape, inverted);
  return recording;
}

/// A BBC file sampled by a sound card whose zero level sits far off the middle.
GuideRecording DcOffsetWav() {
  GuideRecording recording{"dc-offset.wav", {}, {}};
  TapeWriter tape;
  tape.Gap(0.5);
  AddBbcFile(tape, recording.blocks, "WAVTAPE", 600, 12);
  TestSupport::SampleOptions offset;
  offset.amplitude = 60;
  offset.dcOffset = 50;
  recording.bytes = Wav(tape, offset);
  return recording;
}

const std::vector<GuideRecording>& GuideRecordings() {
  static const std::vector<GuideRecording> recordings = {PhaseFlip(),  SlowBlock(),  AtomTape(),
                                                         TwoSpeeds(),  ParityText(), InvertedWav(),
                                                         DcOffsetWav()};
  return recordings;
}

const GuideRecording* FindRecording(const std::string& fileName) {
  for (const GuideRecording& recording : GuideRecordings()) {
    if (recording.fileName == fileName) return &recording;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The worked examples as the guide writes them.

struct LogExcerpt {
  /// Runs of lines, split where the guide leaves lines out.
  std::vector<std::vector<std::string>> runs;
  bool endsTheLog = false;
};

struct GuideExample {
  std::string id;
  /// The words of the command: the program's name, then its arguments.
  std::vector<std::string> command;
  std::string outcome;
  std::vector<LogExcerpt> excerpts;
};

void PrintTo(const GuideExample& example, std::ostream* out) {
  *out << example.id;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

struct Fence {
  std::vector<std::string> info;
  std::vector<std::string> lines;
};

std::vector<Fence> FencedBlocks(const fs::path& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  std::vector<Fence> fences;
  bool inside = false;
  // A fence may be indented (inside a list item); its lines are, by as much.
  std::size_t indent = 0;
  for (std::string line; std::getline(file, line);) {
    const std::size_t text = std::min(line.find_first_not_of(' '), line.size());
    if (line.compare(text, 3, "```") == 0) {
      if (!inside) fences.push_back({Words(line.substr(text + 3)), {}});
      inside = !inside;
      indent = text;
    } else if (inside) {
      fences.back().lines.push_back(line.substr(std::min(indent, text)));
    }
  }
  if (inside) throw std::runtime_error("a fenced block of the guide is not closed");
  return fences;
}

LogExcerpt ReadExcerpt(std::vector<std::string> lines) {
  LogExcerpt excerpt;
  if (!lines.empty() && lines.back() == kEndOfLog) {
    excerpt.endsTheLog = true;
    lines.pop_back();
  }
  excerpt.runs.emplace_back();
  for (const std::string& line : lines) {
    if (line == kElision) {
      excerpt.runs.emplace_back();
    } else {
      excerpt.runs.back().push_back(line);
    }
  }
  std::erase_if(excerpt.runs, [](const std::vector<std::string>& run) { return run.empty(); });
  return excerpt;
}

/// The examples in the order of the guide. Throws when a marked block breaks the rules above.
std::vector<GuideExample> ReadGuideExamples() {
  std::vector<GuideExample> examples;
  std::map<std::string, std::size_t> byId;
  for (const Fence& fence : FencedBlocks(GuidePath())) {
    if (fence.info.size() < 2 || !fence.info[1].starts_with(kExamplePrefix)) continue;
    const std::string& id = fence.info[1];
    if (fence.info[0] == "sh") {
      std::vector<std::string> commands;
      for (const std::string& line : fence.lines) {
        if (!Words(line).empty()) commands.push_back(line);
      }
      if (commands.size() != 1 || fence.info.size() != 3 || byId.contains(id)) {
        throw std::runtime_error(id + ": one command with its outcome, under an id of its own");
      }
      byId[id] = examples.size();
      examples.push_back({id, Words(commands.front()), fence.info[2], {}});
    } else if (fence.info[0] == "log") {
      if (!byId.contains(id)) throw std::runtime_error(id + ": a LOG excerpt before its command");
      examples[byId[id]].excerpts.push_back(ReadExcerpt(fence.lines));
    } else {
      throw std::runtime_error(id + ": unknown kind of block " + fence.info[0]);
    }
  }
  return examples;
}

std::vector<GuideExample> GuideExamplesOrNone() {
  try {
    return ReadGuideExamples();
  } catch (const std::exception&) {
    return {};  // the structure test reports why
  }
}

// ---------------------------------------------------------------------------------------------
// Running a command.

/// What of the excerpt is missing from the LOG, or nothing when every run is there in order.
std::string MissingFromLog(const LogExcerpt& excerpt, const std::vector<std::string>& log) {
  std::size_t from = 0;
  for (const std::vector<std::string>& run : excerpt.runs) {
    bool found = false;
    for (std::size_t at = from; !found && at + run.size() <= log.size(); ++at) {
      if (std::equal(run.begin(), run.end(), log.begin() + static_cast<long>(at))) {
        found = true;
        from = at + run.size();
      }
    }
    if (!found) {
      std::string text;
      for (const std::string& line : run) text += line + "\n";
      return text;
    }
  }
  const bool onlyEmptyLinesFollow =
      std::all_of(log.begin() + static_cast<long>(from), log.end(),
                  [](const std::string& line) { return line.empty(); });
  if (excerpt.endsTheLog && !onlyEmptyLinesFollow) return std::string(kEndOfLog) + "\n";
  return {};
}

std::string ArgumentAfter(const std::vector<std::string>& command, const std::string& option) {
  for (std::size_t i = 1; i + 1 < command.size(); ++i) {
    if (command[i] == option) return command[i + 1];
  }
  return {};
}

bool HasOption(const std::vector<std::string>& command, const std::string& option) {
  return std::find(command.begin(), command.end(), option) != command.end();
}

/// 5 for the examples whose tape as found shows damage (a block is defective, a stretch holds
/// tape signal but no block, or no data block was read at all); 0 for the others. The wrong
/// parity's text is read in whole frames, so it is custom data kept as read, not damage.
int ExpectedExitStatus(const std::string& id) {
  static const std::set<std::string> notWhole = {
      "guide-example-atom-plain",    "guide-example-atom-300",   "guide-example-flip-plain",
      "guide-example-flip-report",   "guide-example-slow-plain", "guide-example-slow-partial",
      "guide-example-inverted-peak", "guide-example-dc-plain"};
  return notWhole.contains(id) ? 5 : 0;
}

class GuideExampleRun : public ::testing::TestWithParam<GuideExample> {};

TEST_P(GuideExampleRun, PrintsTheQuotedLogAndKeepsItsWord) {
  const GuideExample& example = GetParam();
  const std::string program = example.command.front();
  ASSERT_TRUE(program == "Kasprel" || program == "KasprelPe") << program;
  const std::string input = ArgumentAfter(example.command, "-i");
  const GuideRecording* recording = FindRecording(input);
  ASSERT_NE(recording, nullptr) << "no recording named " << input;

  const Edition edition = program == "Kasprel" ? Edition::kStandard : Edition::kPellino;
  const TestSupport::LauncherRun run(
      edition, std::vector<std::string>(example.command.begin() + 1, example.command.end()),
      {{input, recording->bytes}});
  const TestSupport::RunResult& result = run.Process();
  const int status = ExpectedExitStatus(example.id);
  ASSERT_EQ(result.exitCode, status) << result.standardError;
  EXPECT_EQ(EndToEnd::OutsideSummary(result.standardError), "");
  if (status == 5) {
    // Blocks are lost, and the summary says why: defective blocks, a stretch with tape signal
    // but no block, or none read at all.
    EXPECT_EQ(example.outcome, kBlocksLost);
    const std::string heading = EndToEnd::Lines(result.standardError).front();
    EXPECT_TRUE(heading.find(" 0 blocks in 0 files") != std::string::npos ||
                heading.find(", 0 defective,") == std::string::npos ||
                result.standardError.find("tape signal but no block read") != std::string::npos)
        << result.standardError;
  }

  const std::vector<std::string> log = run.LogLines(input);
  for (const LogExcerpt& excerpt : example.excerpts) {
    EXPECT_EQ(MissingFromLog(excerpt, log), "") << "not in the LOG of " << example.id;
  }

  const TestSupport::UefFile uef = run.Uef(input);
  const bool everyBlock = TestSupport::DataBlocks(uef) == recording->blocks;
  EXPECT_EQ(everyBlock ? kEveryBlock : kBlocksLost, example.outcome);

  // Only -d writes to the recording, and then it keeps its size.
  const Bytes after = run.Folder().Read(input);
  if (HasOption(example.command, "-d")) {
    EXPECT_NE(after, recording->bytes);
    EXPECT_EQ(after.size(), recording->bytes.size());
  } else {
    EXPECT_EQ(after, recording->bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Guide, GuideExampleRun, ::testing::ValuesIn(GuideExamplesOrNone()),
                         [](const ::testing::TestParamInfo<GuideExample>& example) {
                           std::string name =
                               example.param.id.substr(std::string(kExamplePrefix).size());
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// Every recording is shown going wrong and then put right, every example has a LOG excerpt,
// and the commands name only recordings that the tests render.
TEST(Guide, ShowsEachRecordingGoingWrongAndPutRight) {
  std::vector<GuideExample> examples;
  try {
    examples = ReadGuideExamples();
  } catch (const std::exception& error) {
    FAIL() << error.what();
  }
  std::map<std::string, std::set<std::string>> outcomes;
  for (const GuideExample& example : examples) {
    SCOPED_TRACE(example.id);
    EXPECT_FALSE(example.excerpts.empty());
    for (const LogExcerpt& excerpt : example.excerpts) EXPECT_FALSE(excerpt.runs.empty());
    EXPECT_TRUE(example.outcome == kEveryBlock || example.outcome == kBlocksLost)
        << example.outcome;
    outcomes[ArgumentAfter(example.command, "-i")].insert(example.outcome);
  }
  for (const GuideRecording& recording : GuideRecordings()) {
    SCOPED_TRACE(recording.fileName);
    EXPECT_EQ(outcomes[recording.fileName], (std::set<std::string>{kBlocksLost, kEveryBlock}));
  }
  EXPECT_EQ(outcomes.size(), GuideRecordings().size());

  if (const char* folder = std::getenv("KASPREL_WRITE_GUIDE_RECORDINGS")) {
    for (const GuideRecording& recording : GuideRecordings()) {
      TestSupport::WriteFileBytes(fs::path(folder) / recording.fileName, recording.bytes);
    }
  }
}

}  // namespace
