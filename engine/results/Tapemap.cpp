// The map's page: the built-in template with the tape's data put in. Results stage.
#include "engine/results/Tapemap.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#include "Tapemaptemplate.h"

namespace Results_ns {

namespace {

constexpr std::size_t kLogEndingLetters = 3;
// LOG lines kept per block, and warnings kept in the page: a tape read with the wrong phase
// logs tens of thousands of each, and the page stays small.
constexpr std::size_t kMaxLinesPerBlock = 24;
constexpr std::size_t kMaxMapWarnings = 300;
constexpr const char* kBlockCountEnding = " data blocks written.";
constexpr const char* kBlockSizeStart = "The following block size is";
constexpr const char* kFoundStart = "Found : ";
constexpr std::size_t kFoundNameColumns = 10;

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

bool IsBlockCountLine(const std::string& line) {
  const std::string ending = kBlockCountEnding;
  return line.size() > ending.size() &&
         line.compare(line.size() - ending.size(), ending.size(), ending) == 0 &&
         std::isdigit(static_cast<unsigned char>(line.front())) != 0;
}

// A warning in capital letters, as the LOG writes right after a bad block.
bool IsCapitalWarning(const std::string& line) {
  int capitals = 0;
  for (const char c : line) {
    if (std::islower(static_cast<unsigned char>(c)) != 0) return false;
    if (std::isupper(static_cast<unsigned char>(c)) != 0) ++capitals;
  }
  return capitals >= 3;
}

std::string HexNumber(int number) {
  constexpr const char* kDigits = "0123456789ABCDEF";
  std::string text;
  text += kDigits[(number >> 4) & 0xF];
  text += kDigits[number & 0xF];
  return text;
}

// The LOG lines about each block. Every block written ends with a count line ("3 data blocks
// written."): when there is one per block, a block's lines run from "The following block size
// is" before its count line to the warnings in capital letters right after it. Without them
// (-v) a block gets the lines that name it.
void WriteLinesAboutBlocks(JsonStream& out, const std::vector<BlockFound>& blocks,
                           const std::vector<std::string>& log) {
  std::vector<std::size_t> counts;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (IsBlockCountLine(log[i])) counts.push_back(i);
  }
  out.OpenArray();
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    Json lines = Json::array();
    const auto keep = [&lines](const std::string& line) {
      if (lines.size() < kMaxLinesPerBlock) lines.push_back(line);
    };
    if (counts.size() == blocks.size()) {
      const std::size_t end = counts[index];
      std::size_t begin = index == 0 ? 0 : counts[index - 1] + 1;
      for (std::size_t i = end + 1; i-- > begin;) {
        if (StartsWith(log[i], kBlockSizeStart)) {
          begin = i;
          break;
        }
      }
      std::size_t last = end;
      while (last + 1 < log.size() && IsCapitalWarning(log[last + 1])) ++last;
      for (std::size_t i = begin; i <= last; ++i) keep(log[i]);
    } else if (blocks[index].fileName && blocks[index].blockNumber) {
      const std::string number = HexNumber(*blocks[index].blockNumber);
      for (const std::string& line : log) {
        const bool found = StartsWith(line, kFoundStart) && line.size() > kFoundNameColumns + 11 &&
                           line.compare(kFoundNameColumns + 9, 2, number) == 0 &&
                           line.substr(8, kFoundNameColumns).find(*blocks[index].fileName) == 0;
        if (found || StartsWith(line, "BLOCK NUMBER " + number + " ")) keep(line);
      }
    }
    out.Value(lines);
  }
  out.CloseArray();
}
constexpr const char* kDataPlace = "@TAPE_DATA@";

// A window's points as the page reads them: where each half wave starts, as the distance from
// the one before (from the window's first sample for the first), which keeps the numbers short.
Json WindowObject(const PulseWindow& window) {
  Json deltas = Json::array();
  std::uint64_t previous = window.firstSample;
  for (const std::uint64_t start : window.starts) {
    deltas.push_back(start - previous);
    previous = start;
  }
  Json object;
  object["event"] = window.event;
  object["index"] = window.index;
  object["event_first_sample"] = window.eventFirstSample;
  object["event_last_sample"] = window.eventLastSample;
  object["first_sample"] = window.firstSample;
  object["last_sample"] = window.lastSample;
  object["half_waves"] = window.halfWaves;
  object["deltas"] = deltas;
  object["lengths"] = window.lengths;
  return object;
}

}  // namespace

std::string MapName(const std::string& logName) {
  const std::size_t keep =
      logName.size() >= kLogEndingLetters ? logName.size() - kLogEndingLetters : 0;
  return logName.substr(0, keep) + "html";
}

