// The standard edition's engine library: CSW input and the options for difficult tapes.
#include "engine/editions/EngineLibrary.h"

KASPREL_ENGINE_LIBRARY(Globals_ns::Edition::Standard)
