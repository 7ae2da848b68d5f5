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

// One line of the LOG, without its line end; false at the end.
bool NextLine(std::istream& log, std::string& line) {
  if (!std::getline(log, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void Keep(std::vector<std::string>& lines, const std::string& line) {
  if (lines.size() < kMaxLinesPerBlock) lines.push_back(line);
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

// Every block written ends with a count line ("3 data blocks written."): when there is one per
// block, a block's lines run from the last "The following block size is" before its count line
// to the warnings in capital letters right after it. Without them (-v) a block gets the lines
// that name it. The LOG of a long tape read badly runs to millions of lines: it is read twice
// rather than held, and only the lines kept are.
std::vector<std::vector<std::string>> LinesAboutBlocks(const std::vector<BlockFound>& blocks,
                                                       std::istream& log) {
  std::vector<std::vector<std::string>> about(blocks.size());
  std::string line;
  std::size_t counts = 0;
  while (NextLine(log, line)) {
    if (IsBlockCountLine(line)) ++counts;
  }
  log.clear();
  log.seekg(0);
  if (blocks.empty() || !log) return about;
  if (counts == blocks.size()) {
    std::size_t index = 0;
    std::vector<std::string> since;
    bool warningsOfLast = false;
    while (index < blocks.size() && NextLine(log, line)) {
      if (warningsOfLast && IsCapitalWarning(line)) {
        Keep(about[index - 1], line);
      } else {
        warningsOfLast = false;
      }
      if (StartsWith(line, kBlockSizeStart)) since.clear();
      Keep(since, line);
      if (IsBlockCountLine(line)) {
        about[index++] = std::move(since);
        since.clear();
        warningsOfLast = true;
      }
    }
    // The warnings right after the last block's count line.
    while (warningsOfLast && NextLine(log, line) && IsCapitalWarning(line)) {
      Keep(about[index - 1], line);
    }
    return about;
  }
  std::vector<std::string> numbers(blocks.size());
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    if (blocks[index].blockNumber) numbers[index] = HexNumber(*blocks[index].blockNumber);
  }
  while (NextLine(log, line)) {
    for (std::size_t index = 0; index < blocks.size(); ++index) {
      if (!blocks[index].fileName || !blocks[index].blockNumber) continue;
      const std::string& number = numbers[index];
      const bool found = StartsWith(line, kFoundStart) && line.size() > kFoundNameColumns + 11 &&
                         line.compare(kFoundNameColumns + 9, 2, number) == 0 &&
                         line.substr(8, kFoundNameColumns).find(*blocks[index].fileName) == 0;
      if (found || StartsWith(line, "BLOCK NUMBER " + number + " ")) Keep(about[index], line);
    }
  }
  return about;
}

std::vector<std::vector<std::string>> LinesAboutBlocks(const std::vector<BlockFound>& blocks,
                                                       const std::string& logName) {
  std::ifstream log(logName, std::ios::binary);
  return LinesAboutBlocks(blocks, log);
}

void WriteMapData(std::ostream& stream, const TapeFindings& findings, const ReportContext& context,
                  const std::vector<PulseWindow>& windows,
                  const std::vector<std::vector<std::string>>& linesAboutBlocks) {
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
  out.OpenArray();
  for (std::size_t index = 0; index < findings.Blocks().size(); ++index) {
    out.Value(index < linesAboutBlocks.size() ? Json(linesAboutBlocks[index]) : Json::array());
  }
  out.CloseArray();
  out.CloseObject();
}

std::string MapData(const TapeFindings& findings, const ReportContext& context,
                    const std::vector<PulseWindow>& windows,
                    const std::vector<std::vector<std::string>>& linesAboutBlocks) {
  std::ostringstream text;
  WriteMapData(text, findings, context, windows, linesAboutBlocks);
  return text.str();
}

void WriteMap(std::ostream& out, const TapeFindings& findings, const ReportContext& context,
              const std::vector<PulseWindow>& windows,
              const std::vector<std::vector<std::string>>& linesAboutBlocks) {
  const std::string_view page = kTapeMapTemplate;
  const std::size_t place = page.find(kDataPlace);
  if (place == std::string_view::npos) {
    out << page;
    return;
  }
  out << page.substr(0, place);
  WriteMapData(out, findings, context, windows, linesAboutBlocks);
  out << page.substr(place + std::char_traits<char>::length(kDataPlace));
}

std::string MapText(const TapeFindings& findings, const ReportContext& context,
                    const std::vector<PulseWindow>& windows,
                    const std::vector<std::vector<std::string>>& linesAboutBlocks) {
  std::ostringstream text;
  WriteMap(text, findings, context, windows, linesAboutBlocks);
  return text.str();
}

}  // namespace Results_ns
