// The map's page: the built-in template with the tape's data put in. Results stage.
#include "engine/results/Tapemap.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "Tapemaptemplate.h"

namespace Results_ns {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kLogEndingLetters = 3;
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

std::string MapData(const TapeFindings& findings, const ReportContext& context,
                    const std::vector<PulseWindow>& windows,
                    const std::vector<std::string>& logLines) {
  Json data;
  data["report"] = Json::parse(ReportText(findings, context));
  Json plotted = Json::array();
  // The windows of blocks that came out good after all (pieces that the fragments made whole)
  // are left out first: the page plots what went wrong and what changed.
  std::size_t leftOut = 0;
  for (const PulseWindow& window : windows) {
    if (window.event == "block" && window.index < findings.Blocks().size() &&
        findings.Blocks()[window.index].state == BlockState::kGood) {
      continue;
    }
    if (plotted.size() == kMaxMapWindows) {
      ++leftOut;
      continue;
    }
    plotted.push_back(WindowObject(window));
  }
  data["windows"] = plotted;
  data["windows_left_out"] = leftOut;
  data["log"] = logLines;
  std::string text = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Inside the page's script element no "<" may stand, lest it read as "</script>"; in JSON a
  // "<" can only be inside a string, where its escape means the same.
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '<') {
      escaped += "\\u003c";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string MapText(const TapeFindings& findings, const ReportContext& context,
                    const std::vector<PulseWindow>& windows,
                    const std::vector<std::string>& logLines) {
  std::string page = kTapeMapTemplate;
  const std::size_t place = page.find(kDataPlace);
  if (place == std::string::npos) return page;
  page.replace(place, std::char_traits<char>::length(kDataPlace),
               MapData(findings, context, windows, logLines));
  return page;
}

}  // namespace Results_ns
