// Wave fetching: the next wave from the input, as a pair of pulses (CSW) or measured from
// samples by sign or by peak (Pellino edition). The method is chosen once at start-up.
// Waves stage.
#pragma once

#include <cstdint>

#include "engine/common/Noncopyable.h"
#include "engine/input/Soundinterface.h"
#include "engine/waves/Wavesinput.h"

namespace WavesInput_ns {

class WaveFetching : Common_ns::noncopyable, public Input_ns::PulseTypeMixIn {
 public:
  WaveFetching();
  /// The next wave; halves of 0 at the end of the input. A pair of pulses is read right here,
  /// inlined into the waves buffer: every wave of a CSW recording comes this way, twice.
  Wave Fetch() { return pulsePairs_ ? FetchPulsePair() : (this->*method_)(); }
  void SelectPulsePairs();
  /// Option -l (Pellino edition).
  void SelectByPeak();
  bool IsByPeak() const;
  /// Samples a wave takes from the input beyond the lengths of its halves: measured from
  /// samples, the sample that ends each half is counted in neither; pulse pairs lose none.
  std::uint32_t SamplesBeyondHalves() const { return pulsePairs_ ? 0 : 2; }

 private:
  Wave FetchPulsePair() {
    Input_ns::PulsesInputInterface& layer = gInputSource->Pulses();
    const std::uint32_t first = Input_ns::ReadCheckedPulse(layer);
    const std::uint32_t second = Input_ns::ReadCheckedPulse(layer);
    return Wave(first, second);
  }
  Wave FetchBySign();
  Wave FetchByPeak();
  Wave (WaveFetching::*method_)();
  /// The method is FetchPulsePair.
  bool pulsePairs_;
};
extern WaveFetching* gWaveFetching;

}  // namespace WavesInput_ns
