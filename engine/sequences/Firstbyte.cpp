// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/sequences/Firstbyte.h"

namespace WaveSequenceProcessing_ns {

FirstByte* gFirstByte = nullptr;

}  // namespace WaveSequenceProcessing_ns
