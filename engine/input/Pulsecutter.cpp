// The pulse cutter's band-pass, reset and pulse ends. Input stage.
#include "engine/input/Pulsecutter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Input_ns {

void PulseCutter::Configure(std::uint32_t samplesPerSecond) {
  // A Butterworth high-pass (quality 1/sqrt 2), from the bilinear transform.
  const double rate = static_cast<double>(samplesPerSecond);
  const double corner = std::min(kHighPassHz, rate / 8.0);
  const double w0 = 2.0 * std::numbers::pi * corner / rate;
  const double alpha = std::sin(w0) / std::numbers::sqrt2;
  const double cosine = std::cos(w0);
  const double a0 = 1.0 + alpha;
  b0_ = (1.0 + cosine) / 2.0 / a0;
  b1_ = -(1.0 + cosine) / a0;
  b2_ = b0_;
  a1_ = -2.0 * cosine / a0;
  a2_ = (1.0 - alpha) / a0;
  // The Butterworth low-pass above the tape's 2400 Hz, the same way; at a low rate it stays
  // clear of the highest frequency the file holds.
  const double top = std::min(kLowPassHz, rate / 2.5);
  const double lw0 = 2.0 * std::numbers::pi * top / rate;
  const double lalpha = std::sin(lw0) / std::numbers::sqrt2;
  const double lcosine = std::cos(lw0);
  const double la0 = 1.0 + lalpha;
  lb0_ = (1.0 - lcosine) / 2.0 / la0;
  lb1_ = (1.0 - lcosine) / la0;
  lb2_ = lb0_;
  la1_ = -2.0 * lcosine / la0;
  la2_ = (1.0 - lalpha) / la0;
  decay_ = std::exp(-1.0 / (kEnvelopeSeconds * rate));
  longDecay_ = std::exp(-1.0 / (kLevelSeconds * rate));
  startingLevel_ = 0.0;
  Reset();
}

void PulseCutter::Reset() {
  z1_ = z2_ = 0.0;
  lz1_ = lz2_ = 0.0;
  envelope_ = 0.0;
  tapeLevel_ = startingLevel_;
  filteredPeak_ = 0.0;
  wasNegative_ = false;
  level_ = Level::Unknown;
  firstLevel_ = Level::Unknown;
  position_ = 0;
  lastCrossing_ = 0;
  pulseStart_ = 0;
}

std::uint32_t PulseCutter::Switch(Level next) {
  const Level previous = level_;
  level_ = next;
  if (previous == Level::Unknown) {
    // The first pulse runs from the first sample to the first crossing after this one.
    firstLevel_ = next;
    return 0;
  }
  const std::uint64_t length = lastCrossing_ - pulseStart_;
  pulseStart_ = lastCrossing_;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(length, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t PulseCutter::Finish() {
  const std::uint64_t length = position_ - pulseStart_;
  pulseStart_ = position_;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(length, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace Input_ns
