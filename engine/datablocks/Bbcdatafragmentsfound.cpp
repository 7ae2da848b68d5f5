// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/datablocks/Bbcdatafound.h"

namespace DataBlockProcessing_ns {

BBCDataFragmentsFound* gBBCDataFragmentsFound = nullptr;
std::unique_ptr<BBCDataFragmentsFound> CreateBBCDataFragmentsFound() {
  return nullptr;
}

}  // namespace DataBlockProcessing_ns
