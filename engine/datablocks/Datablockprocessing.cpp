// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/datablocks/Datablockprocessing.h"

namespace DataBlockProcessing_ns {

DataFormats* gDataFormats = nullptr;
std::unique_ptr<DataFormats> CreateDataFormats() {
  return nullptr;
}

}  // namespace DataBlockProcessing_ns
