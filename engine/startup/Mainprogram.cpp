// Placeholder until the main program is built: the owner can be linked meanwhile.
#include "engine/startup/Mainprogram.h"

namespace StartUpAndShutDown_ns {
MainProgram* gMainProgram = nullptr;
std::unique_ptr<MainProgram> CreateMainProgram() {
  return nullptr;
}
}  // namespace StartUpAndShutDown_ns
