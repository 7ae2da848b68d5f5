// Test support: the input source that feeds pulses or samples from memory.
#include "tests/support/FakePulseSource.h"

#include <stdexcept>

namespace TestSupport {

namespace {
// Feeds the decoder from vectors held in memory, through a pulse layer and a sample layer that
// each keep a read position. Load fills a layer and rewinds it, and reading past the last element
// sets the layer's end of input. The source on top holds both layers and a flag for the current
// one, which decides who answers for sound, end of input and first-pulse level.
constexpr char kNoFiles[] = "The fake input reads no files";
}  // namespace

void FakePulseLayer::Load(std::vector<std::uint32_t> pulses, std::uint32_t samplesPerSecond,
                          InitialLevel level) {
  pulses_ = std::move(pulses);
  // Only the position goes back to 0; reads_ carries on, so Reads() counts across successive
  // loads.
  next_ = 0;
  Reset();
  Restart();
  SetSamplingRate(samplesPerSecond);
  // The length in samples is the sum of the pulse lengths: {10, 20, 30} gives 60 samples but 3
  // pulses. The sum is 64 bits wide because 32-bit pulses can add up beyond 32 bits.
  std::uint64_t samples = 0;
  for (const std::uint32_t pulse : pulses_) {
    samples += pulse;
  }
  SetNumberOfSamples(samples);
  SetNumberOfPulses(static_cast<std::uint32_t>(pulses_.size()));
  initialLevel_ = level;
}

std::uint32_t FakePulseLayer::ReadPulse() {
  ++reads_;
  // The end is noticed by the read after the last pulse, not by the last pulse itself: with two
  // pulses the third call returns 0 and sets the end. That call is counted in reads_ too.
  if (next_ == pulses_.size()) {
    SetEndOfInput();
    return 0;
  }
  return pulses_[next_++];
}

void FakePulseLayer::OpenStream(std::unique_ptr<std::istream>, const std::string&) {
  throw std::logic_error(kNoFiles);
}

void FakeSampleLayer::Load(std::vector<std::int8_t> samples, std::uint32_t samplesPerSecond) {
  samples_ = std::move(samples);
  next_ = 0;
  Reset();
  Restart();
  SetSamplingRate(samplesPerSecond);
  SetNumberOfSamples(samples_.size());
}

std::pair<std::int8_t, bool> FakeSampleLayer::ReadSample() {
  if (next_ == samples_.size()) {
    SetEndOfInput();
    return {0, true};
  }
  return {samples_[next_++], false};
}

// Neither advances nor sets the end of input. A 0 may be a real sample or the end; only the flag
// returned by ReadSample tells them apart.
std::int8_t FakeSampleLayer::PeekSample() {
  return next_ == samples_.size() ? std::int8_t{0} : samples_[next_];
}

void FakeSampleLayer::OpenStream(std::unique_ptr<std::istream>, const std::string&) {
  throw std::logic_error(kNoFiles);
}

void FakeInputSource::UsePulses(std::vector<std::uint32_t> pulses, std::uint32_t samplesPerSecond,
                                Input_ns::PulsesInputLayer::InitialLevel level) {
  pulses_.Load(std::move(pulses), samplesPerSecond, level);
  usePulses_ = true;
}

void FakeInputSource::UseSamples(std::vector<std::int8_t> samples, std::uint32_t samplesPerSecond) {
  samples_.Load(std::move(samples), samplesPerSecond);
  usePulses_ = false;
}

Input_ns::SoundInterface& FakeInputSource::Sound() {
  if (usePulses_) return pulses_;
  return samples_;
}

bool FakeInputSource::AtEnd() const {
  return usePulses_ ? pulses_.EndOfInput() : samples_.EndOfInput();
}

// With samples current, this and FirstPulseLow are both false, so the level counts as unknown
// rather than low.
bool FakeInputSource::FirstPulseHigh() const {
  return usePulses_ && pulses_.Level() == Input_ns::PulsesInputLayer::InitialLevel::High;
}

bool FakeInputSource::FirstPulseLow() const {
  return usePulses_ && pulses_.Level() == Input_ns::PulsesInputLayer::InitialLevel::Low;
}

}  // namespace TestSupport
