// The data formats of option -z: the entries by block number, and the block form, handler and
// Atom run that each one sets when the driver reaches its block. Data blocks stage.
#include "engine/datablocks/Datablockprocessing.h"

#include <map>
#include <sstream>
#include <utility>

#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Blockkinds.h"
#include "engine/datablocks/Datafound.h"
#include "engine/waves/Wavesbuffer.h"

namespace DataBlockProcessing_ns {

namespace {

// A defined format's name: data-bit digit, parity letter, stop-bit digit.
constexpr std::size_t kDataBitsCharacter = 0;
constexpr std::size_t kParityCharacter = 1;
constexpr std::size_t kStopBitsCharacter = 2;

}  // namespace

class DataFormatsImplementation final : public DataFormats {
 public:
  bool HasDataFormat(std::int16_t blockNumber) const override {
    return formats.contains(blockNumber);
  }
  void AddDataFormat(std::int16_t blockNumber, const std::string& name) override {
    formats.emplace(blockNumber, name);
  }
  void ApplyForNextBlock(bool followedByCarrier) override;
  void ApplyIfChanged() override;
  void ApplyDataFormat(std::int16_t blockNumber) override;
  bool HasEntries() const override { return !formats.empty(); }
  void FollowPlan(std::vector<DataFormatPlanEntry> plan, std::uint64_t marginSamples) override {
    plan_ = std::move(plan);
    nextPlanned_ = 0;
    marginSamples_ = marginSamples;
  }
  std::string AutomaticChoiceText() const override;

 private:
  bool FormatChangesHere() const;
  /// The name of the format in force, as option -z spells it.
  std::string FormatInForce() const;
  /// Turns the plan into an entry for the block now due, where it changes between Atom and
  /// BBC blocks.
  void FollowPlanHere();

  std::map<std::int16_t, std::string> formats;
  std::vector<DataFormatPlanEntry> plan_;
  std::size_t nextPlanned_ = 0;
  std::uint64_t marginSamples_ = 0;
  std::vector<std::pair<std::int16_t, std::string>> chosen_;
};

void DataFormatsImplementation::FollowPlanHere() {
  if (plan_.empty()) {
    return;
  }
  const std::uint64_t from = WavesInput_ns::FrontPosition() + marginSamples_;
  while (nextPlanned_ < plan_.size() && plan_[nextPlanned_].blockEnd < from) {
    ++nextPlanned_;
  }
  if (nextPlanned_ == plan_.size()) {
    return;
  }
  const InputSourceProcessing_ns::BlockForm& form = *InputSourceProcessing_ns::gBlockForm;
  const bool atomInForce = gAtomDataBlock->AtomRunActive();
  if (plan_[nextPlanned_].atom == atomInForce || formats.contains(form.BlockNumber())) {
    return;
  }
  const std::string name = atomInForce ? form.BBCFormatName() : form.AtomFormatName();
  formats.emplace(form.BlockNumber(), name);
  chosen_.emplace_back(form.BlockNumber(), name);
}

std::string DataFormatsImplementation::AutomaticChoiceText() const {
  // The blocks that follow a check byte without a carrier tone belong to the Atom choice too.
  const std::vector<std::int16_t>& withoutCarrier = gAtomLeadingCarrierTone->ChosenBlocks();
  if (chosen_.empty() && withoutCarrier.empty()) {
    return {};
  }
  std::ostringstream text;
  text << "Atom blocks chosen automatically; the same as";
  for (const auto& [block, name] : chosen_) {
    text << " -z " << block << ' ' << name;
  }
  for (const std::int16_t block : withoutCarrier) {
    text << " -u " << block;
  }
  text << ".\n";
  return text.str();
}

std::string DataFormatsImplementation::FormatInForce() const {
  // BBC blocks are framed 8N1 like plain 8N1 data, but they are checked and listed; so the
  // kind of block names the format before its frame does. An "8N1" entry thus turns
  // a section read as BBC blocks into plain data, as a user who asks for 8N1 there expects.
  const InputSourceProcessing_ns::BlockForm& form = *InputSourceProcessing_ns::gBlockForm;
  const DataBlockProcessing_ns::BlockKindRow& row = DataBlockProcessing_ns::KindRow(form.Kind());
  return row.formatName != nullptr ? std::string(row.formatName) : form.FormatName();
}

bool DataFormatsImplementation::FormatChangesHere() const {
  const auto entry = formats.find(InputSourceProcessing_ns::gBlockForm->BlockNumber());
  return entry != formats.end() && entry->second != FormatInForce();
}

void DataFormatsImplementation::ApplyForNextBlock(bool followedByCarrier) {
  FollowPlanHere();
  InputSourceProcessing_ns::BlockForm& form = *InputSourceProcessing_ns::gBlockForm;
  if (followedByCarrier) {
    ApplyIfChanged();
  } else if (FormatChangesHere()) {
    // No carrier tone between the blocks: the new format's bytes start right after the old.
    ApplyDataFormat(form.BlockNumber());
    form.SetDataFollows(true);
  }
}

void DataFormatsImplementation::ApplyIfChanged() {
  FollowPlanHere();
  InputSourceProcessing_ns::BlockForm& form = *InputSourceProcessing_ns::gBlockForm;
  if (FormatChangesHere()) {
    ApplyDataFormat(form.BlockNumber());
    form.SetDataFollows(false);
  }
}

void DataFormatsImplementation::ApplyDataFormat(std::int16_t blockNumber) {
  const auto entry = formats.find(blockNumber);
  if (entry == formats.end()) {
    return;
  }
  const std::string& name = entry->second;
  InputSourceProcessing_ns::BlockForm& form = *InputSourceProcessing_ns::gBlockForm;
  const DataBlockProcessing_ns::BlockKindRow& row = DataBlockProcessing_ns::KindNamed(name);
  form.SetKind(row.kind);
  SelectHandler();
  // A kind of block has its framing; a defined format is named after its own.
  const bool standard = row.formatName != nullptr;
  if (standard) {
    form.SetDataBits(row.dataBits);
    form.SetParity(row.parity);
    form.SetStopBits(row.stopBits);
  } else {
    form.SetDataBits(static_cast<std::uint8_t>(name[kDataBitsCharacter] - '0'));
    form.SetParity(name[kParityCharacter]);
    form.SetStopBits(static_cast<std::int8_t>(name[kStopBitsCharacter] - '0'));
  }
  form.SetImplicitFormat(standard || name == form.DefaultFormatName());
  if (row.formsRun) {
    if (gAtomDataBlock->NoAtomRun()) {
      gAtomDataBlock->BeginAtomRun();
    }
  } else {
    gAtomDataBlock->EndAtomRun();
  }
}

DataFormats* gDataFormats = nullptr;
std::unique_ptr<DataFormats> CreateDataFormats() {
  return std::make_unique<DataFormatsImplementation>();
}

}  // namespace DataBlockProcessing_ns
