// The closing summary: a few lines on the console's standard error after the LOG's last report,
// saying what the UEF file holds, which files came out whole and which did not, where on the
// tape each bad block lies, and, when nothing was found, what the recording looked like and
// what to try next. Standard output keeps exactly the LOG's lines. Results stage.
#pragma once

#include <string>
#include <vector>

#include "engine/results/Tapefindings.h"

namespace Results_ns {

/// The summary never grows past about this many lines: longer lists are cut with a note.
inline constexpr std::size_t kMostSummaryLines = 30;

struct SummaryContext {
  /// The UEF file's name, and whether it is on the drive.
  std::string uefName;
  bool uefWritten = true;
  /// The edition: the next thing to try differs.
  bool pellino = false;
  /// The JSON report's name, when one was written.
  std::string reportName;
};

/// The summary's lines, without line ends. The findings must be concluded.
std::vector<std::string> SummaryLines(const TapeFindings& findings, const SummaryContext& context);

/// The lines that name the other files the run wrote, after the summary's own: the map, the
/// kept CSW file and the LOG, each when it was written (empty names are left out).
std::vector<std::string> OutputLines(const std::string& mapName, const std::string& keptName,
                                     const std::string& logName);

/// What the recording looked like when no data block was found: "silence", "noise" or
/// "unknown format".
std::string RecordingLooksLike(const TapeFindings& findings);

}  // namespace Results_ns
