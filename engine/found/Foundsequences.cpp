// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/found/Foundsequences.h"

namespace FoundSequences_ns {

CarrierToneData* gCarrierToneData = nullptr;
std::unique_ptr<CarrierToneData> CreateCarrierToneData() {
  return nullptr;
}
Gap* gGap = nullptr;
std::unique_ptr<Gap> CreateGap() {
  return nullptr;
}
SecurityWavesData* gSecurityWavesData = nullptr;
std::unique_ptr<SecurityWavesData> CreateSecurityWavesData() {
  return nullptr;
}
CurrentByte* gCurrentByte = nullptr;
std::unique_ptr<CurrentByte> CreateCurrentByte() {
  return nullptr;
}
DataDuration currentDuration;
DataDuration blockStartDuration;

}  // namespace FoundSequences_ns
