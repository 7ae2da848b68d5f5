// Pulse fetching: one single pulse, which the waves buffer needs to re-pair pulses when the
// phase shifts. Waves stage.
#pragma once

#include <cstdint>

#include "engine/common/Noncopyable.h"
#include "engine/input/Soundinterface.h"

namespace WavesInput_ns {

class PulseFetching : Common_ns::noncopyable, public Input_ns::PulseTypeMixIn {
 public:
  PulseFetching();
  /// The next pulse length in samples, 0 when there is none.
  std::int32_t Fetch() { return (this->*method_)(); }
  /// The pulses of the input source (a CSW file, an audio file cut into pulses).
  void SelectSourcePulses();
  /// Sample input, and option -l: always 0.
  void SelectNoPulses();

 private:
  std::int32_t FetchSourcePulse();
  std::int32_t FetchNoPulse();
  std::int32_t (PulseFetching::*method_)();
};
extern PulseFetching* gPulseFetching;

}  // namespace WavesInput_ns
