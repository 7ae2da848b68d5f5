// The waves still in the buffer once the input is exhausted: walked to the end without
// fetching, and whatever stretch is open (gap, security waves, carrier tone) is written.
// Sequences stage.
#include "engine/sequences/Wavesaftereofprocessor.h"

#include <cstdint>

#include "engine/found/Foundsequences.h"
#include "engine/output/Uef.h"
#include "engine/sequences/Trailingwavesprocessor.h"
#include "engine/sequences/Wavesequenceprocessing.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"

namespace WaveSequenceProcessing_ns {

namespace {

using FoundSequences_ns::CurrentDuration;

/// An odd wave met while walking the rest: either the short run before it is dropped into the
/// gap, or the gap and the security run are written. Clears closeAnyway.
void CloseGapOrSecurity(bool& closeAnyway) {
  auto* buffer = WavesInput_ns::gWavesBuffer;
  auto* security = FoundSequences_ns::gSecurityWavesData;
  auto* carrier = FoundSequences_ns::gCarrierToneData;
  auto* gap = FoundSequences_ns::gGap;
  if (!closeAnyway && security->SecurityWaveCount() < kSecurityRunWorthWriting) {
    security->ClearSecurityWaves();
    FoundSequences_ns::Clear(CurrentDuration());
    carrier->ClearCarrierLength();
    if (!buffer->Empty()) {
      gap->AddToGap(buffer->Front().Length());
    }
  } else {
    gap->SubtractDataDuration();
    if (gap->GapLength() != 0) {
      gap->WriteAndClearGap();
      OutputFiles_ns::gUEF->Writer(false).BeginBaseFrequency();
    }
    if (!buffer->Empty()) {
      TrailingWavesProcessor::ClassifyTrailingHalf();
    }
    TrailingWavesProcessor::FinishTrailing();
    carrier->ClearCarrierLength();
  }
  closeAnyway = false;
}

/// Writes the carrier tone now ending, with its dummy byte when it had one.
void WriteEndingCarrier() {
  auto* carrier = FoundSequences_ns::gCarrierToneData;
  if (carrier->HasDummyByte()) {
    carrier->WriteCarrierWithDummyByte();
  } else {
    carrier->WriteCarrier();
  }
}

}  // namespace

void WavesAfterEOFProcessor::AtBlockBoundary() {
  if (OutputFiles_ns::gUEF->DataWritten()) {
    FoundSequences_ns::gGap->SetGapToDataDuration();
    RemainingWaves(true);
  } else {
    AfterGap();
  }
}

void WavesAfterEOFProcessor::RemainingWaves(bool flag) {
  auto* buffer = WavesInput_ns::gWavesBuffer;
  auto* gap = FoundSequences_ns::gGap;
  while (!buffer->Empty()) {
    WavesInput_ns::gWaveIdentifying->Identify();
    const PulseType type = gWaveSequences->Type();
    if (type == PulseType::Unrecognised) {
      CloseGapOrSecurity(flag);
    } else {
      if (type == PulseType::Short) {
        TakeShortWave();
      } else if (type == PulseType::Long) {
        TakeLongWave();
        FoundSequences_ns::gCarrierToneData->ClearCarrierLength();
      }
      gap->AddToGap(buffer->Front().Length());
    }
    buffer->PopFront();
  }
  if (!FoundSequences_ns::gSecurityWavesData->NoSecurityWaves()) {
    CloseGapOrSecurity(flag);
  }
  if (gap->GapLength() != 0) {
    gap->WriteGap();
  }
}

void WavesAfterEOFProcessor::AfterGap() {
  auto* buffer = WavesInput_ns::gWavesBuffer;
  auto* gap = FoundSequences_ns::gGap;
  while (!buffer->Empty()) {
    gap->AddToGap(buffer->Front().Length());
    WavesInput_ns::gWaveIdentifying->Identify();
    const PulseType type = gWaveSequences->Type();
    if (type == PulseType::Unrecognised) {
      gWaveSequences->HandleOddHalves();
      buffer->PopFront();
      continue;
    }
    if (type == PulseType::Short) {
      TakeShortWave();
    } else if (type == PulseType::Long) {
      TakeLongWave();
      FoundSequences_ns::gCarrierToneData->ClearCarrierLength();
    }
    buffer->PopFront();
    if (!buffer->Empty()) {
      RemainingWaves(false);
      return;
    }
  }
  if (gap->GapLength() != 0) {
    gap->WriteGap();
  }
}

void WavesAfterEOFProcessor::AfterCarrier() {
  auto* buffer = WavesInput_ns::gWavesBuffer;
  while (!buffer->Empty()) {
    WavesInput_ns::gWaveIdentifying->Identify();
    const PulseType type = gWaveSequences->Type();
    if (type == PulseType::Short) {
      CountCarrierWave();
      buffer->PopFront();
      continue;
    }
    // The first wave that is not short ends the carrier tone.
    if (FoundSequences_ns::gCarrierToneData->HasDummyByte()) {
      FoundSequences_ns::gCarrierToneData->WriteCarrierWithDummyByte();
      FoundSequences_ns::EndDataRun(CurrentDuration());
    } else {
      FoundSequences_ns::gCarrierToneData->WriteCarrier();
    }
    if (type == PulseType::Long) {
      TakeLongWave();
      buffer->PopFront();
      if (buffer->Empty()) {
        FoundSequences_ns::gSecurityWavesData->WriteSecurityWaves();
        FoundSequences_ns::WriteBaseFrequency(CurrentDuration());
      } else {
        FoundSequences_ns::gGap->SetGapToDataDuration();
        RemainingWaves(true);
      }
    } else {
      TrailingWavesProcessor::ClassifyTrailingHalf();
      TrailingWavesProcessor::FinishTrailing();
      buffer->PopFront();
      if (buffer->Empty()) {
        FoundSequences_ns::gGap->WriteGap();
      } else {
        AfterGap();
      }
    }
    return;
  }
  // Every remaining wave was carrier tone.
  WriteEndingCarrier();
  FoundSequences_ns::WriteBaseFrequency(CurrentDuration());
}

}  // namespace WaveSequenceProcessing_ns
