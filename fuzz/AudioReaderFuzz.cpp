// Fuzz target for the audio file reader (libsndfile beneath it): any bytes are opened as an
// audio file, once as the standard edition reads it (cut into pulses) and once as the Pellino
// edition does (scaled into 8-bit samples). Each is read to the end twice, the second time after
// a rewind, and must give the same pulses or samples both times. Float files full of NaN,
// infinities and huge values come from the seeds. Only the reader's own failures (runtime errors)
// may escape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/input/Audiopulsesound.h"
#include "engine/input/Audiosamplesound.h"

namespace {

using Input_ns::AudioPulseSound;
using Input_ns::AudioSampleSound;

// Enough for any recording a small input can declare; a reader that goes on past it loops.
constexpr std::size_t kMostReadings = 1 << 22;

std::unique_ptr<std::istream> Stream(const std::uint8_t* data, std::size_t size) {
  return std::make_unique<std::istringstream>(
      std::string(reinterpret_cast<const char*>(data), size));
}

std::vector<std::uint32_t> Pulses(AudioPulseSound& sound) {
  std::vector<std::uint32_t> pulses;
  while (const std::uint32_t pulse = Input_ns::ReadCheckedPulse(sound)) {
    pulses.push_back(pulse);
    if (pulses.size() > kMostReadings) std::abort();
  }
  return pulses;
}

std::vector<std::int8_t> Samples(AudioSampleSound& sound) {
  std::vector<std::int8_t> samples;
  for (;;) {
    const auto [sample, atEnd] = sound.ReadSample();
    if (atEnd) break;
    samples.push_back(sample);
    if (samples.size() > kMostReadings) std::abort();
  }
  if (!sound.EndOfInput()) std::abort();
  return samples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    AudioPulseSound sound;
    try {
      sound.OpenStream(Stream(data, size), "fuzz.wav");
      const std::vector<std::uint32_t> first = Pulses(sound);
      sound.Restart();
      sound.GoToDataStart();
      if (Pulses(sound) != first) std::abort();
    } catch (const std::runtime_error&) {
    }
    sound.Close();
  }
  {
    AudioSampleSound sound;
    try {
      sound.OpenStream(Stream(data, size), "fuzz.wav");
      const std::vector<std::int8_t> first = Samples(sound);
      sound.Restart();
      sound.GoToDataStart();
      if (Samples(sound) != first) std::abort();
    } catch (const std::runtime_error&) {
    }
    sound.Close();
  }
  return 0;
}
