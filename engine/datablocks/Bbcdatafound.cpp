// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/datablocks/Bbcdatafound.h"

namespace DataBlockProcessing_ns {

BBCDataFound* gBBCDataFound = nullptr;
std::unique_ptr<BBCDataFound> CreateBBCDataFound() {
  return nullptr;
}

}  // namespace DataBlockProcessing_ns
