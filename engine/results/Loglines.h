// The LOG's lines about each block, for the map of the tape (option -m): taken as the LOG is
// written (a watcher of the LOG), never by reading the LOG file back, which may be a pipe.
// Only the lines kept are held, a few per block. Results stage.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/output/Outputfiles.h"
#include "engine/results/Tapefindings.h"

namespace Results_ns {

/// The lines kept about one block, each ended by a line feed, in one string: a tape with ten
/// thousand bad blocks keeps one allocation per block rather than one per line.
using BlockLines = std::string;

/// The lines of one block's text, in order, without their line feeds.
std::vector<std::string> SplitBlockLines(const BlockLines& lines);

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
  const std::vector<BlockLines>& For(const std::vector<BlockFound>& blocks);

 private:
  /// Lines gathered for one place, at most so many of them.
  struct Gathered {
    BlockLines text;
    std::size_t count = 0;
    void Keep(const std::string& line);
  };

  /// The lines of each block by its count line.
  std::vector<BlockLines> byCount_;
  /// How many lines the last block by count holds (its warnings follow its count line).
  std::size_t linesOfLast_ = 0;
  /// The lines since the last count line or block size line.
  Gathered since_;
  bool warningsOfLast_ = false;
  /// The lines that may name a block ("Found : ", "BLOCK NUMBER "), for a LOG without counts,
  /// each ended by a line feed.
  std::string naming_;
  /// The lines picked by name, when the count lines do not match the blocks.
  std::vector<BlockLines> named_;
};

}  // namespace Results_ns
