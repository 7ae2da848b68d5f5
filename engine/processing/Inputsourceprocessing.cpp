// The processing driver: walks the recording block by block, hands each block to the handling
// of its kind (Blockkinds.h), and prepares the next block; with the per-block baud rates of
// option -y. Processing stage.
#include "engine/processing/Inputsourceprocessing.h"

#include <map>
#include <ostream>
#include <sstream>
#include <utility>

#include "engine/common/Readingobserver.h"
#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Bbcdatafound.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Blockkinds.h"
#include "engine/datablocks/Datablockprocessing.h"
#include "engine/datablocks/Datafound.h"
#include "engine/found/Hissdetector.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"

#include "engine/processing/Recoverysplicing.h"
#include "engine/results/Tapefindings.h"
#include "engine/sequences/Datablockfetching.h"
#include "engine/sequences/Wavesequenceprocessing.h"
#include "engine/sequences/Wavesfollowingdataprocessor.h"
#include "engine/waves/Wavesbuffer.h"

namespace InputSourceProcessing_ns {

namespace dbp = DataBlockProcessing_ns;
namespace wsp = WaveSequenceProcessing_ns;

namespace {

constexpr const char* kUnreadableByteText =
    "First pulse and time of a start bit of an unreadable byte: ";
constexpr const char* kSecondsText = " seconds.\n";
constexpr const char* kBaudRateChangedText = "Baud rate format changed to ";

}  // namespace

class InputSourceProcessingImplementation final : public InputSourceProcessing {
 public:
  void Process() override;

 private:
  void FinishBlock();
  /// How the block now in the data queue is read, before its handler changes the form.
  static Results_ns::BlockReading Reading();
  /// Hands the block just handled to the findings, with its state and where its chunk went.
  static void RecordBlock(const Results_ns::BlockReading& reading, Results_ns::BlockState state,
                          std::size_t uefSizeBefore);

  Results_ns::BlockState state_ = Results_ns::BlockState::kGood;
  /// The BBC block just handled is defective and its pieces make no good block.
  bool misread_ = false;

