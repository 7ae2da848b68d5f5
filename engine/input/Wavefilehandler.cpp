// The WAV reader. Only the class shape exists so far: the engine links, and any attempt to read
// a WAV file stops with a logic error until the reader is written.
#include "engine/input/Wavefilehandler.h"

#include <stdexcept>

namespace unspecified_ns {

namespace {
constexpr const char* kAlreadyOpen = "A WAV input file is already open";
constexpr const char* kNotBuilt = "not built yet";
}  // namespace

WAVSound::WAVSound() = default;
WAVSound::~WAVSound() = default;

const char* WAVSound::AlreadyOpenMessage() const {
  return kAlreadyOpen;
}

void WAVSound::OpenStream(std::unique_ptr<std::istream> /*stream*/, const std::string& /*name*/) {
  throw std::logic_error(kNotBuilt);
}

std::pair<std::int8_t, bool> WAVSound::ReadSample() {
  throw std::logic_error(kNotBuilt);
}

std::int8_t WAVSound::PeekSample() {
  throw std::logic_error(kNotBuilt);
}

void WAVSound::CloneHeader() {
  throw std::logic_error(kNotBuilt);
}

}  // namespace unspecified_ns
