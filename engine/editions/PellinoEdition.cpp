// The Pellino edition's engine library: CSW, WAV and RAW files and the sound card.
#include "engine/editions/EngineLibrary.h"

KASPREL_ENGINE_LIBRARY(Globals_ns::Edition::Pellino)
