// The JSON report (option -j): the tape as found, written as <stem>.json beside the LOG for
// programs that convert tapes by the hundred. Its fields are described, with the format's
// version, in docs/report-format.md; a field is added in a later version, never renamed.
// Like the UEF file it is written completely or not at all: the text goes into a new file
// beside its target, onto the drive, and then over the target in one step. Results stage.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "engine/results/Jsonstream.h"
#include "engine/results/Tapefindings.h"

namespace Results_ns {

/// The version of the report's format, the "report_format" field.
inline constexpr int kReportFormatVersion = 2;

struct ReportContext {
  std::string banner;
  std::string version;
  bool pellino = false;
  std::string uefName;
  std::string logName;
  bool uefWritten = true;
  bool compressed = true;
  /// The status the run ends with.
  int exitStatus = 0;
};

/// The report's name: the LOG's name with "json" in place of its last three letters "log".
std::string ReportName(const std::string& logName);

/// How the report's members are laid out where another file (the map) carries them: tones, gaps
/// and security waves in another form, blocks without their times, fewer warnings.
struct ReportLayout {
  /// Each writes its member, name and value, in place of the report's own.
  std::function<void(JsonStream&)> carriers;
  std::function<void(JsonStream&)> gaps;
  std::function<void(JsonStream&)> securityWaves;
  bool blockTimes = true;
  std::size_t maxWarnings = std::numeric_limits<std::size_t>::max();
};

/// The report's members, in their order, into an open object. The findings must be concluded.
void WriteReportMembers(JsonStream& out, const TapeFindings& findings, const ReportContext& context,
                        const ReportLayout& layout);

/// The whole report, written as it is made: a long tape's findings are not held a second time.
void WriteReport(std::ostream& out, const TapeFindings& findings, const ReportContext& context);

/// The whole report as text.
std::string ReportText(const TapeFindings& findings, const ReportContext& context);

/// Writes the file, completely or not at all, with what `write` puts into the stream. The error
/// text when it could not.
std::optional<std::string> WriteReportFile(const std::string& name,
                                           const std::function<void(std::ostream&)>& write);

/// Whether a file of that name may be replaced by a report: none is there, it is empty, or it
/// is a report of this program (a tape description of the same name is not lost to -j).
bool MayReplaceAsReport(const std::string& name);

/// The same with the whole text at hand.
std::optional<std::string> WriteReportFile(const std::string& name, const std::string& text);

}  // namespace Results_ns
