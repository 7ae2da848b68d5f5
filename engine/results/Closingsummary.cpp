// The closing summary's lines, worked out from the tape as found. Results stage.
#include "engine/results/Closingsummary.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace Results_ns {

namespace {

// Problem lines (defective and missing blocks) and file lines shown before the rest is only
// counted; with the heading, the totals and the notes the summary stays within about 30 lines.
constexpr std::size_t kMostProblemLines = 12;
constexpr std::size_t kMostFileLines = 10;
// The line of automatic choices is cut beyond this length (a tape whose phase flips every few
// seconds has thousands of changes), each choice then showing this many options.
constexpr std::size_t kLongestChosenLine = 400;
constexpr std::size_t kMostChoicesShown = 4;

// A recording with fewer waves than this per second of its length holds no signal worth the
// name; fewer carrier waves than this in all is no carrier tone.
constexpr double kSilentWavesPerSecond = 5.0;
constexpr std::int64_t kLeastCarrierWaves = 100;

constexpr const char* kLossyLine =
    "  Lossy coding has smeared its waves: a lossless copy of the recording reads better.";

std::string Hex(std::uint32_t value) {
  std::ostringstream text;
  text << std::hex << std::uppercase << std::setfill('0') << std::setw(8) << value;
  return text.str();
}

std::string Plural(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Place(std::uint64_t sample, std::uint32_t rate) {
  return "at " + TapeTime(sample, rate) + " (sample " + std::to_string(sample) + ")";
}

double Seconds(const InputFacts& input) {
  return input.samplingRate == 0
             ? 0.0
             : static_cast<double>(input.samples) / static_cast<double>(input.samplingRate);
}

std::string FileLine(const FileFound& file) {
  std::ostringstream line;
  line << "  File \"" << file.name << "\"";
  if (file.loadAddress) line << "  load " << Hex(*file.loadAddress);
  if (file.executionAddress) line << "  exec " << Hex(*file.executionAddress);
  line << "  length " << file.length << ": " << file.goodBlocks << " good";
  if (file.defectiveBlocks > 0) line << ", " << file.defectiveBlocks << " defective";
  if (file.missingBlocks > 0) line << ", " << file.missingBlocks << " missing";
  if (!file.ended) line << ", no last block";
  return line.str();
}

std::string BlockName(const TapeFindings& findings, const BlockFound& block) {
  std::ostringstream name;
  if (block.fileName && block.blockNumber) {
    name << "\"" << *block.fileName << "\" block " << std::hex << std::uppercase
         << std::setfill('0') << std::setw(2) << *block.blockNumber;
  } else if (block.file) {
    name << "a block of \"" << findings.Files()[*block.file].name << "\"";
  } else {
    name << "a block";
  }
  return name.str();
}

std::vector<std::string> ProblemLines(const TapeFindings& findings) {
  const std::uint32_t rate = findings.Input().samplingRate;
  // Both lists are in tape order; they are merged by their place.
  struct Problem {
    std::uint64_t sample;
    std::string text;
  };
  std::vector<Problem> problems;
  for (const BlockFound& block : findings.Blocks()) {
    if (block.state != BlockState::kDefective) continue;
    problems.push_back({block.startSample, "    Defective: " + BlockName(findings, block) + " " +
                                               Place(block.startSample, rate) + ", check " +
                                               CheckStateName(block.check)});
  }
  for (const FileFound& file : findings.Files()) {
    if (!file.incomplete) continue;
    const BlockFound& last = findings.Blocks()[file.blocks.back()];
    problems.push_back({last.endSample, "    Incomplete: \"" + file.name +
                                            "\": no last block after " +
                                            TapeTime(last.endSample, rate)});
  }
  for (const LostStretch& stretch : findings.LostStretches()) {
    problems.push_back({stretch.startSample, "    " + TapeTime(stretch.startSample, rate) + " to " +
                                                 TapeTime(stretch.endSample, rate) +
                                                 ": tape signal but no block read"});
  }
  for (const MissingBlock& hole : findings.Missing()) {
    std::ostringstream text;
    text << "    Missing: \"" << findings.Files()[hole.file].name << "\" block " << std::hex
         << std::uppercase << std::setfill('0') << std::setw(2) << hole.blockNumber << std::dec
         << " before " << TapeTime(hole.sample, rate) << " (sample " << hole.sample << ")";
    problems.push_back({hole.sample, text.str()});
  }
  std::stable_sort(problems.begin(), problems.end(),
                   [](const Problem& a, const Problem& b) { return a.sample < b.sample; });
  std::vector<std::string> lines;
  for (const Problem& problem : problems) {
    if (lines.size() == kMostProblemLines) {
      lines.push_back("    ... and " + std::to_string(problems.size() - kMostProblemLines) +
                      " more (the LOG and the JSON report list them all)");
      break;
    }
    lines.push_back(problem.text);
  }
  return lines;
}

/// The blocks that the recovery reading brought back, each with its mark: "recovered", and
/// "repaired: N bit(s)" when the CRC set bits right.
std::vector<std::string> RecoveredLines(const TapeFindings& findings) {
  const std::uint32_t rate = findings.Input().samplingRate;
  std::vector<std::string> lines;
  std::size_t total = 0;
  for (const BlockFound& block : findings.Blocks()) {
    if (!block.recovery) continue;
    ++total;
    if (lines.size() == kMostProblemLines) continue;
    std::ostringstream line;
    line << "    " << BlockName(findings, block) << " " << Place(block.startSample, rate)
         << ": recovered";
    if (block.recovery->bitsRepaired > 0) {
      line << ", repaired: " << Plural(block.recovery->bitsRepaired, "bit", "bits");
    }
    line << " (confidence " << std::fixed << std::setprecision(2) << block.recovery->confidence
         << ")";
    lines.push_back(line.str());
  }
  if (total > lines.size()) {
    lines.push_back("    ... and " + std::to_string(total - lines.size()) +
                    " more (the LOG and the JSON report list them all)");
  }
  if (!lines.empty()) {
    lines.insert(lines.begin(), "  Read again from the recording by the recovery reading:");
  }
  return lines;
}

/// "the same as -w 1 180 -w 9 0 ..." cut after its first few options: "the same as -w 1 180
/// -w 9 0 and 3650 more: see the LOG". A value of few options stays as it is.
std::string FirstChoices(const std::string& value) {
  constexpr const char* kSameAs = "the same as ";
  if (!value.starts_with(kSameAs)) return value;
  std::istringstream words(value.substr(std::char_traits<char>::length(kSameAs)));
  std::vector<std::string> options;
  for (std::string word; words >> word;) {
    if (word.starts_with("-") || options.empty()) {
      options.push_back(word);
    } else {
      options.back() += " " + word;
    }
  }
  if (options.size() <= kMostChoicesShown) return value;
  std::string shown = kSameAs;
  for (std::size_t i = 0; i < kMostChoicesShown; ++i) shown += (i > 0 ? " " : "") + options[i];
  return shown + " and " + std::to_string(options.size() - kMostChoicesShown) +
         " more: see the LOG";
}

/// The automatic choices in one line; on a tape with thousands of changes each choice shows
/// only its first options, the LOG and the report holding them all.
std::string ChosenAutomaticallyLine(const std::vector<std::string>& automatic) {
  std::string line = "  Chosen automatically: ";
  for (std::size_t i = 0; i < automatic.size(); ++i) {
    line += (i > 0 ? "; " : "") + automatic[i];
  }
  if (line.size() + 1 <= kLongestChosenLine) return line + ".";
  line = "  Chosen automatically: ";
  for (std::size_t i = 0; i < automatic.size(); ++i) {
    const std::size_t colon = automatic[i].find(": ");
    const std::string shown =
        colon == std::string::npos
            ? automatic[i]
            : automatic[i].substr(0, colon + 2) + FirstChoices(automatic[i].substr(colon + 2));
    line += (i > 0 ? "; " : "") + shown;
  }
  return line + ".";
}

// What to do next when nothing was read. Options are named only where a trial reading with
// them read blocks (the "Try" lines above); what no trial can judge is left to the user: the
// level, the channel, another recording.
std::string NextThingToTry(const std::string& looks, bool pellino, bool advised) {
  if (looks == "silence") {
    return "  Next: check that the recording holds the tape (level, channel, the right file); "
           "record it again with the level turned up.";
  }
  if (advised) {
    return pellino ? "  Next: convert again with the option tried above; KasprelPe reads BBC "
                     "blocks at 1200 baud only."
                   : "  Next: convert again with the options tried above.";
  }
  if (looks == "noise") {
    return "  Next: record again louder and with less noise (clean the tape head).";
  }
  return pellino ? "  Next: check the level and the channel of the recording, or record the "
                   "tape again; KasprelPe reads BBC blocks at 1200 baud only."
                 : "  Next: check the level and the channel of the recording, or record the "
                   "tape again.";
}

std::vector<std::string> NothingFoundLines(const TapeFindings& findings,
                                           const SummaryContext& context) {
  const InputFacts& input = findings.Input();
  const Counts counts = findings.Totals();
  std::vector<std::string> lines;
  lines.push_back("Warning: no data block was found in " + input.name + ".");
  std::ostringstream looked;
  looked << "  The recording: " << std::fixed << std::setprecision(1) << Seconds(input)
         << " seconds at " << input.samplingRate << " samples/s";
  if (input.peakDbfs) looked << ", peak level " << *input.peakDbfs << " dBFS";
  looked << "; " << Plural(counts.carrierWaves, "wave", "waves") << " of carrier tone";
  if (counts.wavesRead >= 0)
    looked << ", " << Plural(counts.wavesRead, "wave", "waves") << " in all";
  looked << ".";
  lines.push_back(looked.str());
  // A recording of several channels may hold the tape on another one than was read.
  if (input.channels && *input.channels > 1 && input.channel) {
    lines.push_back("  Read the " + *input.channel + " channel of " +
                    std::to_string(*input.channels) + ": " + input.channelReason.value_or("") +
                    "; -a left, right or mix reads another.");
  }
  if (input.lossy) lines.push_back(kLossyLine);
  const std::string looks = RecordingLooksLike(findings);
  lines.push_back(looks == "unknown format"
                      ? "  It looks like a tape in a format or phase that was not read."
                      : "  It looks like " + looks + ".");
  lines.push_back(NextThingToTry(looks, context.pellino, !findings.Advice().empty()));
  return lines;
}

}  // namespace

std::string RecordingLooksLike(const TapeFindings& findings) {
  const Counts counts = findings.Totals();
  const double seconds = Seconds(findings.Input());
  if (counts.wavesRead >= 0 &&
      static_cast<double>(counts.wavesRead) < kSilentWavesPerSecond * std::max(seconds, 1.0)) {
    return "silence";
  }
  // Without a count of waves, a sample file that never leaves the zero level is silent.
  if (counts.wavesRead < 0 && findings.Input().kind != "sound card" && !findings.Input().peakDbfs) {
    return "silence";
  }
  if (counts.carrierWaves < kLeastCarrierWaves) return "noise";
  return "unknown format";
}

std::vector<std::string> SummaryLines(const TapeFindings& findings, const SummaryContext& context) {
  const Counts counts = findings.Totals();
  std::vector<std::string> lines;
  std::ostringstream heading;
  heading << "Summary: " << context.uefName << (context.uefWritten ? " written" : " not written");
  if (findings.Interruption())
    heading << " (interrupted by " << findings.Interruption()->name << ")";
  heading << "; " << Plural(counts.blocks, "block", "blocks") << " in "
          << Plural(counts.files, "file", "files") << ": " << counts.goodBlocks << " good, "
          << counts.defectiveBlocks << " defective, " << counts.missingBlocks << " missing.";
  lines.push_back(heading.str());
  for (const std::string& warning : findings.Input().warnings) {
    lines.push_back("  Warning: " + warning + ".");
  }

  const std::vector<FileFound>& files = findings.Files();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i == kMostFileLines) {
      lines.push_back("  ... and " + Plural(static_cast<std::int64_t>(files.size() - i),
                                            "more file", "more files"));
      break;
    }
    lines.push_back(FileLine(files[i]));
  }
  const std::vector<std::string> problems = ProblemLines(findings);
  lines.insert(lines.end(), problems.begin(), problems.end());
  const std::vector<CustomData>& custom = findings.Custom();
  if (!custom.empty()) {
    std::ostringstream line;
    line << "  Custom data, kept as read: no check confirms it: " << custom.size()
         << (custom.size() == 1 ? " stretch" : " stretches") << " from "
         << TapeTime(custom.front().startSample, findings.Input().samplingRate) << " ("
         << custom.front().what << ")";
    if (context.pellino) line << "; the Pellino edition writes BBC blocks only";
    lines.push_back(line.str() + ".");
  }
  std::vector<const BlockFound*> headerless;
  for (const BlockFound& block : findings.Blocks()) {
    if (block.kind == BlockKind::kAtomDataWithoutHeader) headerless.push_back(&block);
  }
  if (!headerless.empty()) {
    const bool allMatch =
        std::all_of(headerless.begin(), headerless.end(),
                    [](const BlockFound* b) { return b->check == CheckState::kOk; });
    lines.push_back("  " +
                    Plural(static_cast<std::int64_t>(headerless.size()), "Atom data block",
                           "Atom data blocks") +
                    " without a header, read at once after a check byte (no carrier tone), from " +
                    TapeTime(headerless.front()->startSample, findings.Input().samplingRate) +
                    (allMatch ? ": each matched by the check byte after it." : "."));
  }
  const std::vector<std::string> recovered = RecoveredLines(findings);
  lines.insert(lines.end(), recovered.begin(), recovered.end());
  if (counts.recoveredPieces > 0) {
    lines.push_back("  " + Plural(counts.recoveredPieces, "piece", "pieces") +
                    " of blocks split by extra stop bits were read together as whole blocks.");
  }

  // The phase and baud-rate settings chosen give the options that would do the same; the
  // changes they made are in the report.
  std::vector<std::string> automatic;
  for (const Setting& setting : findings.Settings()) {
    if (setting.origin == "automatic") automatic.push_back(setting.name + ": " + setting.value);
  }
  if (!automatic.empty()) lines.push_back(ChosenAutomaticallyLine(automatic));

  for (const AdviceFound& advice : findings.Advice()) {
    lines.push_back("  Try " + advice.options + ": a trial reading with it read " +
                    Plural(advice.gainedBlocks, "more good block", "more good blocks") + ".");
  }
  if (findings.Input().lossy && counts.blocks > 0) lines.push_back(kLossyLine);
  // An interrupted run may simply have stopped before the first block.
  if (counts.blocks == 0 && !findings.Interruption()) {
    const std::vector<std::string> nothing = NothingFoundLines(findings, context);
    lines.insert(lines.end(), nothing.begin(), nothing.end());
  }
  if (!context.reportName.empty()) lines.push_back("  Report: " + context.reportName);
  return lines;
}

std::vector<std::string> OutputLines(const std::string& mapName, const std::string& keptName,
                                     const std::string& logName) {
  std::vector<std::string> lines;
  if (!mapName.empty()) lines.push_back("  Map: " + mapName);
  if (!keptName.empty()) lines.push_back("  Kept CSW: " + keptName);
  if (!logName.empty()) lines.push_back("  LOG: " + logName);
  return lines;
}

}  // namespace Results_ns
