// What the Pellino edition may try in a trial reading. Processing stage.
#include "engine/processing/Pellinoadvice.h"

#include <algorithm>
#include <string>

namespace InputSourceProcessing_ns {

namespace {

// Both texts are compared whole with the setting names in the findings; if the wording differs
// there, HasSetting returns false and a way of reading already in use is proposed again.
constexpr const char* kExpectedPhase = "expected phase shift";
constexpr const char* kMeasuredBy = "wavelength measured by";

bool HasSetting(const Results_ns::TapeFindings& findings, const std::string& name,
                const std::string& origin) {
  return std::any_of(findings.Settings().begin(), findings.Settings().end(),
                     [&](const Results_ns::Setting& setting) {
                       return setting.name == name && setting.origin == origin;
                     });
}

}  // namespace

std::vector<PellinoAdvice> PellinoAdviceCandidates(const Results_ns::TapeFindings& findings) {
  const Results_ns::Counts counts = findings.Totals();
  // A run without blocks has no defective ones either, so the block count is tested too: reading
  // nothing still yields candidates.
  if (counts.blocks > 0 && counts.defectiveBlocks == 0) return {};
  const bool phaseGiven = HasSetting(findings, kExpectedPhase, "option");
  const bool phaseChosen = HasSetting(findings, kExpectedPhase, "automatic");
  const bool peakGiven = HasSetting(findings, kMeasuredBy, "option");
  std::vector<PellinoAdvice> candidates;
  // With +180 chosen automatically the run already read in the other phase.
  if (!phaseGiven && !phaseChosen) candidates.push_back({.inverted = true});
  // With no such settings the result is inverted alone, then measureByPeak alone; with only an
  // automatic phase, one entry with both flags; with both options given, nothing.
  if (!peakGiven) {
    candidates.push_back({.inverted = phaseChosen, .measureByPeak = true});
  }
  return candidates;
}

}  // namespace InputSourceProcessing_ns
