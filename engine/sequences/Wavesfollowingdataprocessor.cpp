// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/sequences/Wavesfollowingdataprocessor.h"

namespace WaveSequenceProcessing_ns {

WavesFollowingDataProcessor* gWavesFollowingDataProcessor = nullptr;
std::unique_ptr<WavesFollowingDataProcessor> CreateWavesFollowingDataProcessor() {
  return nullptr;
}

}  // namespace WaveSequenceProcessing_ns