  bool blockWritten = false;
  bool writtenFromFragments = false;
};

void InputSourceProcessingImplementation::Process() {
  PrepareRecoveryReading();
  do {
    while (wsp::gDataBlockFetching->FetchBlock() == wsp::FetchEnd::kAtomCheckByte) {
      SetUpBlockAfterAtomCheckByte();
    }
    if (Common_ns::ReadingObserver* observer = Common_ns::gReadingObserver)
      observer->BlockFetched();
    if (dbp::CurrentHandler().IsEmpty()) {
      FillHoleAtEnd();
      return;  // the recording ended without a further block
    }
    const DataBlockProcessing_ns::BlockKindRow& kind =
        DataBlockProcessing_ns::KindRow(gBlockForm->Kind());
    if (kind.recoverable) FillHoleBeforeBlock();
    const Results_ns::BlockReading reading = Reading();
    const std::size_t uefSizeBefore = OutputFiles_ns::gUEF->Writer(false).Data().size();
    const DataBlockProcessing_ns::BlockOutcome outcome = kind.handle();
    state_ = outcome.defective ? Results_ns::BlockState::kDefective : Results_ns::BlockState::kGood;
    misread_ = outcome.misread;
    blockWritten = blockWritten || outcome.written;
    writtenFromFragments = writtenFromFragments || outcome.writtenFromFragments;
    if (Common_ns::ReadingObserver* observer = Common_ns::gReadingObserver) {
      observer->BlockHandled(blockWritten);
    }
    RecordBlock(reading, state_, uefSizeBefore);
    if (misread_ && RecoverDefectiveBlock(uefSizeBefore)) blockWritten = true;
    if (writtenFromFragments && Results_ns::gTapeFindings != nullptr) {
      Results_ns::gTapeFindings->CompleteFromFragments(dbp::gBBCDataFragmentsFound->Fragments());
    }
    if (OutputFiles_ns::gLog->Report()) {
      const wsp::SamplesInputPosition& position = *wsp::gSamplesInputPosition;
      OutputFiles_ns::gLog->Stream() << kUnreadableByteText << position.PulseNumber() << ", "
                                     << position.Time() << kSecondsText << std::flush;
    }
    FinishBlock();
  } while (!WavesInput_ns::gWavesBuffer->Empty());
  FillHoleAtEnd();
}

Results_ns::BlockReading InputSourceProcessingImplementation::Reading() {
  const BlockForm& form = *gBlockForm;
  Results_ns::BlockReading reading;
  reading.baudRate = form.BaudRate();
  const DataBlockProcessing_ns::BlockKindRow& kind = DataBlockProcessing_ns::KindRow(form.Kind());
  reading.format = kind.formatName != nullptr ? std::string(kind.formatName) : form.FormatName();
  switch (kind.kind) {
    case DataBlockProcessing_ns::BlockKind::kBBC:
      reading.kind = Results_ns::BlockKind::kBBC;
      break;
    case DataBlockProcessing_ns::BlockKind::kAtom:
      reading.kind = form.AtomHeaderExpected() ? Results_ns::BlockKind::kAtomHeader
                                               : Results_ns::BlockKind::kAtomData;
      break;
    case DataBlockProcessing_ns::BlockKind::kDefined:
      // The check byte of an Atom data block is read as a lone byte in the implicit format.
      reading.kind = dbp::gAtomDataBlock->CheckByteExpected()
                         ? Results_ns::BlockKind::kAtomCheckByte
                         : Results_ns::BlockKind::kDefined;
      break;
  }
  return reading;
}

void InputSourceProcessingImplementation::RecordBlock(const Results_ns::BlockReading& reading,
                                                      Results_ns::BlockState state,
                                                      std::size_t uefSizeBefore) {
  if (Results_ns::gTapeFindings == nullptr) return;
  const auto& uef = OutputFiles_ns::gUEF->Writer(false).Data();
  Results_ns::gTapeFindings->AddBlock(reading, dbp::DataQueue(), state,
                                      Results_ns::FirstDataChunkFrom(uef, uefSizeBefore));
}

void InputSourceProcessingImplementation::FinishBlock() {
  BlockForm& form = *gBlockForm;
  if (blockWritten) {
    // Only a block written as a standard block ends a file; a defective last block does not.
    const dbp::DataFoundInterface& written =
        writtenFromFragments
            ? static_cast<const dbp::DataFoundInterface&>(*dbp::gBBCDataFragmentsFound)
            : static_cast<const dbp::DataFoundInterface&>(dbp::CurrentHandler());
    if (written.HeaderComplete() && written.LastBlock()) {
      form.NextFile();
    }
  }
  dbp::CurrentHandler().ClearData();
  form.NextBlock();

  wsp::WavesFollowingDataProcessor& following = *wsp::gWavesFollowingDataProcessor;
  following.Examine();
  if (DataBlockProcessing_ns::KindRow(form.Kind()).checkByteFollowsData &&
      following.FollowedByZero()) {
    // The check byte of an Atom data block follows its last stop bit at once.
    dbp::gAtomDataBlock->ExpectCheckByte();
    form.SetDataFollows(true);
  } else {
    ApplyNextBlockFormats();
  }
  following.Reset();

  blockWritten = false;
  writtenFromFragments = false;
  wsp::gDataBlockFetching->BlockFinished();
  wsp::gSamplesInputPosition->Reset();
  FoundSequences_ns::gHiss->NoteCarrierOrBlock();
}

InputSourceProcessing* gInputSourceProcessing = nullptr;
std::unique_ptr<InputSourceProcessing> CreateInputSourceProcessing() {
  return std::make_unique<InputSourceProcessingImplementation>();
}

void ApplyFirstBlockFormats() {
  dbp::gDataFormats->ApplyIfChanged();
  gBaudRateFormats->ApplyBaudRateFormat();
}

void ApplyNextBlockFormats() {
  dbp::gDataFormats->ApplyForNextBlock(wsp::gWavesFollowingDataProcessor->FollowedByCarrier());
  gBaudRateFormats->ApplyBaudRateFormat();
}

void RestoreFormatsAfterAtomCheckByte() {
  // Without the baud rate here, a change of rate at a block that follows a check byte (the
  // next header, or a BBC file after an Atom one) would never take effect.
  if (!dbp::gAtomDataBlock->AtomRunActive()) {
    return;
  }
  dbp::gAtomDataBlock->RestoreAtomFormat();
  ApplyNextBlockFormats();
}

void ReadNextBlockAtOnceIfListed() {
  if (dbp::gAtomDataBlock->NextBlockWithoutCarrier()) {
    wsp::gDataBlockFetching->ReadBytesAtOnce();
    gBlockForm->ExpectAtomData();
  }
}

void SetUpBlockAfterAtomCheckByte() {
  RestoreFormatsAfterAtomCheckByte();
  ReadNextBlockAtOnceIfListed();
}

class BaudRateFormatsImplementation final : public BaudRateFormats {
 public:
  bool HasBaudRateFormat(std::int16_t blockNumber) const override {
    return baudRates.contains(blockNumber);
  }
  void AddBaudRateFormat(std::int16_t blockNumber, std::int16_t baudRate) override {
    baudRates.emplace(blockNumber, baudRate);
  }
  void ApplyBaudRateFormat() override;
  bool HasEntries() const override { return !baudRates.empty(); }
  void FollowPlan(std::vector<BaudRatePlanEntry> plan, std::uint64_t marginSamples) override {
    plan_ = std::move(plan);
    nextPlanned_ = 0;
    marginSamples_ = marginSamples;
  }
  std::string AutomaticChoiceText() const override;

