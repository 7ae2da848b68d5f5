// The map of the tape (option -m): one self-contained HTML page, <stem>.html beside the LOG,
// that draws the recording as found: carrier tones, gaps, security waves, the blocks coloured
// by state, file boundaries, phase and baud-rate changes, a plot of the half waves around each
// defective block and each change, the files, the counts and the settings. The page is built
// in (engine/results/Tapemap.html); the data it shows are the JSON report's, embedded in it
// (tones, gaps and security waves as flat lists of short numbers), with the pulse windows and the
// LOG's lines about each block. It needs no network and loads nothing else. Written like the
// report: completely or not at all. Results stage.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "engine/results/Jsonreport.h"
#include "engine/results/Loglines.h"
#include "engine/results/Pulsewindows.h"
#include "engine/results/Tapefindings.h"

namespace Results_ns {

/// Pulse windows kept in one page at most: a tape with hundreds of bad blocks still gives a
/// page a browser opens at once.
inline constexpr std::size_t kMaxMapWindows = 100;
static_assert(kMaxMapWindows <= PulseWindows::kMostWindowsKept,
              "the pulse windows keep at least the windows one page draws");

/// The map's name: the LOG's name with "html" in place of its last three letters "log".
std::string MapName(const std::string& logName);

/// The LOG's lines about each block, a few per block, from a LOG's text (see
/// LogLinesAboutBlocks, which takes them as the LOG is written).
std::vector<std::vector<std::string>> LinesAboutBlocks(const std::vector<BlockFound>& blocks,
                                                       std::istream& log);

/// The data the page draws, as the JSON text embedded in it.
std::string MapData(const TapeFindings& findings, const ReportContext& context,
                    const std::vector<PulseWindow>& windows,
                    const std::vector<BlockLines>& linesAboutBlocks,
                    std::size_t windowsNotKept = 0);

/// The same, written into the stream as it is made.
void WriteMapData(std::ostream& out, const TapeFindings& findings, const ReportContext& context,
                  const std::vector<PulseWindow>& windows,
                  const std::vector<BlockLines>& linesAboutBlocks, std::size_t windowsNotKept = 0);

/// The whole page, written into the stream as it is made. The findings must be concluded.
void WriteMap(std::ostream& out, const TapeFindings& findings, const ReportContext& context,
              const std::vector<PulseWindow>& windows,
              const std::vector<BlockLines>& linesAboutBlocks, std::size_t windowsNotKept = 0);

/// The whole page. The findings must be concluded.
std::string MapText(const TapeFindings& findings, const ReportContext& context,
                    const std::vector<PulseWindow>& windows,
                    const std::vector<BlockLines>& linesAboutBlocks,
                    std::size_t windowsNotKept = 0);

}  // namespace Results_ns
