// The first bit after a block: a one bit starts the carrier tone that follows, a zero bit is
// the start bit of data that follows at once (on an Atom tape, the check byte after a data
// block). Sequences stage.
#include "engine/sequences/Wavesfollowingdataprocessor.h"

#include <cstdint>

#include "engine/sequences/Wavesequenceprocessing.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"

namespace WaveSequenceProcessing_ns {

namespace {

// Results of an examination: not examined yet, the bit was of the kind asked, or it was not.
constexpr std::uint8_t kNotExamined = 0;
constexpr std::uint8_t kFollowed = 1;
constexpr std::uint8_t kNotFollowed = 2;

// A bit needs at least two waves to be told apart (one long, or two short at 1200 baud).
constexpr std::int16_t kWavesOfShortestBitTest = 2;

class WavesFollowingDataProcessorImplementation : public WavesFollowingDataProcessor {
 public:
  void Examine() override;
  bool FollowedByCarrier() const override { return followedByCarrier_ == kFollowed; }
  bool FollowedByZero() const override { return followedByZero_ == kFollowed; }
  void Reset() override {
    followedByCarrier_ = kNotExamined;
    followedByZero_ = kNotExamined;
  }

 private:
  std::uint8_t followedByCarrier_ = kNotExamined;
  std::uint8_t followedByZero_ = kNotExamined;
};

void WavesFollowingDataProcessorImplementation::Examine() {
  if (WavesInput_ns::gWavesBuffer->Size() < kWavesOfShortestBitTest) {
    return;
  }
  auto* bits = WavesInput_ns::gBitIdentifying;
  bits->Reset();
  bits->Identify();
  if (bits->IsOne()) {
    followedByCarrier_ = kFollowed;
    followedByZero_ = kNotFollowed;
    // The carrier tone after the block begins with the two short waves of that bit.
    StartCarrierWithTwoWaves();
  } else {
    followedByCarrier_ = kNotFollowed;
    followedByZero_ = bits->IsZero() ? kFollowed : kNotFollowed;
  }
}

}  // namespace

WavesFollowingDataProcessor* gWavesFollowingDataProcessor = nullptr;
std::unique_ptr<WavesFollowingDataProcessor> CreateWavesFollowingDataProcessor() {
  return std::make_unique<WavesFollowingDataProcessorImplementation>();
}

}  // namespace WaveSequenceProcessing_ns
