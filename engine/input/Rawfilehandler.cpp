// The RAW reader. Only the class shape exists so far: the engine links, and any attempt to read
// a RAW file stops with a logic error until the reader is written.
#include "engine/input/Rawfilehandler.h"

#include <stdexcept>

namespace unspecified_ns {

namespace {
constexpr const char* kAlreadyOpen = "A RAW input file is already open";
constexpr const char* kNotBuilt = "not built yet";
}  // namespace

RAWSound::RAWSound() = default;
RAWSound::~RAWSound() = default;

const char* RAWSound::AlreadyOpenMessage() const {
  return kAlreadyOpen;
}

void RAWSound::OpenStream(std::unique_ptr<std::istream> /*stream*/, const std::string& /*name*/) {
  throw std::logic_error(kNotBuilt);
}

std::pair<std::int8_t, bool> RAWSound::ReadSample() {
  throw std::logic_error(kNotBuilt);
}

std::int8_t RAWSound::PeekSample() {
  throw std::logic_error(kNotBuilt);
}

void RAWSound::CloneSample(std::int8_t /*sample*/) {
  throw std::logic_error(kNotBuilt);
}

}  // namespace unspecified_ns
