// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/waves/Wavesinput.h"

namespace WavesInput_ns {

InputSource* gInputSource = nullptr;
std::unique_ptr<InputSource> CreateInputSource() {
  return nullptr;
}
WaveMean* gWaveMean = nullptr;
std::unique_ptr<WaveMean> CreateWaveMean() {
  return nullptr;
}
PulseIdentifying* gPulseIdentifying = nullptr;
std::unique_ptr<PulseIdentifying> CreatePulseIdentifying() {
  return nullptr;
}
WaveIdentifying* gWaveIdentifying = nullptr;
BitIdentifying* gBitIdentifying = nullptr;
std::unique_ptr<BitIdentifying> CreateBitIdentifying() {
  return nullptr;
}
Polarity* gPolarity = nullptr;
std::unique_ptr<Polarity> CreatePolarity() {
  return nullptr;
}

}  // namespace WavesInput_ns
