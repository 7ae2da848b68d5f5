// Data block fetching: the state machine that walks the recording from where the last block
// ended through gaps, security waves and carrier tones (each written as soon as it ends), past
// the dummy byte inside a carrier tone, and through the bytes of the next block into the data
// queue. Sequences stage.
//
// One fetch runs through steps named after what is at the front of the recording; each step
// is one member function that does its work and returns the step that follows:
//
//   PassStart              end of input, bytes due at once, the carrier tone after a dummy
//                          byte; -> FirstByte, Trailing, Carrier, Decide, Done
//   Trailing               the waves trailing a block or a carrier tone;
//                          -> Gap, SecurityBeforeCarrier, Done
//   Decide                 what is being measured decides; -> Gap, Carrier, FirstByte, Trailing
//   Gap                    a gap up to a carrier tone (or to data when none is required), the
//                          gap written; -> SecurityBeforeCarrier, Done
//   SecurityBeforeCarrier  the security waves in front of the carrier tone written;
//                          -> BlockBytes, Carrier
//   Carrier                the carrier tone followed to its end; -> Gap, FirstByte, Done
//   FirstByte              the first byte after the carrier tone: a dummy or lone byte, or the
//                          block's first; -> PassEnd, Trailing, BlockBytes
//   BlockBytes             the block's bytes up to the first unreadable one; -> PassEnd
//   PassEnd                another pass after a dummy or a lone byte; -> PassStart, Done
//
// Done ends the fetch: the block's bytes are in the data queue, or the input has ended, or the
// check byte after an Atom data block was taken inside an Atom run. The form of the block after
// a check byte is the driver's to set up; it then fetches on, and the new fetch starts with the
// next pass.
#include "engine/sequences/Datablockfetching.h"

#include <cstdint>

#include "engine/common/Globals.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datafound.h"
#include "engine/found/Foundsequences.h"
#include "engine/found/Hissdetector.h"
#include "engine/output/Uef.h"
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

using FoundSequences_ns::BlockStartDuration;
using FoundSequences_ns::CurrentDuration;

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
  WavesInput_ns::gWavesBuffer->AdvanceBetweenSequences(
      FoundSequences_ns::IsEmpty(CurrentDuration()));
}

using PendingFirstByte = FirstByte::Pending;

/// How the walk through a gap ended.
enum class GapEnd : std::uint8_t {
  kCarrierOrData,  // a carrier tone of seven waves has begun, or a readable byte is at the front
  kInputEnded,     // the input ended; everything up to its end is written
};

/// How following a carrier tone ended.
enum class CarrierEnd : std::uint8_t {
  kOtherWave,   // a wave that is not short is at the front
  kInputEnded,  // the input ended inside the carrier tone; it is written
};

class DataBlockFetchingImplementation : public DataBlockFetching {
 public:
  FetchEnd FetchBlock() override;
  void BlockFinished() override { carrierRequired = true; }
  void ReadBytesAtOnce() override { carrierRequired = false; }
  bool StartedWithoutCarrier() const override { return startedWithoutCarrier; }
  void RecordSteps(std::vector<FetchStep>* steps) override { recordedSteps = steps; }

 private:
  // The steps; each returns the step that follows.
  static FetchStep PassStart();
  static FetchStep Trailing();
  static FetchStep Decide();
  FetchStep Gap();
  FetchStep SecurityBeforeCarrier() const;
  static FetchStep Carrier();
  static FetchStep FirstByte();
  FetchStep BlockBytes();
  FetchStep PassEnd() const;
  FetchStep Take(FetchStep step);

  GapEnd ScanToCarrierOrData();
  static void WriteGapBeforeCarrier();
  static void WriteSecurityBeforeCarrier();
  static void EndSecurityRun();
  static void ResetForGap();
  static CarrierEnd FollowCarrier();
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
  /// The block of this fetch began right after a gap: its first byte was read there, where no
  /// carrier tone was required.
  bool startedWithoutCarrier = false;
  /// The pass just ended took the check byte of an Atom data block, inside an Atom run.
  bool checkByteTaken = false;
  /// Where the steps taken are recorded, if anywhere.
  std::vector<FetchStep>* recordedSteps = nullptr;
};

