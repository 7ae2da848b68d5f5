// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/sequences/Datablockfetching.h"

namespace WaveSequenceProcessing_ns {

DataBlockFetching* gDataBlockFetching = nullptr;
std::unique_ptr<DataBlockFetching> CreateDataBlockFetching() {
  return nullptr;
}

}  // namespace WaveSequenceProcessing_ns
