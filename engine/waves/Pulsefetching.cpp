// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/waves/Pulsefetching.h"

namespace WavesInput_ns {

PulseFetching* gPulseFetching = nullptr;
PulseFetching::PulseFetching() : method_(nullptr) {}

}  // namespace WavesInput_ns
