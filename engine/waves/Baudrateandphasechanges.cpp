// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/waves/Baudrateandphasechanges.h"

namespace WavesInput_ns {

BaudRateChanges* gBaudRateChanges = nullptr;
std::unique_ptr<BaudRateChanges> CreateBaudRateChanges() {
  return nullptr;
}
PhaseChanges* gPhaseChanges = nullptr;
std::unique_ptr<PhaseChanges> CreatePhaseChanges() {
  return nullptr;
}

}  // namespace WavesInput_ns
