// Wave fetching: the next wave from the input, as a pair of pulses (CSW) or measured from
// samples by sign or by peak (Pellino edition). The method is chosen once at start-up.
// Waves stage.
#pragma once

#include <cstdint>

#include "engine/common/Noncopyable.h"
#include "engine/waves/Wavesinput.h"

namespace WavesInput_ns {

class WaveFetching : unspecified1_ns::noncopyable, public unspecified_ns::PulseTypeMixIn {
 public:
  WaveFetching();
  /// The next wave; halves of 0 at the end of the input.
  Wave Fetch() { return (this->*method_)(); }
  void SelectPulsePairs();
  /// Option -l (Pellino edition).
  void SelectByPeak();
  bool IsByPeak() const;

 private:
  Wave FetchPulsePair();
  Wave FetchBySign();
  Wave FetchByPeak();
  Wave (WaveFetching::*method_)();
};
extern WaveFetching* gWaveFetching;

}  // namespace WavesInput_ns
