// The report and the map written as they are made give, byte for byte, what the JSON library's
// dump of the whole tree gives: the tree is built here the plain way, as the report was first
// written, for findings that exercise every member (empty lists, absent values, texts that are
// not UTF-8 or hold "<", hundreds of warnings and plots that the map cuts short).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/results/Jsonreport.h"
#include "engine/results/Jsonstream.h"
#include "engine/results/Tapefindings.h"
#include "engine/results/Tapemap.h"
#include "tests/support/RowName.h"
#include "tests/support/TapeFiles.h"

namespace {

using DataBlockProcessing_ns::ByteStore;
using Results_ns::BlockKind;
using Results_ns::BlockState;
using Tree = nlohmann::ordered_json;

// Found gives this rate to its input and derives the tape's length from it: 3601 * 44100 + 7 =
// 158804107 samples, a little over an hour, so "seconds" has a fraction.
constexpr std::uint32_t kRate = 44100;

// ---- The whole tree, built before it is written -------------------------------------------

template <class T>
Tree Optional(const std::optional<T>& value) {
  // An absent value still gets its member, written as null, so the set of keys is the same for
  // every tape. Both arms must be a Tree for the conditional to have one type.
  return value ? Tree(*value) : Tree(nullptr);
}

// The time is whatever TapeTime makes of the sample, so the comparisons below show that the right
// sample's time stands in the right member, not how a time is spelled.
Tree Place(std::uint64_t sample, std::uint32_t rate) {
  return Tree(Results_ns::TapeTime(sample, rate));
}

// Tree is an ordered_json, which keeps members in the order they are first assigned. The order of
// the statements here is therefore the order of the text, and moving one of them breaks the
// byte-for-byte comparison.
Tree TreeOfReport(const Results_ns::TapeFindings& findings,
                  const Results_ns::ReportContext& context) {
  const std::uint32_t rate = findings.Input().samplingRate;
  const Results_ns::InputFacts& input = findings.Input();
  Tree report;
  report["report_format"] = Results_ns::kReportFormatVersion;
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, not a
  // list of lists. The same rule shapes the rows pushed into the arrays below.
  report["program"] = {{"name", context.pellino ? "KasprelPe" : "Kasprel"},
                       {"edition", context.pellino ? "pellino" : "standard"},
                       {"banner", context.banner},
                       {"version", context.version}};
  Tree in;
  in["name"] = input.name;
  in["kind"] = input.kind;
  in["sampling_rate"] = input.samplingRate;
  in["samples"] = input.samples;
  // A sampling rate of 0 gives 0.0 instead of a division by zero. The zero is a double, so that it
  // is dumped as "0.0" like any other floating-point value.
  in["seconds"] = input.samplingRate == 0 ? 0.0
                                          : static_cast<double>(input.samples) /
                                                static_cast<double>(input.samplingRate);
  in["peak_dbfs"] = Optional(input.peakDbfs);
  in["channel"] = Optional(input.channel);
  in["sample_format"] = Optional(input.sampleFormat);
  in["channels"] = Optional(input.channels);
  in["channel_reason"] = Optional(input.channelReason);
  in["lossy"] = input.lossy;
  report["input"] = in;
  report["output"] = {{"uef", context.uefName},
                      {"uef_written", context.uefWritten},
                      {"compressed", context.compressed},
                      {"log", context.logName}};
  Tree settings = Tree::array();
  for (const auto& setting : findings.Settings()) {
    settings.push_back(
        {{"name", setting.name}, {"value", setting.value}, {"origin", setting.origin}});
  }
  report["settings"] = settings;
  // Null unless the run was interrupted. Of the shapes below, only the interrupted one reaches the
  // object.
  report["interruption"] = findings.Interruption()
                               ? Tree{{"signal", findings.Interruption()->signal},
                                      {"name", findings.Interruption()->name}}
                               : Tree(nullptr);
  Tree carriers = Tree::array();
  for (const auto& carrier : findings.Carriers()) {
    carriers.push_back({{"start_sample", carrier.startSample},
                        {"end_sample", carrier.endSample},
                        {"start_time", Place(carrier.startSample, rate)},
                        {"waves", carrier.waves},
                        {"dummy_byte", carrier.dummyByte}});
  }
  report["carriers"] = carriers;
  Tree gaps = Tree::array();
  for (const auto& gap : findings.Gaps()) {
    gaps.push_back({{"start_sample", gap.startSample},
                    {"end_sample", gap.endSample},
                    {"start_time", Place(gap.startSample, rate)},
                    {"seconds", gap.seconds}});
  }
  report["gaps"] = gaps;
  Tree security = Tree::array();
  for (const auto& run : findings.SecurityWaves()) {
    security.push_back(
        {{"sample", run.sample}, {"time", Place(run.sample, rate)}, {"waves", run.waves}});
  }
  report["security_waves"] = security;
  Tree phases = Tree::array();
  for (const auto& change : findings.PhaseChanges()) {
    phases.push_back({{"sample", change.sample},
                      {"time", Place(change.sample, rate)},
                      {"degrees", change.degrees},
                      {"origin", change.origin}});
  }
  report["phase_changes"] = phases;
  Tree bauds = Tree::array();
  for (const auto& change : findings.BaudRateChanges()) {
    bauds.push_back({{"sample", change.sample},
                     {"time", Place(change.sample, rate)},
                     {"block", change.block},
                     {"baud_rate", change.baudRate},
                     {"origin", change.origin}});
  }
  report["baud_rate_changes"] = bauds;
  Tree blocks = Tree::array();
  // Counted by index because the position is itself written as "index", the same number by which a
  // pulse window about a block refers to it.
  for (std::size_t i = 0; i < findings.Blocks().size(); ++i) {
    const Results_ns::BlockFound& block = findings.Blocks()[i];
    Tree object;
    object["index"] = i;
    object["kind"] = Results_ns::BlockKindName(block.kind);
    object["format"] = block.format;
    object["baud_rate"] = block.baudRate;
    object["file_name"] = Optional(block.fileName);
    object["block_number"] = Optional(block.blockNumber);
    object["load_address"] = Optional(block.loadAddress);
    object["execution_address"] = Optional(block.executionAddress);
    object["data_length"] = Optional(block.dataLength);
    object["flags"] = Optional(block.flags);
    object["last_block"] = block.lastBlock;
    object["check"] = Results_ns::CheckStateName(block.check);
    object["state"] = Results_ns::BlockStateName(block.state);
    object["bytes_read"] = block.bytesRead;
    object["start_sample"] = block.startSample;
    object["end_sample"] = block.endSample;
    object["start_time"] = Place(block.startSample, rate);
    object["chunk_offset"] = Optional(block.chunkOffset);
    object["file"] = Optional(block.file);
    object["recovery"] = block.recovery ? Tree{{"method", block.recovery->method},
                                               {"confidence", block.recovery->confidence},
                                               {"bits_repaired", block.recovery->bitsRepaired},
                                               {"filled_gap", block.recovery->filledGap}}
                                        : Tree(nullptr);
    blocks.push_back(object);
  }
  report["blocks"] = blocks;
  Tree files = Tree::array();
  for (const auto& file : findings.Files()) {
    Tree object;
    object["name"] = file.name;
    object["load_address"] = Optional(file.loadAddress);
    object["execution_address"] = Optional(file.executionAddress);
    object["length"] = file.length;
    object["blocks"] = file.blocks;
    object["good_blocks"] = file.goodBlocks;
    object["defective_blocks"] = file.defectiveBlocks;
    object["missing_blocks"] = file.missingBlocks;
    // Derived here from three facts: the file has ended, and no block of it is defective or
    // missing. "incomplete" below is copied from the findings and not computed as the opposite of
    // this.
    object["complete"] = file.ended && file.defectiveBlocks == 0 && file.missingBlocks == 0;
    object["incomplete"] = file.incomplete;
    files.push_back(object);
  }
  report["files"] = files;
  Tree missing = Tree::array();
  for (const auto& hole : findings.Missing()) {
    missing.push_back({{"file", hole.file},
                       {"block_number", hole.blockNumber},
                       {"sample", hole.sample},
                       {"time", Place(hole.sample, rate)}});
  }
  report["missing_blocks"] = missing;
  Tree lost = Tree::array();
  for (const auto& stretch : findings.LostStretches()) {
    lost.push_back({{"start_sample", stretch.startSample},
                    {"end_sample", stretch.endSample},
                    {"start_time", Place(stretch.startSample, rate)},
                    {"end_time", Place(stretch.endSample, rate)}});
  }
  report["lost_stretches"] = lost;
  Tree custom = Tree::array();
  for (const auto& data : findings.Custom()) {
    custom.push_back({{"start_sample", data.startSample},
                      {"end_sample", data.endSample},
                      {"start_time", Place(data.startSample, rate)},
                      {"bytes", data.bytes},
                      {"what", data.what}});
  }
  report["custom_data"] = custom;
  Tree advice = Tree::array();
  for (const auto& tried : findings.Advice()) {
    advice.push_back({{"options", tried.options}, {"gained_blocks", tried.gainedBlocks}});
  }
  report["advice"] = advice;
  Tree warnings = Tree::array();
  // The sample and the time go together: a warning without a place has null for both, and Place is
  // called only when there is a sample to dereference.
  for (const auto& warning : findings.Warnings()) {
    warnings.push_back({{"kind", warning.kind},
                        {"text", warning.text},
                        {"sample", Optional(warning.sample)},
                        {"time", warning.sample ? Place(*warning.sample, rate) : Tree(nullptr)}});
  }
  report["warnings"] = warnings;
  const Results_ns::Counts counts = findings.Totals();
  Tree totals;
  totals["blocks"] = counts.blocks;
  totals["good_blocks"] = counts.goodBlocks;
  totals["defective_blocks"] = counts.defectiveBlocks;
  totals["missing_blocks"] = counts.missingBlocks;
  totals["recovered_pieces"] = counts.recoveredPieces;
  totals["files"] = counts.files;
  totals["complete_files"] = counts.completeFiles;
  totals["incomplete_files"] = counts.incompleteFiles;
  totals["custom_data"] = counts.customData;
  totals["lost_stretches"] = counts.lostStretches;
  totals["carriers"] = counts.carriers;
  totals["carrier_waves"] = counts.carrierWaves;
  totals["gaps"] = counts.gaps;
  totals["security_runs"] = counts.securityRuns;
  // A negative count stands for a number that is not known and becomes null. Found passes -1 for
  // the interrupted shape, which reaches this case.
  totals["waves_read"] = counts.wavesRead >= 0 ? Tree(counts.wavesRead) : Tree(nullptr);
  report["counts"] = totals;
  report["exit_status"] = context.exitStatus;
  return report;
}

std::string TreeReportText(const Results_ns::TapeFindings& findings,
                           const Results_ns::ReportContext& context) {
  // With "replace", bytes that are not UTF-8 come out as U+FFFD; the library's default would throw
  // on the input name that Found makes for the interrupted shape. Valid characters beyond ASCII
  // stay as they are, since escaping them is off. The dump ends without a line break, so one is
  // added.
  return TreeOfReport(findings, context)
             .dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

// The map's data as a tree: the report read back from its text, its tones, gaps and security
// waves replaced by flat lists, warnings and plots cut short. The LOG's lines are left out here:
// they are given as none, which the map writes as an empty list per block.
std::string TreeMapData(const Results_ns::TapeFindings& findings,
                        const Results_ns::ReportContext& context,
                        const std::vector<Results_ns::PulseWindow>& windows) {
  // Going through the text means that invalid bytes are already replaced in this tree.
  Tree report = Tree::parse(TreeReportText(findings, context));
  Tree carriers = Tree::array();
  // The start of the carrier before, as each start is written as its distance from the last one. A
  // carrier takes four numbers: one from 1000 to 45100 with 2400 waves and a dummy byte gives
  // 1000, 44100, 2400, 1, and a next one starting at 101000 begins with 100000.
  std::uint64_t previous = 0;
  for (const auto& carrier : findings.Carriers()) {
    // The samples are unsigned, so a plain difference would wrap to a huge number if a start lay
    // before the previous one. Taking the smaller of the two gives 0 instead: with 5000 before
    // 4000, it is 4000 - 4000.
    carriers.push_back(carrier.startSample - std::min(previous, carrier.startSample));
    carriers.push_back(carrier.endSample - std::min(carrier.startSample, carrier.endSample));
    carriers.push_back(carrier.waves);
    carriers.push_back(carrier.dummyByte ? 1 : 0);
    previous = carrier.startSample;
  }
  report["carriers"] = std::move(carriers);
  Tree gaps = Tree::array();
  // Each flat list measures from sample 0 again, so the last carrier's start must not carry over.
  // A gap takes two numbers, its distance from the previous gap's start and its length in samples;
  // its seconds are dropped.
  previous = 0;
  for (const auto& gap : findings.Gaps()) {
    gaps.push_back(gap.startSample - std::min(previous, gap.startSample));
    gaps.push_back(gap.endSample - std::min(gap.startSample, gap.endSample));
    previous = gap.startSample;
  }
  report["gaps"] = std::move(gaps);
  Tree security = Tree::array();
  // Two numbers per run: the distance from the previous run's sample and the waves.
  previous = 0;
  for (const auto& run : findings.SecurityWaves()) {
    security.push_back(run.sample - std::min(previous, run.sample));
    security.push_back(run.waves);
    previous = run.sample;
  }
  report["security_waves"] = std::move(security);
  // Taken by reference, since a copy would leave the report's own blocks unchanged. The start
  // sample stays.
  for (Tree& block : report["blocks"]) block.erase("start_time");
  constexpr std::size_t kMaxWarnings = 300;
  // A reference into the report, so the cutting has to be finished before the report is moved into
  // the data below.
  Tree& warnings = report["warnings"];
  // Worked out before the erase, which leaves 300 warnings and would make the difference 0. With
  // 320 warnings, 20 are left out.
  const std::size_t warningsLeftOut =
      warnings.size() > kMaxWarnings ? warnings.size() - kMaxWarnings : 0;
  if (warnings.size() > kMaxWarnings) {
    warnings.erase(warnings.begin() + static_cast<std::ptrdiff_t>(kMaxWarnings), warnings.end());
  }
  Tree data;
  data["report"] = std::move(report);
  data["warnings_left_out"] = warningsLeftOut;
  Tree plotted = Tree::array();
  std::size_t leftOut = 0;
  for (const auto& window : windows) {
    // Plots about good blocks are passed over before the limit is looked at, so they neither take
    // up a place nor count as left out. The index is checked before it is used: the interrupted
    // shape has a plot about block 4 among three blocks, and that plot is kept.
    if (window.event == "block" && window.index < findings.Blocks().size() &&
        findings.Blocks()[window.index].state == BlockState::kGood) {
      continue;
    }
    // Once the list is full the loop goes on only to count, so the first plots in order are the
    // ones kept.
    if (plotted.size() == Results_ns::kMaxMapWindows) {
      ++leftOut;
      continue;
    }
    Tree deltas = Tree::array();
    // The first delta is measured from the window's own first sample and each later one from the
    // start before it: starts at 3, 40 and 77 samples into the window give 3, 37, 37.
    std::uint64_t before = window.firstSample;
    for (const std::uint64_t start : window.starts) {
      deltas.push_back(start - before);
      before = start;
    }
    Tree object;
    object["event"] = window.event;
    object["index"] = window.index;
    object["event_first_sample"] = window.eventFirstSample;
    object["event_last_sample"] = window.eventLastSample;
    object["first_sample"] = window.firstSample;
    object["last_sample"] = window.lastSample;
    object["half_waves"] = window.halfWaves;
    object["deltas"] = deltas;
    object["lengths"] = window.lengths;
    plotted.push_back(object);
  }
  data["windows"] = plotted;
  data["windows_left_out"] = leftOut;
  Tree lines = Tree::array();
  for (std::size_t i = 0; i < findings.Blocks().size(); ++i) lines.push_back(Tree::array());
  data["log_about_blocks"] = lines;
  std::string text = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string escaped;
  for (const char c : text) {
    if (c == '<') {
      escaped += "\\u003c";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// ---- Findings ------------------------------------------------------------------------------

ByteStore BbcBlock(const std::string& name, int number, bool last) {
  // The name and the two addresses are the same for every block, so that the blocks differ in
  // number and data and belong to one file name.
  TestSupport::BbcBlockHeader header;
  header.name = name;
  header.loadAddress = 0x1900;
  header.execAddress = 0x8023;
  header.blockNumber = static_cast<std::uint16_t>(number);
  header.flag = last ? TestSupport::kBbcLastBlockFlag : 0;
  // The fill byte follows the block number, so neighbouring blocks differ in content. The cast
  // keeps the low 8 bits: block 321 is filled with 322 - 256 = 66.
  const std::vector<std::uint8_t> data(32, static_cast<std::uint8_t>(number + 1));
  const std::vector<std::uint8_t> bytes = TestSupport::BbcBlockBytes(header, data);
  return ByteStore(bytes.begin(), bytes.end());
}

// One row of the table of tapes. Found, Windows and Context each build their part of the same case
// from it, so that findings, plots and context agree.
struct Shape {
  const char* name;
  /// Blocks read whole, then blocks cut short (each a defective block and its warning).
  int goodBlocks;
  int cutBlocks;
  // Each carrier brings a gap and a run of security waves with it.
  int carriers;
  // Also switches the input's kind and name, the optional facts of the input, the edition, the
  // wave count and the exit status.
  bool interrupted;
  /// Plots of the half waves, one per event, some about good blocks.
  int windows;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shape.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const Shape& shape, std::ostream* out) {
  *out << shape.name;
}

// Builds the findings in tape order, with "sample" moving forward through carriers, changes, good
// blocks and cut blocks, and concludes them before handing them to the caller, who owns them.
std::unique_ptr<Results_ns::TapeFindings> Found(const Shape& shape) {
  auto findings = Results_ns::CreateTapeFindings();
  Results_ns::InputFacts input;
  // A name from the command line may hold any bytes, and a "<".
  input.name = shape.interrupted ? "tapes/<odd>\xff\xfe.csw" : "tape.wav";
  input.kind = shape.interrupted ? "CSW" : "WAV";
  input.samplingRate = kRate;
  input.samples = 3601 * static_cast<std::uint64_t>(kRate) + 7;
  // Set for uninterrupted shapes only, so that across the table each of these members is written
  // once with a value and once as null.
  if (!shape.interrupted) {
    input.peakDbfs = -3.0103;
    input.channel = "left";
    input.channels = 2;
    input.sampleFormat = "16-bit";
  }
  findings->SetInput(input);
  // The quotes make the writer escape a string, and the next setting's "</script>" makes the map
  // escape its "<".
  findings->AddSetting({"phase shift", "180 degrees \"quoted\"", "option -w"});
  findings->AddSetting({"channel", "left </script>", "chosen"});
  std::uint64_t sample = 1000;
  for (int i = 0; i < shape.carriers; ++i) {
    // Lengths, waves and dummy byte change from carrier to carrier, so that values written in the
    // wrong row or order show up as a difference.
    findings->AddCarrier(
        {sample, sample + 44100 + static_cast<std::uint64_t>(i), 2400 + i, i % 2 == 0});
    // Starts at 1 and grows by 977 each time, so no gap is given a 0.
    findings->AddGap(static_cast<std::uint64_t>(i) * 977 + 1);
    findings->AddSecurityWaves(i % 5 + 1);
    sample += 100000;
  }
  findings->AddPhaseChange({sample, 180, "option"});
  findings->AddBaudRateChange({sample + 10, 2, 300, "automatic"});
  // Runs on across both loops, so the cut blocks continue the numbering of the good ones: one good
  // and two cut blocks are numbered 0, 1 and 2.
  int number = 0;
  for (int i = 0; i < shape.goodBlocks; ++i, ++number) {
    // Both ends are noted before AddBlock, which is given no samples itself.
    findings->NoteBlockBytesStart(sample);
    findings->NoteBlockBytesEnd(sample + 20000);
    findings->AddBlock({BlockKind::kBBC, "BBC", 1200}, BbcBlock("GAME<1>", number, false),
                       BlockState::kGood, static_cast<std::size_t>(12 + 300 * i));
    sample += 30000;
  }
  for (int i = 0; i < shape.cutBlocks; ++i, ++number) {
    ByteStore bytes = BbcBlock("GAME<1>", number, false);
    // The block loses its last 8 bytes while its header still announces 32 bytes of data.
    bytes.resize(bytes.size() - 8);
    findings->NoteBlockBytesStart(sample);
    findings->NoteBlockBytesEnd(sample + 20000);
    // Format, baud rate and state differ from the good blocks, and there is no value in the last
    // place, where good blocks give 12, 312 and so on.
    findings->AddBlock({BlockKind::kBBC, "8N1", 300}, bytes, BlockState::kDefective, std::nullopt);
    sample += 30000;
  }
  if (shape.interrupted) findings->NoteInterruption({2, "SIGINT"});
  findings->NoteWavesRead(shape.interrupted ? -1 : 123456789);
  findings->Conclude();
  return findings;
}

// Every third plot is about a phase change and the others about the block of the same index. For
// the clean tape, plot 1 is about good block 1 and has to disappear from the map; with many
// defective blocks, plot 1 is again dropped and 159 of the 160 compete for places.
std::vector<Results_ns::PulseWindow> Windows(const Shape& shape) {
  std::vector<Results_ns::PulseWindow> windows;
  for (int i = 0; i < shape.windows; ++i) {
    Results_ns::PulseWindow window;
    window.event = i % 3 == 0 ? "phase" : "block";
    window.index = static_cast<std::size_t>(i);
    window.firstSample = 1000 * static_cast<std::uint64_t>(i);
    window.lastSample = window.firstSample + 900;
    window.eventFirstSample = window.firstSample + 100;
    window.eventLastSample = window.firstSample + 800;
    // Starts and lengths fit together as half waves without a break: 3 + 37 = 40 and 40 + 37 = 77.
    // The count below is the size of both lists.
    window.starts = {window.firstSample + 3, window.firstSample + 40, window.firstSample + 77};
    window.lengths = {37, 37, 18};
    window.halfWaves = 3;
    windows.push_back(window);
  }
  return windows;
}

Results_ns::ReportContext Context(const Shape& shape) {
  Results_ns::ReportContext context;
  // Holds a "<" for the map to escape and a valid two-byte UTF-8 character, which must come
  // through unchanged.
  context.banner = "Kasprel <test> \xc3\xa9";
  context.version = "9.9";
  context.pellino = shape.interrupted;
  context.uefName = "tape.uef";
  context.logName = "tape.log";
  context.uefWritten = !shape.interrupted;
  context.compressed = shape.goodBlocks % 2 == 0;
  // 130 is 128 + 2, the shell's usual status for a process ended by SIGINT, and so matches the
  // signal that Found notes.
  context.exitStatus = shape.interrupted ? 130 : 5;
  return context;
}

class WrittenAsMade : public ::testing::TestWithParam<Shape> {};

TEST_P(WrittenAsMade, ReportIsTheWholeTreesDump) {
  const Shape& shape = GetParam();
  const auto findings = Found(shape);
  const Results_ns::ReportContext context = Context(shape);
  const std::string expected = TreeReportText(*findings, context);
  // Compared as text, so indentation, member order and the spelling of numbers all count.
  EXPECT_EQ(Results_ns::ReportText(*findings, context), expected);
  // Read back, it is the tree itself.
  EXPECT_EQ(Tree::parse(Results_ns::ReportText(*findings, context)).dump(),
            Tree::parse(expected).dump());
}

TEST_P(WrittenAsMade, MapDataIsTheWholeTreesDump) {
  const Shape& shape = GetParam();
  const auto findings = Found(shape);
  const Results_ns::ReportContext context = Context(shape);
  const std::vector<Results_ns::PulseWindow> windows = Windows(shape);
  // The rows that should reach the map's limits do.
  if (shape.cutBlocks > 300) {
    // Guards the test's own data: with 300 warnings or fewer, the cutting of the list would go
    // untested without anything failing.
    EXPECT_GT(findings->Warnings().size(), 300U);
  }
  const std::string data = Results_ns::MapData(*findings, context, windows, {});
  if (shape.windows > 150) {
    // The map's text is compact, so there is no space after the colon. A JSON number other than 0
    // does not begin with 0 here, so finding this text would mean that no plot was left out.
    EXPECT_EQ(data.find("\"windows_left_out\":0"), std::string::npos);
  }
  EXPECT_EQ(data, TreeMapData(*findings, context, windows));
  // Checked on the engine's text itself, independently of the escaping done in TreeMapData.
  EXPECT_EQ(data.find('<'), std::string::npos);
}

const Shape kShapes[] = {
    {"NothingFound", 0, 0, 0, false, 0},
    {"CleanTape", 3, 0, 4, false, 2},
    {"InterruptedWithOddNames", 1, 2, 1, true, 5},
    // More warnings and plots than the map keeps.
    {"ManyDefectiveBlocks", 2, 320, 50, false, 160},
};

INSTANTIATE_TEST_SUITE_P(Findings, WrittenAsMade, ::testing::ValuesIn(kShapes),
                         TestSupport::RowName());

// The layout of nested values inside an indented stream: every level moves right by its depth,
// and an empty object or list stays on its line.
TEST(JsonStreamLayout, NestedValuesAreIndentedAsTheLibraryIndentsTheWholeTree) {
  // Mixes what a layout can get wrong: empty lists and objects at several depths, an object inside
  // a list inside an object, and a string with a line break to escape.
  const Tree whole = {{"a", Tree::array()},
                      {"b", {{"c", {1, 2, {{"d", Tree::object()}}}}, {"e", "x\ny"}}},
                      {"f", {Tree::array(), Tree::object(), {{"g", {3}}}}}};
  // For the library -1 means everything on one line, while 0 means line breaks without leading
  // spaces, so the two are separate cases.
  for (const int indent : {-1, 0, 2, 4}) {
    std::ostringstream text;
    Results_ns::JsonStream out(text, indent);
    out.OpenObject();
    out.Member("a", Tree::array());
    out.Key("b");
    out.OpenObject();
    // Handed over as a finished tree two levels down, so its inner lines have to be moved right by
    // that depth, unlike those of a value at the top.
    out.Member("c", whole["b"]["c"]);
    out.Member("e", "x\ny");
    out.CloseObject();
    out.Key("f");
    out.OpenArray();
    // Opened and closed with nothing between, which must give the same "[]" as the empty list
    // passed as a value for "a".
    out.OpenArray();
    out.CloseArray();
    out.Value(Tree::object());
    out.Value(whole["f"][2]);
    out.CloseArray();
    out.CloseObject();
    EXPECT_EQ(text.str(), whole.dump(indent)) << "indent " << indent;
  }
}

// ---- The LOG's lines about each block --------------------------------------------------------

// The LOG held whole, its lines picked by their places, as the map first did.
std::vector<std::vector<std::string>> HeldLinesAboutBlocks(
    const std::vector<Results_ns::BlockFound>& blocks, const std::vector<std::string>& log) {
  constexpr std::size_t kMax = 24;
  const auto startsWith = [](const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
  };
  // The line has to end in exactly this text, so a trailing carriage return would hide it; the
  // caller strips those first. The size check also keeps the subtraction from wrapping.
  const auto isCount = [](const std::string& line) {
    const std::string ending = " data blocks written.";
    return line.size() > ending.size() &&
           line.compare(line.size() - ending.size(), ending.size(), ending) == 0 &&
           std::isdigit(static_cast<unsigned char>(line.front())) != 0;
  };
  // A warning is a line without small letters and with at least three capitals, so "BLOCK NUMBER
  // 01 MISREAD." is one, while an empty line or one of digits is not.
  const auto isWarning = [](const std::string& line) {
    int capitals = 0;
    for (const char c : line) {
      if (std::islower(static_cast<unsigned char>(c)) != 0) return false;
      if (std::isupper(static_cast<unsigned char>(c)) != 0) ++capitals;
    }
    return capitals >= 3;
  };
  std::vector<std::size_t> counts;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (isCount(log[i])) counts.push_back(i);
  }
  std::vector<std::vector<std::string>> all;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    std::vector<std::string> lines;
    const auto keep = [&lines](const std::string& line) {
      if (lines.size() < kMax) lines.push_back(line);
    };
    // With exactly one count line per block, the block at an index owns the count line at that
    // index. Otherwise the positions say nothing and the lines are picked by name and number.
    if (counts.size() == blocks.size()) {
      const std::size_t end = counts[index];
      std::size_t begin = index == 0 ? 0 : counts[index - 1] + 1;
      // Searches back from the count line for the nearest block size line and starts there, or
      // right after the previous count line if there is none. The comparison comes before the
      // decrement, so the index does not wrap when begin is 0.
      for (std::size_t i = end + 1; i-- > begin;) {
        if (startsWith(log[i], "The following block size is")) {
          begin = i;
          break;
        }
      }
      // Warnings directly after a count line belong to the block just written. They may serve
      // twice: in kCountedLog, "BLOCK NUMBER 01 MISREAD." closes the second block's lines and also
      // opens the third's, which has no block size line.
      std::size_t last = end;
      while (last + 1 < log.size() && isWarning(log[last + 1])) ++last;
      for (std::size_t i = begin; i <= last; ++i) keep(log[i]);
    } else if (blocks[index].fileName && blocks[index].blockNumber) {
      static constexpr const char* kDigits = "0123456789ABCDEF";
      const int n = *blocks[index].blockNumber;
      // Two hexadecimal capitals of the low byte, as the LOG is searched for them: block 26 is
      // "1A".
      const std::string number = {kDigits[(n >> 4) & 0xF], kDigits[n & 0xF]};
      for (const std::string& line : log) {
        // "Found : " fills columns 0 to 7, the name starts at 8 and the number stands at 19 and
        // 20. The size is tested first because compare throws when its position lies past the end
        // of the line.
        const bool found = startsWith(line, "Found : ") && line.size() > 21 &&
                           line.compare(19, 2, number) == 0 &&
                           line.substr(8, 10).find(*blocks[index].fileName) == 0;
        // These lines carry no name, so each named block with that number gets them: "BLOCK NUMBER
        // 02 MISREAD." goes to both HOLEY 2 and OTHER 2.
        if (found || startsWith(line, "BLOCK NUMBER " + number + " ")) keep(line);
      }
    }
    all.push_back(lines);
  }
  return all;
}

// Sets only the two members by which HeldLinesAboutBlocks matches lines. A default-made block has
// neither and gets no lines on that path.
Results_ns::BlockFound Named(const std::string& name, int number) {
  Results_ns::BlockFound block;
  block.fileName = name;
  block.blockNumber = number;
  return block;
}

struct LogRow {
  const char* name;
  std::vector<Results_ns::BlockFound> blocks;
  std::string log;
};

void PrintTo(const LogRow& row, std::ostream* out) {
  *out << row.name;
}

class LogAboutBlocks : public ::testing::TestWithParam<LogRow> {};

TEST_P(LogAboutBlocks, ReadAsItGoesPicksWhatTheWholeLogGave) {
  const LogRow& row = GetParam();
  std::vector<std::string> held;
  std::istringstream lines(row.log);
  for (std::string line; std::getline(lines, line);) {
    // getline drops only the line feed, so the carriage return of a "\r\n" ending is removed here,
    // as the held lines are compared without it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    held.push_back(line);
  }
  // A second stream over the same text, since the first one has been read to its end.
  std::istringstream log(row.log);
  const auto picked = Results_ns::LinesAboutBlocks(row.blocks, log);
  EXPECT_EQ(picked, HeldLinesAboutBlocks(row.blocks, held));
  std::size_t kept = 0;
  for (const auto& about : picked) kept += about.size();
  // Each table row has something to pick, so that a reader that picks nothing fails.
  EXPECT_GT(kept, 0U);
}

// A LOG as a tape with a bad block and a lost one writes it, one count line per block.
const char* const kCountedLog =
    "Kasprel V2.3.\n"
    "Carrier tone with standard dummy byte written.\n"
    "The following block size is 284\n"
    "Found : HOLEY      00\tChecksum ok\n"
    "1 data blocks written.\n"
    "Carrier tone written, length 2160 waves.\n"
    "The following block size is 141\n"
    "DATA BLOCK WRITTEN WITH A BAD CHECKSUM OR NON-STANDARD BLOCK.\n"
    "2 data blocks written.\n"
    "BLOCK NUMBER 01 MISREAD.\n"
    "Security waves written, length 15 waves, as follows:\n"
    "THE FIRST BYTE OF THE NEXT BLOCK IS NOT '*'.\n"
    "DATA BLOCK WRITTEN WITH A BAD CHECKSUM OR NON-STANDARD BLOCK.\n"
    "3 data blocks written.\r\n"
    "MISREAD A BLOCK.\r\n"
    "Carrier tone written, length 2160 waves.\n"
    "The following block size is 216\n"
    "Found : HOLEY      02\tChecksum ok, last block flag\n"
    "4 data blocks written.\n"
    "LAST WARNING OF THE LOG.\n"
    "ANOTHER ONE";

// The last text is added as it is, without a line break, so calls can be nested to build longer
// stretches.
std::string ManyLines(int count, const std::string& last) {
  std::string log;
  for (int i = 0; i < count; ++i) log += "Carrier tone written, length " + std::to_string(i) + "\n";
  return log + last;
}

const LogRow kLogRows[] = {
    {"OneCountLinePerBlock",
     {Named("HOLEY", 0), Named("HOLEY", 1), {}, Named("HOLEY", 2)},
     kCountedLog},
    // The lines of -v, without count lines: a block gets those that name it.
    {"BlocksNamedWithoutCounts",
     {Named("HOLEY", 0), Named("HOLEY", 1), {}, Named("HOLEY", 2), Named("OTHER", 2)},
     "Found : HOLEY      00\tChecksum ok\n"
     "BLOCK NUMBER 01 MISREAD.\n"
     "Found : HOLEY      01\tChecksum ok\n"
     "Found : HOLEY      02\tChecksum ok\n"
     "Found : OTHER      02\tChecksum ok\n"
     "BLOCK NUMBER 02 MISREAD.\n"},
    // More lines before a count line than a block keeps, with and without a block size line.
    {"LongStretchesAreCut",
     {Named("A", 0), Named("A", 1)},
     ManyLines(40, "1 data blocks written.\n") +
         ManyLines(30, "The following block size is 3\n" +
                           ManyLines(30, "2 data blocks written.\n") + ManyLines(0, "") +
                           "WARNING ONE.\n")},
};

INSTANTIATE_TEST_SUITE_P(Logs, LogAboutBlocks, ::testing::ValuesIn(kLogRows),
                         TestSupport::RowName());

// A plain test beside the parameterized ones, which run under the prefix "Logs/". A watcher that
// was given no line still has to answer with one list per block, here an empty one.
TEST(LogAboutBlocks, NoLogGivesNoLines) {
  Results_ns::LogLinesAboutBlocks watched;
  const auto picked = watched.For({Named("A", 0)});
  ASSERT_EQ(picked.size(), 1U);
  EXPECT_TRUE(picked[0].empty());
}

}  // namespace
