// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/sequences/Byteevaluation.h"

namespace WaveSequenceProcessing_ns {

ByteEvaluation* gByteEvaluation = nullptr;

}  // namespace WaveSequenceProcessing_ns
