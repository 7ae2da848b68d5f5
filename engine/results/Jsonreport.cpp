// The JSON report's text and its careful writing. Results stage.
#include "engine/results/Jsonreport.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>
#include <vector>

#include "engine/common/Interruption.h"
#include "engine/common/Outputfile.h"
#include "platform/Files.h"

namespace Results_ns {

namespace {

// Counts the letters after the dot only, so ReportName keeps the dot and appends "json" without
// one.
constexpr std::size_t kLogEndingLetters = 3;
// kReportStart spells out the same two spaces before its key, and MayReplaceAsReport compares byte
// for byte. A change of the indent therefore has to be made in both, and reports written with the
// old indent would no longer be recognised.
constexpr int kReportIndent = 2;
// How every report of this program begins.
constexpr const char* kReportStart = "{\n  \"report_format\":";

// An absent value becomes null, so its key stays in the object. The test is for presence, not for
// the value: an index of 0 is written as 0.
template <class T>
Json Optional(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Gives the tape time as text. The members written beside it keep the exact sample number.
Json Place(std::uint64_t sample, std::uint32_t rate) {
  return Json(TapeTime(sample, rate));
}

Json InputObject(const InputFacts& input) {
  Json object;
  object["name"] = input.name;
  object["kind"] = input.kind;
  object["sampling_rate"] = input.samplingRate;
  object["samples"] = input.samples;
  // Both numbers are made double before the division to keep the fraction: 66150 samples at 44100
  // give 1.5. A rate of 0 gives 0.0 instead of a division by zero.
  object["seconds"] = input.samplingRate == 0 ? 0.0
                                              : static_cast<double>(input.samples) /
                                                    static_cast<double>(input.samplingRate);
  object["peak_dbfs"] = Optional(input.peakDbfs);
  object["channel"] = Optional(input.channel);
  object["sample_format"] = Optional(input.sampleFormat);
  object["channels"] = Optional(input.channels);
  object["channel_reason"] = Optional(input.channelReason);
  object["lossy"] = input.lossy;
  // Only a file that is not what its header says carries these.
  if (!input.warnings.empty()) {
    object["warnings"] = input.warnings;
    // Written only together with the warnings, so whoever reads the report must allow for both
    // keys being absent.
    object["cut_short"] = input.cutShort;
  }
  return object;
}

// The index is the block's place in findings.Blocks(), which is what the "blocks" list of a file
// refers to. In the other direction, "file" is a place in findings.Files(), or null for a block
// that belongs to none.
Json BlockObject(std::size_t index, const BlockFound& block, std::uint32_t rate) {
  Json object;
  object["index"] = index;
  object["kind"] = BlockKindName(block.kind);
  object["format"] = block.format;
  object["baud_rate"] = block.baudRate;
  object["file_name"] = Optional(block.fileName);
  object["block_number"] = Optional(block.blockNumber);
  object["load_address"] = Optional(block.loadAddress);
  object["execution_address"] = Optional(block.executionAddress);
  object["data_length"] = Optional(block.dataLength);
  object["flags"] = Optional(block.flags);
  object["last_block"] = block.lastBlock;
  object["check"] = CheckStateName(block.check);
  object["state"] = BlockStateName(block.state);
  object["bytes_read"] = block.bytesRead;
  object["start_sample"] = block.startSample;
  object["end_sample"] = block.endSample;
  object["start_time"] = Place(block.startSample, rate);
  object["chunk_offset"] = Optional(block.chunkOffset);
  object["file"] = Optional(block.file);
  // Null marks a block without recovery data. The braces become a JSON object because every inner
  // pair begins with a string; both branches are spelled as Json so that the conditional has one
  // type.
  object["recovery"] = block.recovery ? Json{{"method", block.recovery->method},
                                             {"confidence", block.recovery->confidence},
                                             {"bits_repaired", block.recovery->bitsRepaired},
                                             {"filled_gap", block.recovery->filledGap}}
                                      : Json(nullptr);
  return object;
}

Json FileObject(const FileFound& file) {
  Json object;
  object["name"] = file.name;
  object["load_address"] = Optional(file.loadAddress);
  object["execution_address"] = Optional(file.executionAddress);
  object["length"] = file.length;
  object["blocks"] = file.blocks;
  object["good_blocks"] = file.goodBlocks;
  object["defective_blocks"] = file.defectiveBlocks;
  object["missing_blocks"] = file.missingBlocks;
  // Worked out here from three conditions, while "incomplete" is copied from the findings. The two
  // aren't simply opposites: a file that has its last block but one defective block is not
  // complete, whatever "incomplete" says.
  object["complete"] = file.ended && file.defectiveBlocks == 0 && file.missingBlocks == 0;
  object["incomplete"] = file.incomplete;
  return object;
}

Json CountsObject(const Counts& counts) {
  Json object;
  object["blocks"] = counts.blocks;
  object["good_blocks"] = counts.goodBlocks;
  object["defective_blocks"] = counts.defectiveBlocks;
  object["missing_blocks"] = counts.missingBlocks;
  object["recovered_pieces"] = counts.recoveredPieces;
  object["files"] = counts.files;
  object["complete_files"] = counts.completeFiles;
  object["incomplete_files"] = counts.incompleteFiles;
  object["custom_data"] = counts.customData;
  object["lost_stretches"] = counts.lostStretches;
  object["carriers"] = counts.carriers;
  object["carrier_waves"] = counts.carrierWaves;
  object["gaps"] = counts.gaps;
  object["security_runs"] = counts.securityRuns;
  // A negative number means that the waves were not counted and becomes null; a true count of 0
  // stays 0.
  object["waves_read"] = counts.wavesRead >= 0 ? Json(counts.wavesRead) : Json(nullptr);
  return object;
}

}  // namespace

// "tape.log" has 8 letters, so 5 are kept and the result is "tape.json". The ending itself is not
// looked at, only cut off. A name of fewer than three letters keeps nothing and gives "json";
// without that test the unsigned subtraction would wrap around.
std::string ReportName(const std::string& logName) {
  const std::size_t keep =
      logName.size() >= kLogEndingLetters ? logName.size() - kLogEndingLetters : 0;
  return logName.substr(0, keep) + "json";
}

// Writes the members into an object that the caller has already opened and closes afterwards, as
// WriteReport does. List elements go to the stream one at a time instead of being gathered into
// one large document first.
void WriteReportMembers(JsonStream& out, const TapeFindings& findings, const ReportContext& context,
                        const ReportLayout& layout) {
  const std::uint32_t rate = findings.Input().samplingRate;
  // Has to stay the first member: MayReplaceAsReport knows a report by this key at its very start.
  out.Member("report_format", kReportFormatVersion);
  out.Member("program", Json{{"name", context.pellino ? "KasprelPe" : "Kasprel"},
                             {"edition", context.pellino ? "pellino" : "standard"},
                             {"banner", context.banner},
                             {"version", context.version}});
  out.Member("input", InputObject(findings.Input()));
  out.Member("output", Json{{"uef", context.uefName},
                            {"uef_written", context.uefWritten},
                            {"compressed", context.compressed},
                            {"log", context.logName}});
  out.Key("settings");
  out.OpenArray();
  for (const Setting& setting : findings.Settings()) {
    out.Value({{"name", setting.name}, {"value", setting.value}, {"origin", setting.origin}});
  }
  out.CloseArray();
  out.Member("interruption", findings.Interruption()
                                 ? Json{{"signal", findings.Interruption()->signal},
                                        {"name", findings.Interruption()->name}}
                                 : Json(nullptr));

  // A function set in the layout takes over the whole member, its key included, because the key is
  // otherwise written only in the else branch. The gaps and the security waves below follow the
  // same rule.
  if (layout.carriers) {
    layout.carriers(out);
  } else {
    out.Key("carriers");
    out.OpenArray();
    for (const CarrierFound& carrier : findings.Carriers()) {
      out.Value({{"start_sample", carrier.startSample},
                 {"end_sample", carrier.endSample},
                 {"start_time", Place(carrier.startSample, rate)},
                 {"waves", carrier.waves},
                 {"dummy_byte", carrier.dummyByte}});
    }
    out.CloseArray();
  }
  if (layout.gaps) {
    layout.gaps(out);
  } else {
    out.Key("gaps");
    out.OpenArray();
    for (const GapFound& gap : findings.Gaps()) {
      out.Value({{"start_sample", gap.startSample},
                 {"end_sample", gap.endSample},
                 {"start_time", Place(gap.startSample, rate)},
                 {"seconds", gap.seconds}});
    }
    out.CloseArray();
  }
  if (layout.securityWaves) {
    layout.securityWaves(out);
  } else {
    out.Key("security_waves");
    out.OpenArray();
    for (const SecurityWavesFound& run : findings.SecurityWaves()) {
      out.Value({{"sample", run.sample}, {"time", Place(run.sample, rate)}, {"waves", run.waves}});
    }
    out.CloseArray();
  }
  out.Key("phase_changes");
  out.OpenArray();
  for (const PhaseChangeFound& change : findings.PhaseChanges()) {
    out.Value({{"sample", change.sample},
               {"time", Place(change.sample, rate)},
               {"degrees", change.degrees},
               {"origin", change.origin}});
  }
  out.CloseArray();
  out.Key("baud_rate_changes");
  out.OpenArray();
  for (const BaudRateChangeFound& change : findings.BaudRateChanges()) {
    out.Value({{"sample", change.sample},
               {"time", Place(change.sample, rate)},
               {"block", change.block},
               {"baud_rate", change.baudRate},
               {"origin", change.origin}});
  }
  out.CloseArray();
  out.Key("blocks");
  out.OpenArray();
  // Goes by index because each block carries its own place in the list, and the files refer to
  // blocks by that number.
  for (std::size_t i = 0; i < findings.Blocks().size(); ++i) {
    Json block = BlockObject(i, findings.Blocks()[i], rate);
    // BlockObject always sets the time, so it is taken out again here. The start sample remains,
    // and with the input's sampling rate the time can still be worked out.
    if (!layout.blockTimes) block.erase("start_time");
    out.Value(block);
  }
  out.CloseArray();
  out.Key("files");
  out.OpenArray();
  // The order must remain that of findings.Files(), since the "file" numbers in the blocks and the
  // missing blocks are places in this list.
  for (const FileFound& file : findings.Files()) out.Value(FileObject(file));
  out.CloseArray();
  out.Key("missing_blocks");
  out.OpenArray();
  for (const MissingBlock& hole : findings.Missing()) {
    out.Value({{"file", hole.file},
               {"block_number", hole.blockNumber},
               {"sample", hole.sample},
               {"time", Place(hole.sample, rate)}});
  }
  out.CloseArray();
  out.Key("lost_stretches");
  out.OpenArray();
  for (const LostStretch& stretch : findings.LostStretches()) {
    out.Value({{"start_sample", stretch.startSample},
               {"end_sample", stretch.endSample},
               {"start_time", Place(stretch.startSample, rate)},
               {"end_time", Place(stretch.endSample, rate)}});
  }
  out.CloseArray();
  out.Key("custom_data");
  out.OpenArray();
  for (const CustomData& data : findings.Custom()) {
    out.Value({{"start_sample", data.startSample},
               {"end_sample", data.endSample},
               {"start_time", Place(data.startSample, rate)},
               {"bytes", data.bytes},
               {"what", data.what}});
  }
  out.CloseArray();
  out.Key("advice");
  out.OpenArray();
  for (const AdviceFound& advice : findings.Advice()) {
    out.Value({{"options", advice.options}, {"gained_blocks", advice.gainedBlocks}});
  }
  out.CloseArray();
  out.Key("warnings");
  out.OpenArray();
  std::size_t warnings = 0;
  for (const Warning& warning : findings.Warnings()) {
    // The count is compared before it is raised: with a limit of 2, the warnings numbered 0 and 1
    // are written and the third ends the loop. A limit of 0 writes an empty list.
    if (warnings++ == layout.maxWarnings) break;
    // A warning without a place on the tape has null for both sample and time; sample 0 is a place
    // like any other.
    out.Value({{"kind", warning.kind},
               {"text", warning.text},
               {"sample", Optional(warning.sample)},
               {"time", warning.sample ? Place(*warning.sample, rate) : Json(nullptr)}});
  }
  out.CloseArray();
  // Taken from the findings' own totals and not from the lists above, so nothing the layout leaves
  // out changes them.
  out.Member("counts", CountsObject(findings.Totals()));
  out.Member("exit_status", context.exitStatus);
}

void WriteReport(std::ostream& out, const TapeFindings& findings, const ReportContext& context) {
  JsonStream json(out, kReportIndent);
  json.OpenObject();
  WriteReportMembers(json, findings, context, ReportLayout{});
  json.CloseObject();
  out << '\n';
}

// Goes through WriteReport, so the text in memory is the same as the one written to a stream.
std::string ReportText(const TapeFindings& findings, const ReportContext& context) {
  std::ostringstream text;
  WriteReport(text, findings, context);
  return text.str();
}

// Returns nothing on success and otherwise a message ready to show. The steps depend on their
// order: open, write, flush, close, and only then put the file in place.
std::optional<std::string> WriteReportFile(const std::string& name,
                                           const std::function<void(std::ostream&)>& write) {
  OutputFile_ns::OutputFile file;
  std::optional<std::string> refusal;
  {
    // A report into a named pipe waits for its reader; a console control signal ends the wait,
    // and once the run is being interrupted a pipe nobody reads is not waited for at all.
    const Interruption_ns::BreakableWait wait;
    refusal = file.Open(name, !Interruption_ns::ActingOnInterruption());
  }
  if (refusal) return "Could not write " + name + ": " + *refusal;
  bool written = false;
  {
    // The inner block ends the stream and then its buffer before the file is closed, so neither
    // outlives the open file it writes to.
    OutputFile_ns::OutputFileBuffer buffer(file);
    std::ostream out(&buffer);
    // Nothing half-written is left behind, whatever stops the writing: the new file goes with
    // the OutputFile.
    write(out);
    // Pushes out what the stream still holds before the buffer is asked whether everything
    // arrived; a failure in the last bytes would otherwise be missed.
    out.flush();
    written = buffer.Whole() && !out.bad();
  }
  // Close stands on the left so that it also runs after a failed write; the other way round, &&
  // would skip it.
  written = file.Close() && written;
  // When errno is 0 the message would speak of success, so a general input/output error takes its
  // place.
  if (!written) return "Could not write " + name + ": " + std::strerror(errno ? errno : EIO);
  // Reached only once the content is written and closed without an error, so a failed report is
  // never put in place.
  if (const std::error_code error = file.PutInPlace()) {
    return "Could not write " + name + ": " + error.message();
  }
  return std::nullopt;
}

// The answer is no only when a regular file could be opened and begins with something other than a
// report's start. Only the beginning is compared, so a report of any format version counts.
bool MayReplaceAsReport(const std::string& name) {
  const std::string target = Platform_ns::FileBehind(name);
  if (Platform_ns::KindOf(target) != Platform_ns::FileKind::kRegular) return true;
  std::ifstream file(target, std::ios::binary);
  if (!file) return true;
  const std::string start = kReportStart;
  std::string head(start.size(), '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  // Cuts the zero padding down to what was read. A file of 5 bytes leaves 5 of the 20 letters
  // asked for and so cannot match, and an empty file leaves an empty string, which the test below
  // relies on.
  head.resize(static_cast<std::size_t>(file.gcount()));
  // An empty file holds nothing to lose.
  return head.empty() || head == start;
}

// For text that is already complete. Capturing it by reference is enough, as the function is
// called before the other overload returns.
std::optional<std::string> WriteReportFile(const std::string& name, const std::string& text) {
  return WriteReportFile(name, [&text](std::ostream& out) { out << text; });
}

}  // namespace Results_ns
