// The waves after a block's bytes or after a carrier tone: short and long waves there are
// security waves (and may grow into a new carrier tone); the first odd wave ends them, and the
// security run and the measured data run are then closed. Sequences stage.
#include "engine/sequences/Trailingwavesprocessor.h"

#include <cstdint>

#include "engine/found/Foundsequences.h"
#include "engine/output/Uef.h"
#include "engine/sequences/Wavesaftereofprocessor.h"
#include "engine/sequences/Wavesequenceprocessing.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"

namespace WaveSequenceProcessing_ns {

namespace {

using FoundSequences_ns::CurrentDuration;

// Quarter base cycles of a single half wave: half of a short (2400 Hz) or long (1200 Hz) wave.
constexpr std::int32_t kShortHalfQuarterCycles = 1;
constexpr std::int32_t kLongHalfQuarterCycles = 2;

}  // namespace

void TrailingWavesProcessor::ClassifyTrailingHalf() {
  const WavesInput_ns::Wave front = WavesInput_ns::gWavesBuffer->Front();
  auto* security = FoundSequences_ns::gSecurityWavesData;
  auto* gap = FoundSequences_ns::gGap;
  std::int32_t halfQuarterCycles = 0;
  switch (WavesInput_ns::gPulseIdentifying->FirstHalfType()) {
    case PulseType::Short:
      security->AddShortWave();
      halfQuarterCycles = kShortHalfQuarterCycles;
      break;
    case PulseType::Long:
      security->AddLongWave();
      halfQuarterCycles = kLongHalfQuarterCycles;
      break;
    default:
      // Neither half belongs to the security run: the whole wave starts the gap.
      gap->ClearGap();
      gap->AddToGap(front.Length());
      return;
  }
  // The run ends with this single pulse; the wave's second half begins the new gap.
  FoundSequences_ns::Add(CurrentDuration(),
                         {halfQuarterCycles, static_cast<std::int32_t>(front.firstHalf)});
  security->SetEndsWithPulse();
  gap->ClearGap();
  gap->AddToGap(front.secondHalf);
}

void TrailingWavesProcessor::FinishTrailing() {
  auto* security = FoundSequences_ns::gSecurityWavesData;
  if (!security->NoSecurityWaves()) {
    security->WriteSecurityWaves();
  }
  FoundSequences_ns::WriteBaseFrequency(CurrentDuration());
  FoundSequences_ns::Clear(CurrentDuration());
  OutputFiles_ns::gUEF->ClearDataWritten();
}

TrailingEnd TrailingWavesProcessor::ProcessTrailing() {
  auto* buffer = WavesInput_ns::gWavesBuffer;
  auto* carrier = FoundSequences_ns::gCarrierToneData;
  auto* input = WavesInput_ns::gInputSource;
  for (;;) {
    const PulseType type = gWaveSequences->Type();
    if (type == PulseType::Short) {
      TakeShortWave();
      if (carrier->CarrierLength() == kCarrierStartWaves && !input->AtEnd()) {
        return TrailingEnd::kCarrierBegins;
      }
    } else if (type == PulseType::Long) {
      TakeLongWave();
      carrier->ClearCarrierLength();
    } else {
      break;
    }
    buffer->Advance();
    if (input->AtEnd()) {
      FoundSequences_ns::gGap->SetGapToDataDuration();
      WavesAfterEOFProcessor::RemainingWaves(true);
      return TrailingEnd::kInputEnded;
    }
    WavesInput_ns::gWaveIdentifying->Identify();
  }
  // An odd wave: it ends the security run and begins a gap.
  ClassifyTrailingHalf();
  FinishTrailing();
  carrier->ClearCarrierLength();
  buffer->AdvanceBetweenSequences(FoundSequences_ns::IsEmpty(CurrentDuration()));
  if (input->AtEnd()) {
    WavesAfterEOFProcessor::AfterGap();
    return TrailingEnd::kInputEnded;
  }
  return TrailingEnd::kGapBegins;
}

}  // namespace WaveSequenceProcessing_ns
