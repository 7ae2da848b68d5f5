// The cheap look at the pulses that the mean-rate pass makes of a whole recording: how often a
// wave pairs a short half with a long one under each pairing, whether runs of long halves come
// in eights as 300-baud zero bits do, and whether short runs end as Atom bytes end. The
// automatic choice reads its verdicts; the mean-rate pass feeds it. Waves stage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/waves/Wavesinput.h"

namespace WavesInput_ns {

/// The cheap look at the pulses during the mean-rate pass. It is fed every wave that the pass
/// reads, in order, and splits the recording into parts at silences. Every wave of a recording
/// comes through it, so it takes them a batch at a time (its counts stay in registers),
/// classifies a half by one look into a table made at the start, and lets the waves of a
/// carrier tone or of a run of alike data bits through loops of their own.
class PulseScan {
 public:
  /// Waves handed over at once by the mean-rate pass.
  static constexpr std::size_t kBatchWaves = 256;

  /// Called once before the first wave, with the nominal half-wave lengths in force.
  void Start();
  void Add(std::span<const WavesInput_ns::Wave> waves);
  void Add(const WavesInput_ns::Wave& wave) { Add(std::span(&wave, 1)); }
  /// The recording jumps on: the part so far ends, and no wave pairs across the jump.
  void Break();
  /// Called once after the last wave.
  void Finish();
  /// Some part of the recording may read better at the other pairing.
  bool PhaseDoubtful() const { return phaseDoubtful_; }
  /// Some part of the recording looks like 300-baud data.
  bool SlowDataSeen() const { return slowDataSeen_; }
  /// Some part of the recording looks like Acorn Atom bytes: 300-baud bytes each followed by
  /// one extra short wave.
  bool AtomFramingSeen() const { return atomFramingSeen_; }

 private:
  // A half's code: its kind in the low bits (neither, short, long: a short and a long differ
  // in both), and whether it is as long as a silence.
  static constexpr std::uint8_t kOther = 0;
  static constexpr std::uint8_t kShort = 1;
  static constexpr std::uint8_t kLong = 2;
  static constexpr std::uint8_t kKindBits = 3;
  static constexpr std::uint8_t kSilenceBit = 4;
  // This many unrecognised waves in a row end a part as a silence does.
  static constexpr std::uint32_t kUnrecognisedRun = 64;
  // At 300 baud a zero bit is four long waves, eight long halves.
  static constexpr std::uint64_t kHalvesPerSlowZero = 8;
  // Halves longer than this are classified without the table (a recording at a rate so high
  // that a silence is longer than this).
  static constexpr std::uint32_t kLongestTabled = 1u << 16;

  // What one wave does to the counts, by the codes of its two halves (first * 8 + second):
  // made once for all pairs, so that the loop over the waves only adds and multiplies.
  struct WaveStep {
    std::uint8_t mixed;    // 1: a short half with a long one
    std::uint8_t foreign;  // 1: a half that fits nowhere
    std::uint8_t silent;   // 1: a half as long as a silence
    // A run of long halves after the wave is the run before it times longGoesOn plus
    // longAfter; one that the wave ends holds the run before it plus firstLong.
    std::uint8_t firstLong;   // 1: the first half is long
    std::uint8_t longGoesOn;  // 1: both halves long, the run goes on through the wave
    std::uint8_t longAfter;   // the wave's own long halves in the run after it (0 to 2)
    // A run of short halves that a long half of the wave ends is counted: the run before it
    // times shortEnded plus shortAdded (the first half, a short one); the run goes on as the
    // long one does.
    std::uint8_t shortEnded;
    std::uint8_t shortAdded;
    std::uint8_t shortGoesOn;
    std::uint8_t shortAfter;
  };
  static constexpr std::size_t kCodes = 8;
  static const std::array<WaveStep, kCodes * kCodes> kWaveSteps;
  static constexpr std::array<WaveStep, kCodes * kCodes> WaveSteps();

  std::uint8_t CodeOfLong(std::uint32_t length) const;
  void CountSlowRun(std::uint64_t run);
  void EndPart();
  void EndAtomPart();

  // The windows of a short and a long half, in whole samples (a half is a whole number of
  // samples, so these answer exactly as the wave mean's tolerances do), and a silence.
  std::uint32_t shortLow_ = 1, shortHigh_ = 0, longLow_ = 1, longHigh_ = 0;
  std::uint32_t silence_ = 0;
  std::vector<std::uint8_t> codes_;
  std::uint8_t previousSecond_ = kOther;
  std::uint64_t mixedAsPaired_ = 0;  // waves of one short and one long half
  std::uint64_t mixedShifted_ = 0;   // the same, pairing each second half with the next first
  std::uint64_t longRun_ = 0;        // long halves in a row
  std::uint64_t longRuns_ = 0;       // runs of at least eight long halves
  std::uint64_t longRunsInEights_ = 0;
  std::uint32_t unrecognisedInARow_ = 0;
  std::uint64_t shortRun_ = 0;       // short halves in a row
  std::uint64_t shortRuns_ = 0;      // runs of short halves that a long half ended
  std::uint64_t atomShortRuns_ = 0;  // those of whole 300-baud one bits (sixteen halves each)
                                     // and one short wave more: a stop bit, then the Atom's
                                     // extra wave
  bool phaseDoubtful_ = false;
  bool slowDataSeen_ = false;
  bool atomFramingSeen_ = false;
};

/// The scan riding along the mean-rate pass under way, or null.
extern PulseScan* gPulseScan;

}  // namespace WavesInput_ns
