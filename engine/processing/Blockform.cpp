// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/processing/Blockform.h"

namespace InputSourceProcessing_ns {

BlockForm* gBlockForm = nullptr;
std::unique_ptr<BlockForm> CreateBlockForm() {
  return nullptr;
}

}  // namespace InputSourceProcessing_ns
