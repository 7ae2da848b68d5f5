// Wave sequences: the type of the front wave, the walk through a gap, the odd waves whose
// halves do not pair up, the step operations that account for the front wave, and the sample
// position of the front wave. Sequences stage.
#include "engine/sequences/Wavesequenceprocessing.h"

#include <cstdint>

#include "engine/found/Foundsequences.h"
#include "engine/waves/Wavefetching.h"
#include "engine/waves/Wavesbuffer.h"

namespace WaveSequenceProcessing_ns {

namespace {

using FoundSequences_ns::CurrentDuration;
using FoundSequences_ns::DataDuration;
using WavesInput_ns::gWavesBuffer;

// Data durations count quarters of a base-frequency cycle: a short wave (2400 Hz) is half a
// base cycle, a long wave (1200 Hz) a whole one, a half wave half of either.
constexpr std::int32_t kShortWaveQuarterCycles = 2;
constexpr std::int32_t kLongWaveQuarterCycles = 4;
constexpr std::int32_t kShortHalfQuarterCycles = 1;
constexpr std::int32_t kLongHalfQuarterCycles = 2;

/// A stretch of data of the given nominal length and measured samples.
DataDuration Duration(std::int32_t quarterCycles, std::uint64_t samples) {
  return DataDuration{quarterCycles, static_cast<std::int32_t>(samples)};
}

/// What a wave spans on the recording beyond its halves (for where a carrier tone ends).
std::uint64_t SamplesBeyondHalves() {
  return WavesInput_ns::gWaveFetching == nullptr
             ? 0
             : WavesInput_ns::gWaveFetching->SamplesBeyondHalves();
}

/// The type a freshly built component reports before any wave was identified.
constexpr auto kNotIdentified = static_cast<PulseType>(0);

class WaveSequencesImplementation : public WaveSequences {
 public:
  void SetType(PulseType type) override { type_ = type; }
  PulseType Type() const override { return type_; }
  void SkipGap(bool takeLongWave) override;
  void HandleOddHalves() override;

 private:
  PulseType type_ = kNotIdentified;
};

void WaveSequencesImplementation::SkipGap(bool takeLongWave) {
  for (;;) {
    FoundSequences_ns::gGap->AddToGap(gWavesBuffer->Front().Length());
    if (WavesInput_ns::gPulseIdentifying->FirstHalfType() == PulseType::Unrecognised) {
      HandleOddHalves();
    } else {
      WavesInput_ns::gWaveIdentifying->Identify();
      switch (type_) {
        case PulseType::Short:
          // A carrier tone may be starting.
          TakeShortWave();
          gWavesBuffer->Advance();
          return;
        case PulseType::Long:
          FoundSequences_ns::gCarrierToneData->ClearCarrierLength();
          if (takeLongWave) {
            TakeLongWave();
            gWavesBuffer->Advance();
          }
          // Otherwise the long wave stays at the front: the caller reads it as a start bit.
          return;
        case PulseType::Unrecognised:
          HandleOddHalves();
          break;
        default:
          break;
      }
    }
    gWavesBuffer->AdvanceBetweenSequences(FoundSequences_ns::IsEmpty(CurrentDuration()));
    if (WavesInput_ns::gInputSource->AtEnd()) {
      return;
    }
  }
}

void WaveSequencesImplementation::HandleOddHalves() {
  // An odd wave inside a gap discards any security run begun so far; its second half may
  // begin a new one, as a single pulse.
  FoundSequences_ns::Clear(CurrentDuration());
  FoundSequences_ns::gSecurityWavesData->ClearSecurityWaves();
  switch (WavesInput_ns::gPulseIdentifying->SecondHalfType()) {
    case PulseType::Short:
      TakeShortSecondHalf();
      break;
    case PulseType::Long:
      TakeLongSecondHalf();
      break;
    default:
      break;
  }
}

class SamplesInputPositionImplementation : public SamplesInputPosition {
 public:
  std::int64_t PulseNumber() const override { return pulseNumber_; }
  double Time() const override { return timeSeconds_; }
  void Update() override;
  void Reset() override {
    pulseNumber_ = 0;
    timeSeconds_ = 0.0;
  }

 private:
  std::int64_t pulseNumber_ = 0;
  double timeSeconds_ = 0.0;
};

void SamplesInputPositionImplementation::Update() {
  // The buffer runs ahead of the front wave: every wave it holds took two pulses from the
  // input, except a last wave whose second pulse never came.
  auto& layer = WavesInput_ns::gInputSource->Pulses();
  std::int64_t pulses = static_cast<std::int64_t>(layer.PulsesRead()) -
                        2 * static_cast<std::int64_t>(gWavesBuffer->Size());
  if (!gWavesBuffer->Empty() && gWavesBuffer->Back().secondHalf == 0) {
    --pulses;
  }
  pulseNumber_ = pulses;
  const long double samplesBeforeFront = static_cast<long double>(layer.SamplePosition()) -
                                         static_cast<long double>(gWavesBuffer->TotalLength());
  timeSeconds_ =
      static_cast<double>(samplesBeforeFront / static_cast<long double>(layer.SamplingRate()));
}

}  // namespace

void CountCarrierWave() {
  const std::uint64_t samples = gWavesBuffer->Front().Length();
  FoundSequences_ns::gCarrierToneData->AddCarrierWave(samples + SamplesBeyondHalves());
  FoundSequences_ns::Add(CurrentDuration(), Duration(kShortWaveQuarterCycles, samples));
}

void StartCarrierWithTwoWaves() {
  const std::uint64_t samples = gWavesBuffer->Front().Length() + gWavesBuffer->Second().Length();
  FoundSequences_ns::gCarrierToneData->StartCarrier(2, samples + 2 * SamplesBeyondHalves());
  FoundSequences_ns::Add(CurrentDuration(), Duration(2 * kShortWaveQuarterCycles, samples));
  gWavesBuffer->Consume(2);
}

void TakeShortWave() {
  CountCarrierWave();
  FoundSequences_ns::gSecurityWavesData->AddShortWave();
}

void TakeLongWave() {
  FoundSequences_ns::Add(CurrentDuration(),
                         Duration(kLongWaveQuarterCycles, gWavesBuffer->Front().Length()));
  FoundSequences_ns::gSecurityWavesData->AddLongWave();
}

void TakeShortSecondHalf() {
  auto* security = FoundSequences_ns::gSecurityWavesData;
  security->AddShortWave();
  FoundSequences_ns::Add(CurrentDuration(),
                         Duration(kShortHalfQuarterCycles, gWavesBuffer->Front().secondHalf));
  security->SetStartsWithPulse();
}

void TakeLongSecondHalf() {
  auto* security = FoundSequences_ns::gSecurityWavesData;
  security->AddLongWave();
  FoundSequences_ns::Add(CurrentDuration(),
                         Duration(kLongHalfQuarterCycles, gWavesBuffer->Front().secondHalf));
  security->SetStartsWithPulse();
}

WaveSequences* gWaveSequences = nullptr;
std::unique_ptr<WaveSequences> CreateWaveSequences() {
  return std::make_unique<WaveSequencesImplementation>();
}
SamplesInputPosition* gSamplesInputPosition = nullptr;
std::unique_ptr<SamplesInputPosition> CreateSamplesInputPosition() {
  return std::make_unique<SamplesInputPositionImplementation>();
}

}  // namespace WaveSequenceProcessing_ns
