// Wave sequences: the type of the front wave, the walk through a gap, the odd waves whose
// halves do not pair up, the step operations that account for the front wave, and the sample
// position of the front wave for troubleshooting. Sequences stage.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/common/Noncopyable.h"
#include "engine/waves/Wavesinput.h"

namespace WaveSequenceProcessing_ns {

using WavesInput_ns::PulseType;

/// Seven short waves in a row are taken as the start of a carrier tone.
inline constexpr std::int32_t kCarrierStartWaves = 7;
/// A run of security waves as long as a carrier tone's start is worth writing on its own before
/// the gap that ends it; a shorter one goes into the gap.
inline constexpr std::int32_t kSecurityRunWorthWriting = kCarrierStartWaves;

class WaveSequences : Common_ns::noncopyable {
 public:
  virtual ~WaveSequences() = default;
  virtual void SetType(PulseType type) = 0;
  /// The type of the front wave as last identified (0 before any identification).
  virtual PulseType Type() const = 0;
  /// Walks a gap up to the first recognisable wave; with takeLongWave false a long wave stays
  /// at the front as the start bit of a byte.
  virtual void SkipGap(bool takeLongWave) = 0;
  virtual void HandleOddHalves() = 0;
};
extern WaveSequences* gWaveSequences;
std::unique_ptr<WaveSequences> CreateWaveSequences();

// Step operations on the front wave of the waves buffer. Only StartCarrierWithTwoWaves
// removes waves; the callers advance the buffer.
void CountCarrierWave();
void StartCarrierWithTwoWaves();
void TakeShortWave();
void TakeLongWave();
void TakeShortSecondHalf();
void TakeLongSecondHalf();

/// Where the front wave starts: the pulse number and the time in seconds (standard edition).
class SamplesInputPosition : Common_ns::noncopyable {
 public:
  virtual ~SamplesInputPosition() = default;
  virtual std::int64_t PulseNumber() const = 0;
  virtual double Time() const = 0;
  virtual void Update() = 0;
  virtual void Reset() = 0;
};
extern SamplesInputPosition* gSamplesInputPosition;
std::unique_ptr<SamplesInputPosition> CreateSamplesInputPosition();

}  // namespace WaveSequenceProcessing_ns
