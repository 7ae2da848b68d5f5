// Wave fetching: the next wave of the recording. A CSW file already holds the half waves as
// pulses, so a wave is two pulses; a sample recording (Pellino edition) is measured sample by
// sample, either by the sign of the signal or from peak to peak. Waves stage.
#include "engine/waves/Wavefetching.h"

#include <cstdint>

#include "engine/common/Globals.h"
#include "engine/input/Soundinterface.h"

namespace WavesInput_ns {

WaveFetching* gWaveFetching = nullptr;

namespace {

// Loudness gates: a wave whose halves never reach these levels is hiss, not tape signal, and
// is measured again from the following samples. Measured by sign the gate is a sample of at
// least +8 in the positive half or at most -9 in the negative half; measured by peak, where
// the whole swing counts, at least +14 on the rising half or at most -15 on the falling half.
constexpr std::int8_t kSignGatePositive = 8;
constexpr std::int8_t kSignGateNegative = -9;
constexpr std::int8_t kPeakGateRising = 14;
constexpr std::int8_t kPeakGateFalling = -15;
// Where the previous sample starts for a peak measurement: at the top of the range before a
// falling half, at the bottom before a rising one, so the first sample never turns the half.
constexpr std::int8_t kPeakStartFalling = 127;
constexpr std::int8_t kPeakStartRising = -128;

/// Reads one sample and moves the position on by one. False at the end of the input (the
/// position then stays): the caller returns the wave as it stands.
inline bool ReadSample(Input_ns::SamplesInputInterface& layer, std::int8_t& sample) {
  const auto [value, atEnd] = layer.ReadSample();
  // The sound card reports its end only through the layer's flag, so that is tested too.
  if (atEnd || layer.EndOfInput()) {
    return false;
  }
  layer.AdvanceSamplePosition(1);
  sample = value;
  return true;
}

}  // namespace

WaveFetching::WaveFetching()
    : method_(Globals_ns::IsPellino() ? &WaveFetching::FetchBySign : &WaveFetching::FetchPulsePair),
      pulsePairs_(!Globals_ns::IsPellino()) {}

void WaveFetching::SelectPulsePairs() {
  method_ = &WaveFetching::FetchPulsePair;
  pulsePairs_ = true;
}

void WaveFetching::SelectByPeak() {
  method_ = &WaveFetching::FetchByPeak;
  pulsePairs_ = false;
}

bool WaveFetching::IsByPeak() const {
  return method_ == &WaveFetching::FetchByPeak;
}

// By sign: a half lasts while the signal keeps its sign. The positive half counts samples of
// 0 and above, the negative half samples below 0; the sample that changes the sign ends the
// half and is counted in neither.
Wave WaveFetching::FetchBySign() {
  Input_ns::SamplesInputInterface& layer = gInputSource->Samples();
  const bool positiveFirst = gPolarity->FirstHalfPositive();
  for (;;) {
    bool quiet = true;
    Wave wave;
    std::int8_t sample = 0;
    for (int half = 0; half < 2; ++half) {
      const bool positiveHalf = (half == 0) == positiveFirst;
      std::uint32_t& count = half == 0 ? wave.firstHalf : wave.secondHalf;
      for (;;) {
        if (!ReadSample(layer, sample)) {
          return wave;
        }
        if (positiveHalf) {
          if (sample >= kSignGatePositive) quiet = false;
          if (sample < 0) break;
        } else {
          if (sample <= kSignGateNegative) quiet = false;
          if (sample >= 0) break;
        }
        ++count;
      }
    }
    if (!quiet) {
      return wave;
    }
  }
}

// By peak: a half lasts while the signal keeps moving in one direction (equal samples continue
// it); the sample at which the direction turns ends the half, is counted in neither, and is
// where the next half starts from.
Wave WaveFetching::FetchByPeak() {
  Input_ns::SamplesInputInterface& layer = gInputSource->Samples();
  const bool fallingFirst = gPolarity->FirstHalfPositive();
  std::int8_t previous = fallingFirst ? kPeakStartFalling : kPeakStartRising;
  for (;;) {
    bool quiet = true;
    Wave wave;
    std::int8_t sample = 0;
    for (int half = 0; half < 2; ++half) {
      const bool fallingHalf = (half == 0) == fallingFirst;
      std::uint32_t& count = half == 0 ? wave.firstHalf : wave.secondHalf;
      for (;;) {
        if (!ReadSample(layer, sample)) {
          return wave;
        }
        bool turned = false;
        if (fallingHalf) {
          if (sample <= kPeakGateFalling) quiet = false;
          turned = sample > previous;
        } else {
          if (sample >= kPeakGateRising) quiet = false;
          turned = sample < previous;
        }
        previous = sample;
        if (turned) break;
        ++count;
      }
    }
    if (!quiet) {
      return wave;
    }
  }
}

}  // namespace WavesInput_ns
