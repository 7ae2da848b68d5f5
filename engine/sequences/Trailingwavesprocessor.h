// The waves after a block's bytes or after a carrier tone: security waves up to the first odd
// wave, then the security run and the data run are closed. Sequences stage.
#pragma once

#include <cstdint>

namespace WaveSequenceProcessing_ns {

/// How the waves after a block or a carrier tone ended.
enum class TrailingEnd : std::uint8_t {
  kGapBegins,      // an odd wave ended the run; a gap begins at the front
  kCarrierBegins,  // seven short waves in a row: a carrier tone begins
  kInputEnded,     // the input ended; everything up to its end is written
};

/// Stateless: everything it changes lives in the waves buffer and the found sequences.
struct TrailingWavesProcessor {
  /// The front wave is odd; its first half may end the security run, its second half starts
  /// the next gap.
  static void ClassifyTrailingHalf();
  static void FinishTrailing();
  static TrailingEnd ProcessTrailing();
};

}  // namespace WaveSequenceProcessing_ns
