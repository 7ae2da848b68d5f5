// Placeholder until this unit is built: the component owner can be linked meanwhile, and the
// option -l can already select the method.
#include "engine/waves/Pulsefetching.h"

namespace WavesInput_ns {

PulseFetching* gPulseFetching = nullptr;
PulseFetching::PulseFetching() : method_(nullptr) {}
void PulseFetching::SelectNoPulses() {
  method_ = &PulseFetching::FetchNoPulse;
}
std::int32_t PulseFetching::FetchNoPulse() {
  return 0;
}

}  // namespace WavesInput_ns
