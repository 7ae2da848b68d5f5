// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/waves/Wavesbuffer.h"

namespace WavesInput_ns {

WavesBuffer* gWavesBuffer = nullptr;
std::unique_ptr<WavesBuffer> CreateWavesBuffer() {
  return nullptr;
}

}  // namespace WavesInput_ns
