// Keeping the pulses (option -k of the standard edition): the pulses that the decoder read from
// an audio file, written as a CSW file (version 2, Z-RLE), the archive format of the tape
// community. Converting that file again gives the same UEF file. Output stage.
#pragma once

#include <string>

#include "engine/input/Soundinterface.h"

namespace OutputFiles_ns {

/// Reads every pulse of the source from its start (it is left at its end) and writes them to
/// `name` as a CSW 2 file with Z-RLE compression: first into a new file beside it, which then
/// takes the name's place, so that nothing half-written is ever left under it. Throws "Could
/// not open " + name, "Error writing " + name and the reader's messages.
void WriteKeptPulses(const std::string& name, Input_ns::PulsesInputLayer& source);

}  // namespace OutputFiles_ns
