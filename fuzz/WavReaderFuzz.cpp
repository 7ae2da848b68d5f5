// Fuzz target for the WAV reader: any bytes are opened as a WAV file and, when the header
// passes, every sample is read twice (once more after a rewind). The samples are then written
// back through the header copy of the DC-offset fixing; when the file held every sample its data
// chunk declares, that copy must open again and deliver the same recording. Only the reader's
// own failures (runtime errors) may escape; anything else is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/input/Wavefilehandler.h"

namespace {

using Input_ns::WAVSound;

void Open(WAVSound& sound, std::string bytes) {
  sound.OpenStream(std::make_unique<std::istringstream>(std::move(bytes)), "fuzz.wav");
}

// Reads to the end; the end must then stay the end, and no more samples than declared arrive.
std::vector<std::int8_t> ReadAll(WAVSound& sound) {
  std::vector<std::int8_t> samples;
  for (;;) {
    const auto [sample, atEnd] = sound.ReadSample();
    if (atEnd) {
      break;
    }
    samples.push_back(sample);
  }
  if (!sound.EndOfInput() || !sound.ReadSample().second || sound.PeekSample() != 0 ||
      samples.size() > sound.NumberOfSamples()) {
    std::abort();
  }
  return samples;
}

std::string CloneOf(WAVSound& sound, const std::vector<std::int8_t>& samples) {
  std::stringbuf written;
  sound.OpenCloneStream(std::make_unique<std::ostream>(&written));
  sound.CloneHeader();
  for (const std::int8_t sample : samples) {
    sound.CloneSample(sample);
  }
  sound.CloneTrailer();
  sound.CloseClone();
  return written.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WAVSound sound;
  try {
    Open(sound, std::string(reinterpret_cast<const char*>(data), size));
    const std::vector<std::int8_t> samples = ReadAll(sound);
    sound.Restart();
    sound.GoToDataStart();
    if (ReadAll(sound) != samples) {
      std::abort();
    }
    const std::string clone = CloneOf(sound, samples);
    if (samples.size() == sound.NumberOfSamples()) {
      WAVSound copy;
      Open(copy, clone);  // a copy that cannot be opened would replace a good recording
      if (copy.SamplingRate() != sound.SamplingRate() || ReadAll(copy) != samples) {
        std::abort();
      }
    }
  } catch (const std::runtime_error&) {
  }
  sound.Close();
  return 0;
}
