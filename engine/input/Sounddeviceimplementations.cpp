// Sound-card input. Only the class shape exists so far: the engine links, and any attempt to
// record stops with a logic error until the device input is written.
#include "engine/input/Sounddeviceimplementations.h"

#include <stdexcept>

namespace unspecified_ns {

namespace {
constexpr const char* kAlreadyOpen = "Already opened sound card input";
constexpr const char* kNotBuilt = "not built yet";
}  // namespace

CardSound::CardSound() = default;
CardSound::~CardSound() = default;

const char* CardSound::AlreadyOpenMessage() const {
  return kAlreadyOpen;
}

void CardSound::Open(const std::string& /*name*/) {
  throw std::logic_error(kNotBuilt);
}

void CardSound::OpenStream(std::unique_ptr<std::istream> /*stream*/, const std::string& /*name*/) {
  throw std::logic_error(kNotBuilt);
}

// Nothing is recording yet, so closing only resets the state.
void CardSound::Close() {
  Reset();
  Restart();
}

void CardSound::GoToDataStart() {
  throw std::logic_error(kNotBuilt);
}

std::pair<std::int8_t, bool> CardSound::ReadSample() {
  throw std::logic_error(kNotBuilt);
}

std::int8_t CardSound::PeekSample() {
  throw std::logic_error(kNotBuilt);
}

}  // namespace unspecified_ns
