// The tally of a trial reading: the blocks it read (good or not, and where they end), the gaps
// that part the recording into stretches, the dropouts, and the Atom check bytes that make an
// Atom header and data block good. The stages report these through the reading observer; the
// automatic choice compares the tallies of its trial readings. Engine frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/common/Readingobserver.h"

namespace StartUpAndShutDown_ns {

/// What one trial reading found, in the order it found it.
struct ReadingTally {
  struct Block {
    std::uint64_t end = 0;  // front position right after the block's bytes
    std::uint32_t bytes = 0;
    bool good = false;  // written as a standard block (read whole or completed from fragments)
    bool atom = false;  // read as an Atom block: good only once its check byte matched
  };
  struct Gap {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
  };
  std::vector<Block> blocks;
  /// Only the gaps long enough to part two stretches of the recording.
  std::vector<Gap> gaps;
  /// Where each gap with a dropout warning starts.
  std::vector<std::uint64_t> dropouts;

  /// The Atom header and data block that wait for their check byte (indexes into blocks), and
  /// how many check bytes had matched when they were read.
  static constexpr std::size_t kNoBlock = static_cast<std::size_t>(-1);
  std::size_t atomHeader = kNoBlock;
  std::size_t atomData = kNoBlock;
  std::uint32_t atomChecksMatched = 0;

  /// Atom data blocks that follow a check byte without a carrier tone (read as -u reads them)
  /// are counted only in the readings that look for them: one such block is good when the
  /// check byte after it is the sum of its own bytes.
  bool countBlocksWithoutCarrier = false;
  struct WithoutCarrier {
    std::uint64_t afterCheckByte = 0;  // front right after the check byte before the block
    std::uint64_t blockEnd = 0;
  };
  /// Those whose check byte matched, in the order of the recording.
  std::vector<WithoutCarrier> withoutCarrier;
  /// The one that waits for its check byte, and the sum of its bytes.
  std::size_t blockWithoutCarrier = kNoBlock;
  std::uint8_t sumWithoutCarrier = 0;
  WithoutCarrier pendingWithoutCarrier;
  /// The front right after the last check byte.
  std::uint64_t afterCheckByte = 0;
};

/// Fills a tally from the reading under way for as long as it lives: the watcher of that
/// reading.
class Tallying final : public Common_ns::ReadingObserver {
 public:
  explicit Tallying(ReadingTally& tally);
  ~Tallying() override;
  Tallying(const Tallying&) = delete;
  Tallying& operator=(const Tallying&) = delete;

  /// The driver's note of a block it has just handled (the data queue still holds it).
  void BlockHandled(bool good) override;
  /// The driver's look, after fetching a block, at the Atom check byte that may have come
  /// before it: a matching one makes the header and data block it closes good.
  void BlockFetched() override;
  /// The Atom checksum's note of every check byte it is handed inside an Atom run, as it is
  /// read (the front of the waves buffer lies right after it).
  void AtomCheckByte(std::uint8_t byte) override;
  /// A gap as it is written; its start lies its own length and the data counted since before
  /// the front of the waves buffer.
  void GapWritten(std::uint64_t lengthSamples, bool dropout) override;

 private:
  void AtomBlock(bool written, std::uint32_t bytes);

  ReadingTally& tally_;
  Common_ns::ReadingObserver* previous_;
};

}  // namespace StartUpAndShutDown_ns
