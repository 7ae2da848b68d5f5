// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/sequences/Wavesequenceprocessing.h"

namespace WaveSequenceProcessing_ns {

WaveSequences* gWaveSequences = nullptr;
std::unique_ptr<WaveSequences> CreateWaveSequences() {
  return nullptr;
}
SamplesInputPosition* gSamplesInputPosition = nullptr;
std::unique_ptr<SamplesInputPosition> CreateSamplesInputPosition() {
  return nullptr;
}

}  // namespace WaveSequenceProcessing_ns
