// Fuzz target for the CSW reader: any bytes are opened as a CSW file and, when the header
// passes, every pulse is read twice (once more after a rewind, as a real run does). Only the
// reader's own failures (runtime errors, and the length errors of the pulse limits) may
// escape the reader; anything else, or a second reading that disagrees with the scan, is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/input/Cswfilehandler.h"

namespace {

using Input_ns::CSWSound;
using Input_ns::ReadCheckedPulse;

// Reads up to the first 0; once the end of the input is met it must stay the end. (A long
// pulse of length 0 also reads as 0 without ending the input, so the pulses read may fall
// short of the declared number.)
std::uint32_t ReadAll(CSWSound& sound) {
  while (ReadCheckedPulse(sound) != 0) {
  }
  if (sound.EndOfInput() && ReadCheckedPulse(sound) != 0) {
    std::abort();
  }
  return sound.PulsesRead();
}

// The samples read must add up to what the open-time scan counted. A Z-RLE file that declares
// no pulse delivers none, whatever its data holds: its scan can only have passed by stopping
// at a long pulse of length 0 before the end of the data.
void CheckTotals(const CSWSound& sound) {
  const bool declaredEmpty =
      sound.NumberOfPulses() == 0 && sound.CompressionType() == CSWSound::kCompressionZRLE;
  const std::uint32_t expectedSamples = declaredEmpty ? 0 : sound.NumberOfSamples();
  if (sound.SamplePosition() != expectedSamples) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CSWSound sound;
  try {
    sound.OpenStream(std::make_unique<std::istringstream>(
                         std::string(reinterpret_cast<const char*>(data), size)),
                     "fuzz.csw");
    const std::uint32_t pulses = ReadAll(sound);
    CheckTotals(sound);
    sound.Restart();
    sound.GoToDataStart();
    if (ReadAll(sound) != pulses) {
      std::abort();
    }
    CheckTotals(sound);
  } catch (const std::runtime_error&) {
  } catch (const std::length_error&) {
  }
  sound.Close();
  return 0;
}