 private:
  /// origin: "option" for a -y entry, "automatic" for the plan of the automatic choice.
  static void Apply(std::int16_t baudRate, const char* origin);
  std::int16_t PlannedRate();

  std::map<std::int16_t, std::int16_t> baudRates;
  std::vector<BaudRatePlanEntry> plan_;
  std::size_t nextPlanned_ = 0;
  std::uint64_t marginSamples_ = 0;
  std::vector<std::pair<std::int16_t, std::int16_t>> chosen_;
};

void BaudRateFormatsImplementation::ApplyBaudRateFormat() {
  BlockForm& form = *gBlockForm;
  if (!plan_.empty()) {
    const std::int16_t planned = PlannedRate();
    if (planned != 0 && planned != form.BaudRate()) {
      chosen_.emplace_back(form.BlockNumber(), planned);
      Apply(planned, "automatic");
    }
    return;
  }
  const auto entry = baudRates.find(form.BlockNumber());
  if (entry == baudRates.end() || entry->second == form.BaudRate()) {
    return;
  }
  Apply(entry->second, "option");
}

// The rate of the next block of the plan, or 0 when the plan has no block ahead any more.
std::int16_t BaudRateFormatsImplementation::PlannedRate() {
  const std::uint64_t from = WavesInput_ns::FrontPosition() + marginSamples_;
  while (nextPlanned_ < plan_.size() && plan_[nextPlanned_].blockEnd < from) ++nextPlanned_;
  return nextPlanned_ < plan_.size() ? plan_[nextPlanned_].baudRate : 0;
}

std::string BaudRateFormatsImplementation::AutomaticChoiceText() const {
  if (chosen_.empty()) return {};
  std::ostringstream text;
  text << "Baud rate chosen automatically; the same as";
  for (const auto& [block, rate] : chosen_) text << " -y " << block << ' ' << rate;
  text << ".\n";
  return text.str();
}

void BaudRateFormatsImplementation::Apply(std::int16_t baudRate, const char* origin) {
  BlockForm& form = *gBlockForm;
  if (baudRate == kBaudRate300) {
    form.SetBaudRate300();
  } else {
    form.SetBaudRate1200();
  }
  // A change of encoding is not tape data by itself: the data-written flag stays as it is.
  Results_ns::NoteBaudRateChange(form.BlockNumber(), baudRate, origin);
  OutputFiles_ns::gUEF->Writer(false).WriteUInt16Chunk(UEFFormat_ns::kBaudRateChunk,
                                                       static_cast<std::uint16_t>(baudRate));
  OutputFiles_ns::gLog->Stream() << kBaudRateChangedText << baudRate << ".\n" << std::flush;
}

BaudRateFormats* gBaudRateFormats = nullptr;
std::unique_ptr<BaudRateFormats> CreateBaudRateFormats() {
  return std::make_unique<BaudRateFormatsImplementation>();
}

}  // namespace InputSourceProcessing_ns
