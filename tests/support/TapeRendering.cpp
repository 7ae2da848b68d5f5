// Test support: turns a timeline of half waves into sample boundaries under a given realism,
// then into the pulses of a square wave or the samples of a sine or square signal.
#include "tests/support/TapeRendering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>

namespace TestSupport {

namespace {

constexpr double kJitterClipDeviations = 3.0;

// A standard normal draw by the Box-Muller method on the engine's raw output, so that a seed
// gives the same numbers with every standard library (the library's distributions differ).
class NormalSource {
 public:
  explicit NormalSource(std::uint64_t seed) : engine_(seed) {}

  double Next() {
    const double u1 = (static_cast<double>(engine_() >> 11) + 1.0) * 0x1.0p-53;  // (0, 1]
    const double u2 = static_cast<double>(engine_() >> 11) * 0x1.0p-53;          // [0, 1)
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
  }

 private:
  std::mt19937_64 engine_;
};

Level Opposite(Level level) {
  return level == Level::High ? Level::Low : Level::High;
}

}  // namespace

std::vector<std::uint64_t> HalfBoundaries(std::span<const Half> halves, std::uint32_t rateHz,
                                          const Realism& realism) {
  if (rateHz == 0) throw std::invalid_argument("sample rate must not be 0");
  if (!(realism.speed > 0.0)) throw std::invalid_argument("speed must be positive");
  NormalSource normal(realism.seed);
  const double rate = static_cast<double>(rateHz);
  std::vector<std::uint64_t> boundaries;
  boundaries.reserve(halves.size());
  double seconds = 0.0;
  std::uint64_t end = 0;
  for (const Half& half : halves) {
    if (half.exactSamples != 0) {
      end += half.exactSamples;
      seconds = static_cast<double>(end) / rate;
    } else {
      double speed = realism.speed;
      if (realism.wowDepth != 0.0) {
        speed *= 1.0 + realism.wowDepth *
                           std::sin(2.0 * std::numbers::pi * seconds / realism.wowPeriodSeconds +
                                    realism.wowPhaseRadians);
      }
      double length = half.baseCycles / TapeWriter::kBaseFrequencyHz / speed;
      if (realism.jitter != 0.0 && half.level != Level::Silence) {
        const double g = std::clamp(normal.Next(), -kJitterClipDeviations, kJitterClipDeviations);
        length *= 1.0 + realism.jitter * g;
      }
      seconds += std::max(length, 0.0);
      end = std::max(end, static_cast<std::uint64_t>(std::floor(seconds * rate + 0.5)));
    }
    boundaries.push_back(end);
  }
  return boundaries;
}

Pulses RenderPulses(std::span<const Half> halves, std::uint32_t rateHz, const Realism& realism,
                    const PulseOptions& options) {
  const std::vector<std::uint64_t> boundaries = HalfBoundaries(halves, rateHz, realism);
  const Level initial = options.initialHigh ? Level::High : Level::Low;

  // The level of the next sounding half from each position on (Silence when none follows).
  std::vector<Level> nextSound(halves.size() + 1, Level::Silence);
  for (std::size_t i = halves.size(); i-- > 0;) {
    nextSound[i] = halves[i].level != Level::Silence ? halves[i].level : nextSound[i + 1];
  }

  Pulses pulses;
  pulses.initialHigh = options.initialHigh;
  pulses.rateHz = rateHz;
  std::vector<std::uint64_t> lengths;  // wide while pulses are joined
  Level lastLevel = initial;           // level of the last pulse (or the initial level)
  bool started = false;
  std::uint64_t start = 0;
  for (std::size_t i = 0; i < halves.size(); ++i) {
    const std::uint64_t length = boundaries[i] - start;
    start = boundaries[i];
    Level level = halves[i].level;
    if (level == Level::Silence) {
      level = lastLevel;
      if (started && nextSound[i + 1] == lastLevel) level = Opposite(lastLevel);
    }
    if (length == 0) continue;
    if (!started && level != initial) {
      const auto leadIn = static_cast<std::uint64_t>(
          std::max(1.0, std::floor(options.leadInSeconds * rateHz + 0.5)));
      lengths.push_back(leadIn);
      lastLevel = initial;
    }
    if (!lengths.empty() && level == lastLevel) {
      lengths.back() += length;
    } else {
      lengths.push_back(length);
    }
    lastLevel = level;
    started = true;
  }

  pulses.lengths.reserve(lengths.size());
  for (std::uint64_t length : lengths) {
    if (length > std::numeric_limits<std::uint32_t>::max()) {
      throw std::invalid_argument("a pulse is too long for 32 bits");
    }
    pulses.lengths.push_back(static_cast<std::uint32_t>(length));
  }
  return pulses;
}

std::vector<std::int8_t> RenderSamples(std::span<const Half> halves, std::uint32_t rateHz,
                                       const Realism& realism, const SampleOptions& options) {
  if (options.amplitude < 1 || options.amplitude > 127) {
    throw std::invalid_argument("amplitude must be 1 to 127");
  }
  const std::vector<std::uint64_t> boundaries = HalfBoundaries(halves, rateHz, realism);
  const std::uint64_t total = boundaries.empty() ? 0 : boundaries.back();
  std::vector<std::int8_t> samples;
  samples.reserve(static_cast<std::size_t>(total));
  NormalSource noise(options.noiseSeed);
  const double amplitude = options.amplitude;
  std::uint64_t start = 0;
  for (std::size_t i = 0; i < halves.size(); ++i) {
    const std::uint64_t length = boundaries[i] - start;
    const double sign = static_cast<double>(halves[i].level) * (options.inverted ? -1.0 : 1.0);
    for (std::uint64_t k = 0; k < length; ++k) {
      double value = sign * amplitude;
      if (options.shape == WaveShape::Sine) {
        // Sampled in the middle of each sample's span, so every sample of a lobe has its sign.
        value *= std::sin(std::numbers::pi * (static_cast<double>(k) + 0.5) /
                          static_cast<double>(length));
      }
      value = std::round(value) + options.dcOffset;
      if (options.noiseSigma != 0.0) value += std::round(options.noiseSigma * noise.Next());
      samples.push_back(static_cast<std::int8_t>(std::clamp(value, -128.0, 127.0)));
    }
    start = boundaries[i];
  }
  return samples;
}

}  // namespace TestSupport
