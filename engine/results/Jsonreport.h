// The JSON report (option -j): the tape as found, written as <stem>.json beside the LOG for
// programs that convert tapes by the hundred. Its fields are described, with the format's
// version, in docs/report-format.md; a field is added in a later version, never renamed.
// Like the UEF file it is written completely or not at all: the text goes into a new file
// beside its target, onto the drive, and then over the target in one step. Results stage.
#pragma once

#include <string>

#include "engine/results/Tapefindings.h"

namespace Results_ns {

/// The version of the report's format, the "report_format" field.
inline constexpr int kReportFormatVersion = 1;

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

/// The whole report as text. The findings must be concluded.
std::string ReportText(const TapeFindings& findings, const ReportContext& context);

/// Writes the text to the file, completely or not at all. The error text when it could not.
std::optional<std::string> WriteReportFile(const std::string& name, const std::string& text);

}  // namespace Results_ns
