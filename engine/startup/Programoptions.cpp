// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/startup/Programoptions.h"

namespace StartUpAndShutDown_ns {

ProgramOptions* gProgramOptions = nullptr;
std::unique_ptr<ProgramOptions> CreateProgramOptions() {
  return nullptr;
}

}  // namespace StartUpAndShutDown_ns
