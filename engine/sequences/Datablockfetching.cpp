// Data block fetching: the state machine that walks the recording from where the last block
// ended through gaps, security waves and carrier tones (each written as soon as it ends), past
// the dummy byte inside a carrier tone, and through the bytes of the next block into the data
// queue. Sequences stage.
//
// One pass runs through labelled steps:
//
// | step | what it does                                                   | goes on to      |
// |------|----------------------------------------------------------------|-----------------|
// | P    | start of a pass: end of input, direct data, pending first byte | F, T, C, K      |
// | T    | waves trailing a block or a carrier tone                       | S, W, K, return |
// | K    | what is being measured decides                                 | S, C, F, T      |
// | S    | a gap up to a carrier tone (or data without one); gap written  | W, return       |
// | W    | security waves before the carrier tone written                 | B, C            |
// | C    | the carrier tone followed to its end                           | S, F, return    |
// | F    | the first byte after the carrier tone                          | E, T, B         |
// | B    | the block's bytes up to the first unreadable one               | E               |
// | E    | end of the pass: another pass after a dummy or lone byte       | P, return       |
#include "engine/sequences/Datablockfetching.h"

#include <cstdint>

#include "engine/common/Globals.h"
#include "engine/datablocks/Datafound.h"
#include "engine/found/Foundsequences.h"
#include "engine/output/Uef.h"
#include "engine/processing/Blockform.h"
#include "engine/processing/Inputsourceprocessing.h"
#include "engine/results/Tapefindings.h"
#include "engine/sequences/Byteevaluation.h"
#include "engine/sequences/Firstbyte.h"
#include "engine/sequences/Trailingwavesprocessor.h"
#include "engine/sequences/Wavesaftereofprocessor.h"
#include "engine/sequences/Wavesequenceprocessing.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"

namespace WaveSequenceProcessing_ns {

namespace {

using FoundSequences_ns::blockStartDuration;
using FoundSequences_ns::currentDuration;

enum class Step : std::uint8_t { P, T, K, S, W, C, F, B, E };

bool InputAtEnd() {
  return WavesInput_ns::gInputSource->AtEnd();
}

PulseType Identify() {
  return WavesInput_ns::gWaveIdentifying->Identify();
}

PulseType FrontType() {
  return gWaveSequences->Type();
}

bool DataWritten() {
  return OutputFiles_ns::gUEF->DataWritten();
}

void AdvanceBetweenSequences() {
  WavesInput_ns::gWavesBuffer->AdvanceBetweenSequences(FoundSequences_ns::IsEmpty(currentDuration));
}

class DataBlockFetchingImplementation : public DataBlockFetching {
 public:
  void FetchBlock() override;
  void BlockFinished() override { carrierRequired = true; }
  void ReadBytesAtOnce() override { carrierRequired = false; }

 private:
  bool ScanToCarrierOrData();
  static void WriteGapBeforeCarrier();
  static void WriteSecurityBeforeCarrier();
  static void EndSecurityRun();
  static void ResetForGap();
  static bool FollowCarrier();
  static void EndCarrierWithDummyByte();
  static void EndPlainCarrier();
  bool ByteStartsData() const;
  static void EndRunIfNoCarrier();
  static void ReadBlockBytes();
  static bool LoneImplicitByte();
  static void CloseRunAtCarrier();
  static void EndBlockData();

