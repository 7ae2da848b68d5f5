// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/startup/Initialisationfinalisation.h"

namespace StartUpAndShutDown_ns {

ProgramInitialisation* gProgramInitialisation = nullptr;
ProgramFinalisation* gProgramFinalisation = nullptr;

}  // namespace StartUpAndShutDown_ns
