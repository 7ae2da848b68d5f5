// Placeholder until this unit is built: the component owner can be linked meanwhile, and the
// option -l can already select the method (the fetch itself delivers nothing yet).
#include "engine/waves/Wavefetching.h"

namespace WavesInput_ns {

WaveFetching* gWaveFetching = nullptr;
WaveFetching::WaveFetching() : method_(nullptr) {}
void WaveFetching::SelectByPeak() {
  method_ = &WaveFetching::FetchByPeak;
}
bool WaveFetching::IsByPeak() const {
  return method_ == &WaveFetching::FetchByPeak;
}
Wave WaveFetching::FetchByPeak() {
  return {};
}

}  // namespace WavesInput_ns
