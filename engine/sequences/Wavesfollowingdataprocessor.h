// The first bit after a block: a one bit starts the carrier tone that follows, a zero bit is
// the start bit of data that follows at once. Sequences stage.
#pragma once

#include <memory>

#include "engine/common/Noncopyable.h"

namespace WaveSequenceProcessing_ns {

class WavesFollowingDataProcessor : Common_ns::noncopyable {
 public:
  virtual ~WavesFollowingDataProcessor() = default;
  virtual void Examine() = 0;
  /// A one bit followed the block (taken as the start of a carrier tone).
  virtual bool FollowedByCarrier() const = 0;
  /// A zero bit (a start bit) followed the block: data follows at once.
  virtual bool FollowedByZero() const = 0;
  virtual void Reset() = 0;
};
extern WavesFollowingDataProcessor* gWavesFollowingDataProcessor;
std::unique_ptr<WavesFollowingDataProcessor> CreateWavesFollowingDataProcessor();

}  // namespace WaveSequenceProcessing_ns
