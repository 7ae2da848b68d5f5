// The pulse cutter: a stream of samples cut into pulses at its zero crossings, as a CSW file
// at the recording's own rate would hold them. Input stage.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Input_ns {

/// Cuts a stream of samples into pulses at its zero crossings. The samples first pass a
/// band-pass: a second-order high-pass far below the tape's 1200 Hz (DC offset, rumble and
/// mains hum go) and a second-order low-pass well above its 2400 Hz (most of the hiss goes),
/// both gentle enough that the tape's two frequencies keep their half-wave lengths; a level
/// change then needs the filtered signal to
/// pass a threshold on the other side of zero (hysteresis), and the pulse ends at the last zero
/// crossing before that, so noise around zero makes no pulses of its own. The threshold follows
/// the signal's envelope, so a recording at -30 dBFS reads as well as one at full scale.
class PulseCutter {
 public:
  /// The corners of the band-pass. Measured on recordings with hum louder than a -30 dBFS
  /// tape signal, 10 dB signal-to-noise, 22050 samples/s and square waves: a high-pass at
  /// 100 Hz lets such hum through, one at 300 Hz and above starts to shift the half waves at
  /// the changes between 1200 and 2400 Hz (600 Hz misreads clean tapes); without the low-pass
  /// a tape at 10 dB signal-to-noise reads no block, with it every one.
  static constexpr double kHighPassHz = 150.0;
  static constexpr double kLowPassHz = 6000.0;
  /// The threshold as a part of the envelope, and the envelope's decay time. Without
  /// hysteresis the noise of a silent channel and of a noisy tape makes pulses of its own; at
  /// a third of the envelope and above, the low halves of a tape under loud hum are lost.
  static constexpr double kThresholdOfEnvelope = 0.2;
  static constexpr double kEnvelopeSeconds = 0.02;
  /// Below this (about -80 dBFS) a signal is taken as silence: no pulses from the last bits.
  static constexpr double kThresholdFloor = 1.0e-4;
  /// The threshold never falls below this part of the tape's level, which decays only slowly
  /// (over seconds), so that the hiss of a gap, 40 dB or so below the tape, cuts into no
  /// pulses that the decoder would take for waves; the level starts at the peak of the
  /// recording's first minute.
  static constexpr double kThresholdOfLevel = 0.06;
  static constexpr double kLevelSeconds = 5.0;

  enum class Level : std::uint8_t { Unknown, Low, High };

  void Configure(std::uint32_t samplesPerSecond);
  /// Back to the first sample: filter, envelope and level start afresh.
  void Reset();
  /// Takes the next sample; returns the length of the pulse that it ended, else 0.
  std::uint32_t Take(float sample) {
    std::uint32_t length = 0;
    TakeUntilPulse(&sample, 1, length);
    return length;
  }
  /// Takes samples from `samples` (at most `count`) until one ends a pulse, whose length goes
  /// to `length` (0 when none ended); returns how many samples were taken. The state lives in
  /// registers for the whole run of samples, and the threshold is worked out only for a sample
  /// on the other side of zero from the level, the only kind that can change it.
  std::size_t TakeUntilPulse(const float* samples, std::size_t count, std::uint32_t& length) {
    double z1 = z1_, z2 = z2_, lz1 = lz1_, lz2 = lz2_;
    double envelope = envelope_, tapeLevel = tapeLevel_, filteredPeak = filteredPeak_;
    bool wasNegative = wasNegative_;
    std::uint64_t position = position_, lastCrossing = lastCrossing_;
    const double b0 = b0_, b1 = b1_, b2 = b2_, a1 = a1_, a2 = a2_;
    const double lb0 = lb0_, lb1 = lb1_, lb2 = lb2_, la1 = la1_, la2 = la2_;
    const double decay = decay_, longDecay = longDecay_;
    Level level = level_;
    std::size_t taken = 0;
    length = 0;
    while (taken < count) {
      const float sample = samples[taken++];
      const double highPassed = b0 * sample + z1;
      z1 = b1 * sample - a1 * highPassed + z2;
      z2 = b2 * sample - a2 * highPassed;
      const double filtered = lb0 * highPassed + lz1;
      lz1 = lb1 * highPassed - la1 * filtered + lz2;
      lz2 = lb2 * highPassed - la2 * filtered;
      const double magnitude = filtered < 0 ? -filtered : filtered;
      envelope = magnitude > envelope ? magnitude : envelope * decay;
      tapeLevel = magnitude > tapeLevel ? magnitude : tapeLevel * longDecay;
      if (magnitude > filteredPeak) filteredPeak = magnitude;
      const bool negative = filtered < 0;
      if (negative != wasNegative) {
        lastCrossing = position;
        wasNegative = negative;
      }
      ++position;
      // The threshold is never below the floor, so only a sample on the far side of zero
      // from the level can pass it.
      const bool towardsHigh = level != Level::High && filtered > 0;
      const bool towardsLow = level != Level::Low && filtered < 0;
      if (!towardsHigh && !towardsLow) continue;
      double threshold = envelope * kThresholdOfEnvelope;
      const double gapThreshold = tapeLevel * kThresholdOfLevel;
      if (threshold < gapThreshold) threshold = gapThreshold;
      if (threshold < kThresholdFloor) threshold = kThresholdFloor;
      Level next = Level::Unknown;
      if (towardsHigh && filtered > threshold) next = Level::High;
      if (towardsLow && filtered < -threshold) next = Level::Low;
      if (next == Level::Unknown) continue;
      lastCrossing_ = lastCrossing;
      length = Switch(next);
      level = next;
      if (length != 0) break;
    }
    z1_ = z1, z2_ = z2, lz1_ = lz1, lz2_ = lz2;
    envelope_ = envelope, tapeLevel_ = tapeLevel, filteredPeak_ = filteredPeak;
    wasNegative_ = wasNegative;
    position_ = position, lastCrossing_ = lastCrossing;
    return taken;
  }
  /// The pulse that runs to the end of the recording (0 when none is left).
  std::uint32_t Finish();
  /// The level of the first pulse, once a level was first taken.
  Level FirstLevel() const { return firstLevel_; }
  /// The tape's level to start from (kept by Reset), and the highest filtered sample so far.
  void SetStartingLevel(double peak) {
    startingLevel_ = peak;
    tapeLevel_ = peak;
  }
  double FilteredPeak() const { return filteredPeak_; }

 private:
  std::uint32_t Switch(Level next);

  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double z1_ = 0, z2_ = 0;
  double lb0_ = 1, lb1_ = 0, lb2_ = 0, la1_ = 0, la2_ = 0, lz1_ = 0, lz2_ = 0;
  double decay_ = 0;
  double envelope_ = 0;
  double longDecay_ = 0;
  double tapeLevel_ = 0;
  double startingLevel_ = 0;
  double filteredPeak_ = 0;
  bool wasNegative_ = false;
  Level level_ = Level::Unknown;
  Level firstLevel_ = Level::Unknown;
  std::uint64_t position_ = 0;
  std::uint64_t lastCrossing_ = 0;
  std::uint64_t pulseStart_ = 0;
};

}  // namespace Input_ns
