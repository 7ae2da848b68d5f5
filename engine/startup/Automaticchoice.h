// The automatic choice of phase shift and baud rate for a recording converted without -w or
// -y. A recording chain may invert the signal (so every wave is paired from the halves of two
// real waves), and a tape may hold 300-baud files among 1200-baud ones; read with the default
// settings such stretches give no block at all.
//
// How it decides: the mean-rate pass, which reads every wave anyway, also looks at the pulses
// (a cheap scan: how often a wave pairs a short half with a long one under each pairing, and
// whether the runs of long halves come in eights as 300-baud zero bits do). Where the scan sees
// nothing doubtful, the default stays and nothing more is read. Otherwise the recording is
// read again in trial readings with fresh decoding components (they write nothing and print
// nothing), once for each candidate setting, and each stretch of the recording between two gaps
// takes the setting under which its blocks read best. All of this happens before the reading
// that writes the UEF and the LOG. Engine frame: it owns the trial readings it makes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/input/Soundinterface.h"
#include "engine/startup/Readingtally.h"
#include "engine/waves/Pulsescan.h"
#include "engine/waves/Wavesinput.h"

namespace InputSourceProcessing_ns {

/// The tally of a trial reading, and the watcher that fills it.
using StartUpAndShutDown_ns::ReadingTally;
using StartUpAndShutDown_ns::Tallying;
/// The pulse scan of the mean-rate pass.
using WavesInput_ns::PulseScan;

/// Standard edition, at the start of a run, after the option evaluation: decides the phase
/// shift schedule (when no -w was given) and the baud rates (when no -y was given) and hands
/// them to the phase changes and the baud-rate formats, exactly as the options would. Reads
/// the whole input from the filled waves buffer (with it, when no -s entry for file 1 stops
/// it, the mean rate, which it registers for file 1: the caller must not measure again) and
/// rewinds it; afterwards the waves buffer must be filled again.
/// Returns the LOG line that says what was chosen for the phase ("" when the default stays).
std::string ChooseAutomatically(bool measureMeanRate);

/// An option (or a set of them) that a trial reading showed to read more good blocks.
struct TriedAdvice {
  std::string options;
  int gainedBlocks = 0;
};

/// After the reading that writes the UEF (its findings concluded): the options a user might add
/// where the tape read badly (standard edition: the other phase from the gap before a stretch
/// of defective blocks, with the phase changes chosen automatically elsewhere, and for a tape
/// where nothing was read the other phase or 300 baud; Pellino edition: see
/// PellinoAdviceCandidates), each tried in a trial reading
/// with the options of the command line. Only those that read more good blocks than the
/// reading did are returned, with what they gained: advice that was never tried is not given.
std::vector<TriedAdvice> TryAdvice();

/// Pellino edition, when neither -p nor -l was given: the look at the pulses that tells whether
/// the expected phase +0 is in doubt at all. For a CSW file it rides on the pass that opens the
/// file (hand it to the reader as the watcher of its opening); for samples it reads short
/// windows spread over the recording with the run's own wave fetching, then rewinds.
class PellinoPhaseLook final : public Input_ns::OpeningPulseWatcher {
 public:
  /// Looks at one batch in every sixteen (a sixteenth of the recording, as for samples).
  std::uint32_t Take(const Input_ns::PulsesInputLayer& source,
                     std::span<const std::uint32_t> pulses) override;
  /// Reads the windows of a recording of samples; the input source must be open, its samples
  /// as the run will read them, and nothing read yet.
  void LookAtSamples();
  /// Some part of what was seen may read better at +180.
  bool Doubtful();

 private:
  PulseScan scan_;
  bool started_ = false;
  bool finished_ = false;
  // A CSW file's pulses: whether the next one is at the high level, and a high one waiting
  // for its low partner (+0 pairs a high pulse with the low one after it).
  bool nextHigh_ = false;
  bool holding_ = false;
  std::uint32_t held_ = 0;
  std::array<WavesInput_ns::Wave, PulseScan::kBatchWaves> batch_{};
  std::size_t inBatch_ = 0;
};

/// Pellino edition, when the look is in doubt: reads the input with the expected phase +0 and
/// +180 and keeps the better; true when +180 reads better. The input source must be open and
/// its samples as the run will read them (a DC offset fixed on disk already).
bool PellinoReadsBetterInverted();

}  // namespace InputSourceProcessing_ns
