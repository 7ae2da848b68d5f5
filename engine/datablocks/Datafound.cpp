// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/datablocks/Datafound.h"

namespace DataBlockProcessing_ns {

DataFoundShared* gDataFoundShared = nullptr;
std::unique_ptr<DataFoundShared> CreateDataFoundShared() {
  return nullptr;
}

}  // namespace DataBlockProcessing_ns
