// Fuzz target for the RAW reader: the first byte chooses the coding (bit 0 set: unsigned, as
// with option -t), the rest is the file. Every byte must come out as one sample, again after a
// rewind, and the samples written back must reproduce the file byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/input/Rawfilehandler.h"

namespace {

using Input_ns::RAWSound;

std::vector<std::int8_t> ReadAll(RAWSound& sound) {
  std::vector<std::int8_t> samples;
  for (;;) {
    const auto [sample, atEnd] = sound.ReadSample();
    if (atEnd) {
      break;
    }
    samples.push_back(sample);
  }
  if (!sound.EndOfInput() || !sound.ReadSample().second || sound.PeekSample() != 0) {
    std::abort();
  }
  return samples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  RAWSound sound;
  sound.SetSigned((data[0] & 1) == 0);
  try {
    sound.OpenStream(std::make_unique<std::istringstream>(file), "fuzz.raw");
    const std::vector<std::int8_t> samples = ReadAll(sound);
    sound.Restart();
    sound.GoToDataStart();
    if (samples.size() != file.size() || sound.NumberOfSamples() != file.size() ||
        ReadAll(sound) != samples) {
      std::abort();
    }
    std::stringbuf written;
    sound.OpenCloneStream(std::make_unique<std::ostream>(&written));
    sound.CloneHeader();
    for (const std::int8_t sample : samples) {
      sound.CloneSample(sample);
    }
    sound.CloseClone();
    if (written.str() != file) {
      std::abort();
    }
  } catch (const std::runtime_error&) {
  }
  sound.Close();
  return 0;
}
