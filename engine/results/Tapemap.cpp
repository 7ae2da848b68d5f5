// The map's page: the built-in template with the tape's data put in. Results stage.
#include "engine/results/Tapemap.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#include "Tapemaptemplate.h"

namespace Results_ns {

namespace {

constexpr std::size_t kLogEndingLetters = 3;
// Warnings kept in the page: a tape read with the wrong phase logs tens of thousands, and the
// page stays small.
constexpr std::size_t kMaxMapWarnings = 300;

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

std::vector<std::vector<std::string>> LinesAboutBlocks(const std::vector<BlockFound>& blocks,
                                                       std::istream& log) {
  LogLinesAboutBlocks lines;
  std::string line;
  while (std::getline(log, line)) lines.Line(line);
  std::vector<std::vector<std::string>> split;
  for (const BlockLines& about : lines.For(blocks)) split.push_back(SplitBlockLines(about));
  return split;
}

void WriteMapData(std::ostream& stream, const TapeFindings& findings, const ReportContext& context,
                  const std::vector<PulseWindow>& windows,
                  const std::vector<BlockLines>& linesAboutBlocks, std::size_t windowsNotKept) {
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
  // Events that got no window at all count as left out too.
  std::size_t leftOut = windowsNotKept;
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
    out.Value(index < linesAboutBlocks.size() ? Json(SplitBlockLines(linesAboutBlocks[index]))
                                              : Json::array());
  }
  out.CloseArray();
  out.CloseObject();
}

std::string MapData(const TapeFindings& findings, const ReportContext& context,
                    const std::vector<PulseWindow>& windows,
                    const std::vector<BlockLines>& linesAboutBlocks, std::size_t windowsNotKept) {
  std::ostringstream text;
  WriteMapData(text, findings, context, windows, linesAboutBlocks, windowsNotKept);
  return text.str();
}

void WriteMap(std::ostream& out, const TapeFindings& findings, const ReportContext& context,
              const std::vector<PulseWindow>& windows,
              const std::vector<BlockLines>& linesAboutBlocks, std::size_t windowsNotKept) {
  const std::string_view page = kTapeMapTemplate;
  const std::size_t place = page.find(kDataPlace);
  if (place == std::string_view::npos) {
    out << page;
    return;
  }
  out << page.substr(0, place);
  WriteMapData(out, findings, context, windows, linesAboutBlocks, windowsNotKept);
  out << page.substr(place + std::char_traits<char>::length(kDataPlace));
}

std::string MapText(const TapeFindings& findings, const ReportContext& context,
                    const std::vector<PulseWindow>& windows,
                    const std::vector<BlockLines>& linesAboutBlocks, std::size_t windowsNotKept) {
  std::ostringstream text;
  WriteMap(text, findings, context, windows, linesAboutBlocks, windowsNotKept);
  return text.str();
}

}  // namespace Results_ns
