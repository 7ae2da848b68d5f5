// The waves still in the buffer once the input is exhausted: walked to the end without
// fetching, and whatever stretch is open (gap, security waves, carrier tone) is written.
// Sequences stage.
#pragma once

namespace WaveSequenceProcessing_ns {

/// Stateless: everything it changes lives in the waves buffer and the found sequences.
struct WavesAfterEOFProcessor {
  static void AtBlockBoundary();
  static void RemainingWaves(bool flag);
  static void AfterGap();
  static void AfterCarrier();
};

}  // namespace WaveSequenceProcessing_ns