std::vector<std::string> TextFileLines(const std::string& name) {
  std::vector<std::string> lines;
  std::ifstream file(name, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void WriteMapData(std::ostream& stream, const TapeFindings& findings, const ReportContext& context,
                  const std::vector<PulseWindow>& windows,
                  const std::vector<std::string>& logLines) {
  // Inside the page's script element no "<" may stand, lest it read as "</script>".
  JsonStream out(stream, -1, true);
  // Tones, gaps and security waves as one flat list of numbers each, a few per item, where
  // each item starts given as the distance from where the one before started and its end as
  // its length: a two-hour tape read with the wrong phase has over a hundred thousand of
  // each, and short numbers keep its page within a few megabytes.
  ReportLayout layout;
  layout.carriers = [&findings](JsonStream& json) {
    json.Key("carriers");
    json.OpenArray();
    std::uint64_t previous = 0;
    for (const CarrierFound& carrier : findings.Carriers()) {
      json.Value(carrier.startSample - std::min(previous, carrier.startSample));
      json.Value(carrier.endSample - std::min(carrier.startSample, carrier.endSample));
      json.Value(carrier.waves);
      json.Value(carrier.dummyByte ? 1 : 0);
      previous = carrier.startSample;
    }
    json.CloseArray();
  };
  layout.gaps = [&findings](JsonStream& json) {
    json.Key("gaps");
    json.OpenArray();
    std::uint64_t previous = 0;
    for (const GapFound& gap : findings.Gaps()) {
      json.Value(gap.startSample - std::min(previous, gap.startSample));
      json.Value(gap.endSample - std::min(gap.startSample, gap.endSample));
      previous = gap.startSample;
    }
    json.CloseArray();
  };
  layout.securityWaves = [&findings](JsonStream& json) {
    json.Key("security_waves");
    json.OpenArray();
    std::uint64_t previous = 0;
    for (const SecurityWavesFound& run : findings.SecurityWaves()) {
      json.Value(run.sample - std::min(previous, run.sample));
      json.Value(run.waves);
      previous = run.sample;
    }
    json.CloseArray();
  };
  layout.blockTimes = false;
  layout.maxWarnings = kMaxMapWarnings;
  const std::size_t warnings = findings.Warnings().size();
  out.OpenObject();
  out.Key("report");
  out.OpenObject();
  WriteReportMembers(out, findings, context, layout);
  out.CloseObject();
  out.Member("warnings_left_out", warnings > kMaxMapWarnings ? warnings - kMaxMapWarnings : 0);
  // The windows of blocks that came out good after all (pieces that the fragments made whole)
  // are left out first: the page plots what went wrong and what changed.
  out.Key("windows");
  out.OpenArray();
  std::size_t plotted = 0;
  std::size_t leftOut = 0;
  for (const PulseWindow& window : windows) {
    if (window.event == "block" && window.index < findings.Blocks().size() &&
        findings.Blocks()[window.index].state == BlockState::kGood) {
      continue;
    }
    if (plotted == kMaxMapWindows) {
      ++leftOut;
      continue;
    }
    out.Value(WindowObject(window));
    ++plotted;
  }
  out.CloseArray();
  out.Member("windows_left_out", leftOut);
  out.Key("log_about_blocks");
  WriteLinesAboutBlocks(out, findings.Blocks(), logLines);
  out.CloseObject();
}

std::string MapData(const TapeFindings& findings, const ReportContext& context,
                    const std::vector<PulseWindow>& windows,
                    const std::vector<std::string>& logLines) {
  std::ostringstream text;
  WriteMapData(text, findings, context, windows, logLines);
  return text.str();
}

void WriteMap(std::ostream& out, const TapeFindings& findings, const ReportContext& context,
              const std::vector<PulseWindow>& windows, const std::vector<std::string>& logLines) {
  const std::string_view page = kTapeMapTemplate;
  const std::size_t place = page.find(kDataPlace);
  if (place == std::string_view::npos) {
    out << page;
    return;
  }
  out << page.substr(0, place);
  WriteMapData(out, findings, context, windows, logLines);
  out << page.substr(place + std::char_traits<char>::length(kDataPlace));
}

std::string MapText(const TapeFindings& findings, const ReportContext& context,
                    const std::vector<PulseWindow>& windows,
                    const std::vector<std::string>& logLines) {
  std::ostringstream text;
  WriteMap(text, findings, context, windows, logLines);
  return text.str();
}

}  // namespace Results_ns