  /// While true, data is only looked for after a carrier tone.
  bool carrierRequired = true;
};

/// Returns true when the input ended; otherwise a carrier tone of seven waves has begun (the
/// seventh at the front) or, without a required carrier tone, a readable byte is at the front.
bool DataBlockFetchingImplementation::ScanToCarrierOrData() {
  auto* buffer = WavesInput_ns::gWavesBuffer;
  auto* carrier = FoundSequences_ns::gCarrierToneData;
  auto* gap = FoundSequences_ns::gGap;
  auto* security = FoundSequences_ns::gSecurityWavesData;
  gWaveSequences->SkipGap(carrierRequired);
  while (!InputAtEnd()) {
    switch (Identify()) {
      case PulseType::Short:
        TakeShortWave();
        gap->AddToGap(buffer->Front().Length());
        if (carrier->CarrierLength() == kCarrierStartWaves) {
          return false;
        }
        buffer->Advance();
        break;
      case PulseType::Long:
        if (!carrierRequired) {
          gByteEvaluation->ReadByte();
          if (!FoundSequences_ns::gCurrentByte->Unreadable()) {
            return false;
          }
        }
        TakeLongWave();
        gap->AddToGap(buffer->Front().Length());
        buffer->Advance();
        carrier->ClearCarrierLength();
        break;
      case PulseType::Unrecognised:
        if (DataWritten()) {
          EndSecurityRun();
        } else if (security->SecurityWaveCount() >= kSecurityRunWorthWriting) {
          WriteGapBeforeCarrier();
          EndSecurityRun();
        } else {
          ResetForGap();
        }
        AdvanceBetweenSequences();
        if (!InputAtEnd()) {
          gWaveSequences->SkipGap(carrierRequired);
        }
        break;
      default:
        break;
    }
  }
  if (DataWritten()) {
    gap->SetGapToDataDuration();
    WavesAfterEOFProcessor::RemainingWaves(true);
  } else if (security->NoSecurityWaves()) {
    WavesAfterEOFProcessor::AfterGap();
  } else {
    WavesAfterEOFProcessor::RemainingWaves(false);
  }
  return true;
}

void DataBlockFetchingImplementation::WriteGapBeforeCarrier() {
  auto* gap = FoundSequences_ns::gGap;
  if (DataWritten()) {
    gap->ClearGap();
    return;
  }
  // The waves measured as carrier tone or data so far were counted in the gap too.
  gap->SubtractDataDuration();
  if (gap->GapLength() != 0) {
    gap->WriteAndClearGap();
  }
  OutputFiles_ns::gUEF->Writer(false).BeginBaseFrequency();
}

void DataBlockFetchingImplementation::WriteSecurityBeforeCarrier() {
  auto* security = FoundSequences_ns::gSecurityWavesData;
  // The waves that turned out to be carrier tone leave the security list.
  security->RemoveCarrierStart();
  if (!security->NoSecurityWaves()) {
    security->WriteSecurityWaves();
  }
}

void DataBlockFetchingImplementation::EndSecurityRun() {
  auto* carrier = FoundSequences_ns::gCarrierToneData;
  auto* security = FoundSequences_ns::gSecurityWavesData;
  TrailingWavesProcessor::ClassifyTrailingHalf();
  if (security->SecurityWaveCount() == carrier->CarrierLength()) {
    carrier->WriteCarrier();
    security->ClearSecurityWaves();
  } else {
    carrier->ClearCarrierLength();
  }
  TrailingWavesProcessor::FinishTrailing();
}

void DataBlockFetchingImplementation::ResetForGap() {
  FoundSequences_ns::Clear(currentDuration);
  FoundSequences_ns::gSecurityWavesData->ClearSecurityWaves();
  FoundSequences_ns::gCarrierToneData->ClearCarrierLength();
  FoundSequences_ns::gGap->AddToGap(WavesInput_ns::gWavesBuffer->Front().Length());
}

/// Counts the carrier tone up to its first wave that is not short; true when the input ended.
bool DataBlockFetchingImplementation::FollowCarrier() {
  auto* buffer = WavesInput_ns::gWavesBuffer;
  for (;;) {
    buffer->Advance();
    if (InputAtEnd()) {
      WavesAfterEOFProcessor::AfterCarrier();
      return true;
    }
    if (Identify() != PulseType::Short) {
      return false;
    }
    CountCarrierWave();
  }
}

void DataBlockFetchingImplementation::EndCarrierWithDummyByte() {
  FoundSequences_ns::gCarrierToneData->WriteCarrierWithDummyByte();
  if (FrontType() == PulseType::Unrecognised) {
    TrailingWavesProcessor::ClassifyTrailingHalf();
    TrailingWavesProcessor::FinishTrailing();
    AdvanceBetweenSequences();
  }
}

void DataBlockFetchingImplementation::EndPlainCarrier() {
  // A carrier tone that ends on a long wave stays open: its length is written once its data
  // has been read (CloseRunAtCarrier).
  if (FrontType() == PulseType::Unrecognised) {
    FoundSequences_ns::gCarrierToneData->WriteCarrier();
    TrailingWavesProcessor::ClassifyTrailingHalf();
    TrailingWavesProcessor::FinishTrailing();
    AdvanceBetweenSequences();
  }
}

bool DataBlockFetchingImplementation::ByteStartsData() const {
  return !carrierRequired && !FoundSequences_ns::gCurrentByte->Unreadable();
}

void DataBlockFetchingImplementation::EndRunIfNoCarrier() {
  if (FoundSequences_ns::gCarrierToneData->CarrierLength() == 0) {
    FoundSequences_ns::EndDataRun(currentDuration);
  }
}

void DataBlockFetchingImplementation::ReadBlockBytes() {
  auto& handler = DataBlockProcessing_ns::CurrentHandler();
  auto* byte = FoundSequences_ns::gCurrentByte;
  blockStartDuration = currentDuration;
  Results_ns::NoteBlockBytesStart();
  do {
    handler.AppendCurrentByte();
    FoundSequences_ns::AddCurrentByte(currentDuration);
    WavesInput_ns::gWavesBuffer->ConsumeCurrentByte();
    gByteEvaluation->ReadByte();
  } while (!byte->Unreadable());
  Results_ns::NoteBlockBytesEnd();
  if (!Globals_ns::IsPellino()) {
    gSamplesInputPosition->Update();
  }
}

bool DataBlockFetchingImplementation::LoneImplicitByte() {
  return InputSourceProcessing_ns::gBlockForm->IsImplicitFormat() &&
         DataBlockProcessing_ns::CurrentHandler().HasOneByte();
}

void DataBlockFetchingImplementation::CloseRunAtCarrier() {
  auto* carrier = FoundSequences_ns::gCarrierToneData;
  if (carrier->CarrierLength() == 0) {
    return;
  }
  carrier->WriteCarrier();
  if (!Globals_ns::IsPellino()) {
    // The data run up to the block's start is closed; the block's own run begins.
    FoundSequences_ns::WriteBaseFrequency(blockStartDuration);
    OutputFiles_ns::gUEF->Writer(false).BeginBaseFrequency();
  }
  FoundSequences_ns::Subtract(currentDuration, blockStartDuration);
}

void DataBlockFetchingImplementation::EndBlockData() {
  gFirstByte->SetState(FirstByte::kBlockEnded, 0);
  CloseRunAtCarrier();
  DataBlockProcessing_ns::CurrentHandler().ReportBlockEnd();
}

void DataBlockFetchingImplementation::FetchBlock() {
  auto* form = InputSourceProcessing_ns::gBlockForm;
  auto* carrier = FoundSequences_ns::gCarrierToneData;
  auto* firstByte = gFirstByte;
  Step step = Step::P;
  for (;;) {
    switch (step) {
      case Step::P:
        if (InputAtEnd()) {
          if (form->DataFollows()) {
            WavesInput_ns::gWavesBuffer->PadToLookAhead();
          } else {
            WavesAfterEOFProcessor::AtBlockBoundary();
            return;
          }
        }
        Identify();
        if (form->DataFollows()) {
          form->SetDataFollows(false);
          step = FrontType() == PulseType::Long ? Step::F : Step::T;
          break;
        }
        switch (firstByte->TakePending()) {
          case FirstByte::kDummyTaken:
            step = Step::C;
            break;
          case FirstByte::kLoneWritten:
            step = Step::T;
            break;
          default:
            step = Step::K;
            break;
        }
        break;

      case Step::T:
        switch (TrailingWavesProcessor::ProcessTrailing()) {
          case 0:
            step = Step::S;
            break;
          case 1:
            step = Step::W;
            break;
          case 2:
            return;
          default:
            step = Step::K;
            break;
        }
        break;

      case Step::K:
        if (FoundSequences_ns::IsEmpty(currentDuration)) {
          step = Step::S;
          break;
        }
        switch (FrontType()) {
          case PulseType::Short:
            CountCarrierWave();
            step = Step::C;
            break;
          case PulseType::Long:
            step = Step::F;
            break;
          default:
            step = Step::T;
            break;
        }
        break;

      case Step::S:
        if (ScanToCarrierOrData()) {
          return;
        }
        WriteGapBeforeCarrier();
        step = Step::W;
        break;

      case Step::W:
        WriteSecurityBeforeCarrier();
        step = ByteStartsData() ? Step::B : Step::C;
        break;

      case Step::C:
        if (FollowCarrier()) {
          return;
        }
        if (carrier->HasDummyByte()) {
          EndCarrierWithDummyByte();
        } else {
          EndPlainCarrier();
        }
        step = FrontType() == PulseType::Unrecognised ? Step::S : Step::F;
        break;

      case Step::F:
        if (firstByte->ReadFirstByte()) {
          step = Step::E;
          break;
        }
        if (FoundSequences_ns::gCurrentByte->Unreadable()) {
          carrier->WriteCarrier();
          step = Step::T;
          break;
        }
        EndRunIfNoCarrier();
        step = Step::B;
        break;

      case Step::B:
        ReadBlockBytes();
        if (LoneImplicitByte()) {
          firstByte->TakeAtomCheckByte();
        } else {
          EndBlockData();
        }
        step = Step::E;
        break;

      case Step::E:
        if (firstByte->StateValue() == FirstByte::kDummyTaken ||
            firstByte->StateValue() == FirstByte::kLoneWritten) {
          step = Step::P;
          break;
        }
        InputSourceProcessing_ns::gHiss->NoteCarrierOrBlock();
        return;
    }
  }
}

}  // namespace

DataBlockFetching* gDataBlockFetching = nullptr;
std::unique_ptr<DataBlockFetching> CreateDataBlockFetching() {
  return std::make_unique<DataBlockFetchingImplementation>();
}

}  // namespace WaveSequenceProcessing_ns
