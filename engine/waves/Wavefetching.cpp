// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/waves/Wavefetching.h"

namespace WavesInput_ns {

WaveFetching* gWaveFetching = nullptr;
WaveFetching::WaveFetching() : method_(nullptr) {}

}  // namespace WavesInput_ns
