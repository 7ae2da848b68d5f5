// Pulse fetching: one single pulse of a pulse source (a CSW file, an audio file cut into
// pulses), which the waves buffer needs when a phase shift re-pairs the pulses into waves.
// Sample recordings have no pulses to give.
// Waves stage.
#include "engine/waves/Pulsefetching.h"

#include "engine/common/Globals.h"
#include "engine/waves/Wavesinput.h"

namespace WavesInput_ns {

PulseFetching* gPulseFetching = nullptr;

PulseFetching::PulseFetching()
    : method_(Globals_ns::IsPellino() ? &PulseFetching::FetchNoPulse
                                      : &PulseFetching::FetchSourcePulse) {}

void PulseFetching::SelectSourcePulses() {
  method_ = &PulseFetching::FetchSourcePulse;
}

void PulseFetching::SelectNoPulses() {
  method_ = &PulseFetching::FetchNoPulse;
}

std::int32_t PulseFetching::FetchSourcePulse() {
  // The pulse reader refuses pulses above 1,000,000,000 samples, so the length fits.
  return static_cast<std::int32_t>(Input_ns::ReadCheckedPulse(gInputSource->Pulses()));
}

std::int32_t PulseFetching::FetchNoPulse() {
  return 0;
}

}  // namespace WavesInput_ns