/// Walks the gap until a carrier tone of seven waves has begun (the seventh at the front) or,
/// without a required carrier tone, a readable byte is at the front; or until the input ends.
GapEnd DataBlockFetchingImplementation::ScanToCarrierOrData() {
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
          return GapEnd::kCarrierOrData;
        }
        buffer->Advance();
        break;
      case PulseType::Long:
        if (!carrierRequired) {
          gByteEvaluation->ReadByte();
          if (!FoundSequences_ns::gCurrentByte->Unreadable()) {
            startedWithoutCarrier = true;
            return GapEnd::kCarrierOrData;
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
  return GapEnd::kInputEnded;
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
  FoundSequences_ns::Clear(CurrentDuration());
  FoundSequences_ns::gSecurityWavesData->ClearSecurityWaves();
  FoundSequences_ns::gCarrierToneData->ClearCarrierLength();
  FoundSequences_ns::gGap->AddToGap(WavesInput_ns::gWavesBuffer->Front().Length());
}

/// Counts the carrier tone up to its first wave that is not short, or to the end of the input.
CarrierEnd DataBlockFetchingImplementation::FollowCarrier() {
  auto* buffer = WavesInput_ns::gWavesBuffer;
  for (;;) {
    buffer->Advance();
    if (InputAtEnd()) {
      WavesAfterEOFProcessor::AfterCarrier();
      return CarrierEnd::kInputEnded;
    }
    if (Identify() != PulseType::Short) {
      return CarrierEnd::kOtherWave;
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
    FoundSequences_ns::EndDataRun(CurrentDuration());
  }
}

void DataBlockFetchingImplementation::ReadBlockBytes() {
  auto& handler = DataBlockProcessing_ns::CurrentHandler();
  auto* byte = FoundSequences_ns::gCurrentByte;
  BlockStartDuration() = CurrentDuration();
  Results_ns::NoteBlockBytesStart();
  do {
    handler.AppendCurrentByte();
    FoundSequences_ns::AddCurrentByte(CurrentDuration());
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
    FoundSequences_ns::WriteBaseFrequency(BlockStartDuration());
    OutputFiles_ns::gUEF->Writer(false).BeginBaseFrequency();
  }
  FoundSequences_ns::Subtract(CurrentDuration(), BlockStartDuration());
}

void DataBlockFetchingImplementation::EndBlockData() {
  gFirstByte->SetState(FirstByte::kBlockEnded, 0);
  CloseRunAtCarrier();
  DataBlockProcessing_ns::CurrentHandler().ReportBlockEnd();
}

FetchStep DataBlockFetchingImplementation::PassStart() {
  auto* form = InputSourceProcessing_ns::gBlockForm;
  if (InputAtEnd()) {
    if (!form->DataFollows()) {
      WavesAfterEOFProcessor::AtBlockBoundary();
      return FetchStep::kDone;
    }
    // Bytes due at once still get the look-ahead they are read with.
    WavesInput_ns::gWavesBuffer->PadToLookAhead();
  }
  Identify();
  if (form->DataFollows()) {
    // A format change with no carrier tone in between: the bytes follow the last block's.
    form->SetDataFollows(false);
    return FrontType() == PulseType::Long ? FetchStep::kFirstByte : FetchStep::kTrailing;
  }
  switch (gFirstByte->TakePending()) {
    case PendingFirstByte::kCarrierGoesOn:
      return FetchStep::kCarrier;
    case PendingFirstByte::kCarrierEnded:
      return FetchStep::kTrailing;
    case PendingFirstByte::kNothing:
      break;
  }
  return FetchStep::kDecide;
}

FetchStep DataBlockFetchingImplementation::Trailing() {
  switch (TrailingWavesProcessor::ProcessTrailing()) {
    case TrailingEnd::kGapBegins:
      return FetchStep::kGap;
    case TrailingEnd::kCarrierBegins:
      return FetchStep::kSecurityBeforeCarrier;
    case TrailingEnd::kInputEnded:
      break;
  }
  return FetchStep::kDone;
}

FetchStep DataBlockFetchingImplementation::Decide() {
  if (FoundSequences_ns::IsEmpty(CurrentDuration())) {
    return FetchStep::kGap;
  }
  switch (FrontType()) {
    case PulseType::Short:
      CountCarrierWave();
      return FetchStep::kCarrier;
    case PulseType::Long:
      return FetchStep::kFirstByte;
    default:  // an odd or unrecognised wave
      return FetchStep::kTrailing;
  }
}

FetchStep DataBlockFetchingImplementation::Gap() {
  if (ScanToCarrierOrData() == GapEnd::kInputEnded) {
    return FetchStep::kDone;
  }
  WriteGapBeforeCarrier();
  return FetchStep::kSecurityBeforeCarrier;
}

FetchStep DataBlockFetchingImplementation::SecurityBeforeCarrier() const {
  WriteSecurityBeforeCarrier();
  return ByteStartsData() ? FetchStep::kBlockBytes : FetchStep::kCarrier;
}

FetchStep DataBlockFetchingImplementation::Carrier() {
  if (FollowCarrier() == CarrierEnd::kInputEnded) {
    return FetchStep::kDone;
  }
  if (FoundSequences_ns::gCarrierToneData->HasDummyByte()) {
    EndCarrierWithDummyByte();
  } else {
    EndPlainCarrier();
  }
  return FrontType() == PulseType::Unrecognised ? FetchStep::kGap : FetchStep::kFirstByte;
}

FetchStep DataBlockFetchingImplementation::FirstByte() {
  if (gFirstByte->ReadFirstByte()) {
    return FetchStep::kPassEnd;  // taken as a dummy or a lone byte
  }
  if (FoundSequences_ns::gCurrentByte->Unreadable()) {
    FoundSequences_ns::gCarrierToneData->WriteCarrier();
    return FetchStep::kTrailing;
  }
  EndRunIfNoCarrier();
  return FetchStep::kBlockBytes;
}

FetchStep DataBlockFetchingImplementation::BlockBytes() {
  ReadBlockBytes();
  if (LoneImplicitByte()) {
    checkByteTaken = gFirstByte->TakeAtomCheckByte();
  } else {
    EndBlockData();
  }
  return FetchStep::kPassEnd;
}

FetchStep DataBlockFetchingImplementation::PassEnd() const {
  if (gFirstByte->ByteTaken()) {
    // After an Atom check byte the fetch stops for the driver; the next fetch starts the new
    // pass. Any other lone byte (a dummy byte, say) leaves nothing for the driver to do.
    return checkByteTaken ? FetchStep::kDone : FetchStep::kPassStart;
  }
  FoundSequences_ns::gHiss->NoteCarrierOrBlock();
  return FetchStep::kDone;
}

FetchStep DataBlockFetchingImplementation::Take(FetchStep step) {
  if (recordedSteps != nullptr) {
    recordedSteps->push_back(step);
  }
  switch (step) {
    case FetchStep::kPassStart:
      return PassStart();
    case FetchStep::kTrailing:
      return Trailing();
    case FetchStep::kDecide:
      return Decide();
    case FetchStep::kGap:
      return Gap();
    case FetchStep::kSecurityBeforeCarrier:
      return SecurityBeforeCarrier();
    case FetchStep::kCarrier:
      return Carrier();
    case FetchStep::kFirstByte:
      return FirstByte();
    case FetchStep::kBlockBytes:
      return BlockBytes();
    case FetchStep::kPassEnd:
      return PassEnd();
    case FetchStep::kDone:
      break;
  }
  return FetchStep::kDone;
}

FetchEnd DataBlockFetchingImplementation::FetchBlock() {
  // A fetch that goes on after a check byte goes on with what the one before it found.
  if (!checkByteTaken) startedWithoutCarrier = false;
  checkByteTaken = false;
  FetchStep step = FetchStep::kPassStart;
  while (step != FetchStep::kDone) {
    step = Take(step);
  }
  return checkByteTaken ? FetchEnd::kAtomCheckByte : FetchEnd::kBlockOrEnd;
}

}  // namespace

DataBlockFetching* gDataBlockFetching = nullptr;
std::unique_ptr<DataBlockFetching> CreateDataBlockFetching() {
  return std::make_unique<DataBlockFetchingImplementation>();
}

}  // namespace WaveSequenceProcessing_ns
