// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/startup/Pointerstoimportedfunctionsfordll.h"

namespace StartUpAndShutDown_ns {

ImportsHandlerForDLL* gImportsHandlerForDLL = nullptr;
std::unique_ptr<ImportsHandlerForDLL> CreateImportsHandlerForDLL() {
  return nullptr;
}

}  // namespace StartUpAndShutDown_ns
