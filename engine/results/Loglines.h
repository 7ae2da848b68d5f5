// The LOG's lines about each block, for the map of the tape (option -m): taken as the LOG is
// written (a watcher of the LOG), never by reading the LOG file back, which may be a pipe.
// Only the lines kept are held, a few per block. Results stage.
#pragma once

#include <string>
#include <vector>

#include "engine/output/Outputfiles.h"
#include "engine/results/Tapefindings.h"

namespace Results_ns {

/// Every block written ends with a count line ("3 data blocks written."): when there is one per
/// block, a block's lines run from the last "The following block size is" before its count line
/// to the warnings in capital letters right after it. Without them (-v) a block gets the lines
/// that name it.
class LogLinesAboutBlocks final : public OutputFiles_ns::LogLineWatcher {
 public:
  /// One line of the LOG, in order, without its line end.
  void Line(const std::string& line) override;

  /// The lines about each block of the tape; none for a block when no line tells of it. Held
  /// here, not copied: a long tape's lines are kept once.
  const std::vector<std::vector<std::string>>& For(const std::vector<BlockFound>& blocks);

 private:
  /// The lines of each block by its count line.
  std::vector<std::vector<std::string>> byCount_;
  /// The lines since the last count line or block size line.
  std::vector<std::string> since_;
  bool warningsOfLast_ = false;
  /// The lines that may name a block ("Found : ", "BLOCK NUMBER "), for a LOG without counts.
  std::vector<std::string> naming_;
  /// The lines picked by name, when the count lines do not match the blocks.
  std::vector<std::vector<std::string>> named_;
};

}  // namespace Results_ns
