// Test support: rendering a tape writer's timeline as a recording would hold it, either as
// pulses (the square wave of a CSW file) or as 8-bit samples (WAV and RAW), with an off speed,
// wow and per-half jitter that are seeded and so reproducible.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tests/support/TapeWriter.h"

namespace TestSupport {

/// How a real tape deviates from the nominal timing.
struct Realism {
  /// Tape speed relative to nominal: 0.97 plays 3 % slow, so every half lasts 1/0.97 as long.
  double speed = 1.0;
  /// Relative standard deviation of each sounding half's length (a normal draw clipped to
  /// three deviations). Silence gets no jitter.
  double jitter = 0.0;
  /// Wow: the speed varies by speed x (1 + wowDepth x sin(2 pi t / wowPeriodSeconds + phase)).
  double wowDepth = 0.0;
  double wowPeriodSeconds = 1.0;
  double wowPhaseRadians = 0.0;
  std::uint64_t seed = 1;
};

/// Where each half of the timeline ends, in samples from the start of the recording. Every
/// boundary is rounded from the cumulative time (halves on .5 round up), so rounding errors do
/// not add up over a long tape; a half may thus be rendered one sample shorter or longer than
/// its own length alone would round to.
std::vector<std::uint64_t> HalfBoundaries(std::span<const Half> halves, std::uint32_t rateHz,
                                          const Realism& realism = {});

/// The pulses of a square-wave recording, alternating in level from initialHigh on.
struct Pulses {
  std::vector<std::uint32_t> lengths;
  bool initialHigh = false;
  std::uint32_t rateHz = 0;
};

struct PulseOptions {
  /// The level of the first pulse.
  bool initialHigh = false;
  /// When the first sound is at the other level than the initial one and no silence comes
  /// before it, a pulse of this length at the initial level opens the recording.
  double leadInSeconds = 0.001;
};

/// Squares the timeline into pulses. Consecutive halves at one level join into one pulse; a
/// half that rounds to no samples vanishes. Silence has no level of its own: it holds the level
/// before it (as a comparator does when the signal dies away), except when the sound after it
/// starts at that same level; then it becomes a pulse of its own at the other level, so that
/// the next half stays separate. Silence at the start holds the initial level.
Pulses RenderPulses(std::span<const Half> halves, std::uint32_t rateHz, const Realism& realism = {},
                    const PulseOptions& options = {});

enum class WaveShape { Sine, Square };

struct SampleOptions {
  WaveShape shape = WaveShape::Sine;
  /// Peak of a lobe, 1 to 127.
  int amplitude = 90;
  /// Added to every sample after shaping and inversion.
  int dcOffset = 0;
  /// Standard deviation of seeded normal noise added to every sample.
  double noiseSigma = 0.0;
  /// Swaps the positive and negative lobes.
  bool inverted = false;
  std::uint64_t noiseSeed = 7;
};

/// Renders the timeline as signed 8-bit samples: each half is a sine lobe (or a flat level)
/// between its boundaries, silence is 0; then inversion, DC offset and noise, clipped to
/// -128..127.
std::vector<std::int8_t> RenderSamples(std::span<const Half> halves, std::uint32_t rateHz,
                                       const Realism& realism = {},
                                       const SampleOptions& options = {});

}  // namespace TestSupport
