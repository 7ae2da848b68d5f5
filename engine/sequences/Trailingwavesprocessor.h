// The waves after a block's bytes or after a carrier tone: security waves up to the first odd
// wave, then the security run and the data run are closed. Sequences stage.
#pragma once

namespace WaveSequenceProcessing_ns {

/// Stateless: everything it changes lives in the waves buffer and the found sequences.
struct TrailingWavesProcessor {
  /// The front wave is odd; its first half may end the security run, its second half starts
  /// the next gap.
  static void ClassifyTrailingHalf();
  static void FinishTrailing();
  /// 0: a gap begins; 1: a carrier tone of 7 waves begins; 2: the input ended, all written.
  static int ProcessTrailing();
};

}  // namespace WaveSequenceProcessing_ns
