// The tape as found: the records the decoder adds as it meets each stretch of the recording,
// and what is worked out from them at the end (files, missing blocks, warnings, counts).
// Results stage.
//
// Block headers are read here again from the bytes the driver hands over, with the data blocks
// stage's reading of them (Blockheaders.h), so that the handlers need no change to say what
// they found. A BBC header is trusted only when its CRC
// matches: the name and numbers of a header that failed it would be guesses.
#include "engine/results/Tapefindings.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <utility>

#include "engine/datablocks/Blockheaders.h"
#include "engine/input/Soundinterface.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"

namespace Results_ns {

TapeFindings* gTapeFindings = nullptr;

namespace {

using DataBlockProcessing_ns::AtomHeader;
using DataBlockProcessing_ns::BBCHeader;
using DataBlockProcessing_ns::ByteStore;
using DataBlockProcessing_ns::PrintableName;
namespace AtomLayout = DataBlockProcessing_ns::AtomLayout;
namespace BBCLayout = DataBlockProcessing_ns::BBCLayout;

// A gap this short inside a run of data is most likely a dropout of the recording.
constexpr double kDropoutLimitSeconds = 0.02;

// A BBC block starts with its sync byte and holds at least a one-letter name, its zero byte and
// the header's nineteen bytes after it: anything shorter, or without the sync byte, that was
// read in whole frames is not a BBC block but a loader's own data.
constexpr std::size_t kShortestBBCHeader = DataBlockProcessing_ns::BBCLayout::kDataOffset + 2;
// Bytes read this soon after a defective block are the rest of it, not data of their own.
constexpr double kContinuationSeconds = 0.5;

// A carrier tone of fewer waves than this, without a dummy byte, is a scrap: noise, or the end
// of a tone that the recording lost. Scraps and security waves this close together belong to
// one stretch; a stretch of at least this many scraps and waves, without a block, is one where
// the tape had signal but no block could be read.
constexpr std::int32_t kScrapWaves = 100;
constexpr double kScrapJoinSeconds = 1.0;
constexpr std::size_t kLeastScrapsLost = 8;
constexpr std::int64_t kLeastWavesLost = 40;
constexpr double kShortestLostSeconds = 0.5;

// Lone bytes this close together, each after a scrap of carrier tone, are bytes in another
// framing (two stop bits, say) read one at a time: custom data.
constexpr double kByteScrapJoinSeconds = 0.1;
constexpr std::size_t kLeastByteScraps = 3;

/// The header fields of a BBC block whose header CRC matches; the check state of the block.
void ReadBBCHeader(const ByteStore& store, BlockFound& block) {
  block.check = CheckState::kIncomplete;
  const std::optional<BBCHeader> header = DataBlockProcessing_ns::ReadBBCHeader(store);
  if (!header) return;
  if (!header->NameFits() || !BBCHeaderCRCMatches(store, *header)) {
    block.check = CheckState::kBad;
    return;
  }
  const std::size_t t = header->nameEnd;
  block.fileName = PrintableName(store, BBCLayout::kNameStart, t);
  block.nameBytes = std::string(store.begin() + BBCLayout::kNameStart, store.begin() + t);
  block.loadAddress = header->loadAddress;
  block.executionAddress = header->executionAddress;
  block.blockNumber = header->blockNumber;
  block.dataLength = header->dataLength;
  block.flags = header->flags;
  block.lastBlock = header->LastBlock();
  if (header->dataLength == 0) {
    block.check = CheckState::kOk;
  } else if (store.size() < header->DataEnd() + BBCLayout::kCRCBytes) {
    block.check = CheckState::kIncomplete;
  } else {
    block.check = BBCDataCRCMatches(store, *header) ? CheckState::kOk : CheckState::kBad;
  }
}

/// The header fields of an Atom header block; its check state waits for the check byte.
void ReadAtomHeader(const ByteStore& store, BlockFound& block) {
  block.check = CheckState::kIncomplete;
  const std::optional<AtomHeader> header = DataBlockProcessing_ns::ReadAtomHeader(store);
  if (!header) return;
  const std::size_t c = header->nameEnd;
  block.fileName = PrintableName(store, AtomLayout::kSyncBytes, c);
  block.nameBytes = std::string(store.begin() + AtomLayout::kSyncBytes, store.begin() + c);
  block.flags = header->flags;
  block.lastBlock = header->LastBlock();
  block.blockNumber = header->blockNumber;
  block.dataLength = header->dataLength;
  block.executionAddress = header->executionAddress;
  block.loadAddress = header->loadAddress;
}

class TapeFindingsImplementation final : public TapeFindings {
 public:
  void SetInput(const InputFacts& facts) override { input_ = facts; }
  const InputFacts& Input() const override { return input_; }
  void AddSetting(const Setting& setting) override { settings_.push_back(setting); }
  const std::vector<Setting>& Settings() const override { return settings_; }
  void RequestReport() override { reportRequested_ = true; }
  bool ReportRequested() const override { return reportRequested_; }

  void AddCarrier(const CarrierFound& carrier) override {
    if (!blocksOnly_) carriers_.push_back(carrier);
  }
  void AddGap(std::uint64_t samples) override {
    if (blocksOnly_) return;
    GapFound gap;
    gap.endSample = StretchEnd();
    gap.startSample = gap.endSample > samples ? gap.endSample - samples : 0;
    gap.seconds = input_.samplingRate == 0
                      ? 0.0
                      : static_cast<double>(samples) / static_cast<double>(input_.samplingRate);
    gaps_.push_back(gap);
  }
  void AddSecurityWaves(std::int32_t waves) override {
    if (!blocksOnly_) security_.push_back({StretchEnd(), waves});
  }
  void AddPhaseChange(const PhaseChangeFound& change) override { phases_.push_back(change); }
  void AddBaudRateChange(const BaudRateChangeFound& change) override { bauds_.push_back(change); }
  void NoteBlockBytesStart(std::uint64_t sample) override {
    spanStart_ = sample;
    spanEnd_ = sample;
    bytesPending_ = true;
  }
  void NoteBlockBytesEnd(std::uint64_t sample) override { spanEnd_ = sample; }
  void NoteBlockBytesCleared() override { bytesPending_ = false; }
  void NoteWavesRead(std::int64_t waves) override { wavesRead_ = waves; }

  void AddBlock(const BlockReading& reading, const ByteStore& bytes, BlockState state,
                std::optional<std::size_t> chunkOffset) override {
    const BlockKind kind = reading.kind;
    BlockFound block;
    block.kind = kind;
    block.format = reading.format;
    block.baudRate = reading.baudRate;
    block.state = state;
    block.bytesRead = bytes.size();
    block.startSample = spanStart_;
    block.endSample = std::max(spanEnd_, spanStart_);
    block.chunkOffset = chunkOffset;
    switch (kind) {
      case BlockKind::kBBC:
        ReadBBCHeader(bytes, block);
        if (state == BlockState::kDefective && !block.fileName && !ContinuesDefectiveBlock() &&
            (bytes.size() < kShortestBBCHeader ||
             bytes[0] != DataBlockProcessing_ns::BBCLayout::kSyncByte)) {
          block.state = BlockState::kCustom;
          block.check = CheckState::kNone;
          block.dataLength = static_cast<std::uint32_t>(bytes.size());
        }
        break;
      case BlockKind::kAtomHeader:
        ReadAtomHeader(bytes, block);
        if (state == BlockState::kDefective) block.check = CheckState::kBad;
        break;
      case BlockKind::kAtomData:
      case BlockKind::kAtomDataWithoutHeader:
        block.dataLength = static_cast<std::uint32_t>(bytes.size());
        block.check = CheckState::kIncomplete;  // until the check byte comes
        // Read at once after a check byte, with no header of its own (as -u reads a block):
        // a loader's block, checked by the check byte after it against its own bytes alone.
        if (!TakeFileFromAtomHeader(block)) {
          block.kind = BlockKind::kAtomDataWithoutHeader;
          headerlessSum_ = 0;
          for (const std::uint8_t byte : bytes) headerlessSum_ += byte;
        }
        break;
      case BlockKind::kAtomCheckByte:
        block.dataLength = static_cast<std::uint32_t>(bytes.size());
        break;
      case BlockKind::kDefined:
        block.dataLength = static_cast<std::uint32_t>(bytes.size());
        break;
    }
    blocks_.push_back(std::move(block));
    bytesPending_ = false;
  }

  std::optional<std::uint64_t> PendingBlockStart() const override {
    if (!bytesPending_) return std::nullopt;
    return spanStart_;
  }

  void AddRecoveredBlock(const BlockReading& reading, const ByteStore& bytes,
                         const RecoveryFound& recovery, std::uint64_t startSample,
                         std::uint64_t endSample, std::optional<std::size_t> chunkOffset,
                         bool replacing) override {
    BlockFound block;
    block.kind = BlockKind::kBBC;
    block.format = reading.format;
    block.baudRate = reading.baudRate;
    block.state = BlockState::kGood;
    block.bytesRead = bytes.size();
    block.startSample = startSample;
    block.endSample = std::max(startSample, endSample);
    block.chunkOffset = chunkOffset;
    block.recovery = recovery;
    ReadBBCHeader(bytes, block);
    if (replacing && !blocks_.empty()) {
      blocks_.back() = std::move(block);
    } else {
      blocks_.push_back(std::move(block));
    }
  }

  void DropLastBlock() override {
    if (!blocks_.empty()) blocks_.pop_back();
  }

  void CompleteFromFragments(const ByteStore& whole) override {
    BlockFound read;
    ReadBBCHeader(whole, read);
    // The pieces run back from the newest block to the last one that was not defective.
    std::size_t first = blocks_.size();
    while (first > 0 && blocks_[first - 1].kind == BlockKind::kBBC &&
           (blocks_[first - 1].state == BlockState::kDefective ||
            blocks_[first - 1].state == BlockState::kCustom)) {
      --first;
    }
    for (std::size_t i = first; i < blocks_.size(); ++i) {
      BlockFound& piece = blocks_[i];
      piece.state = BlockState::kRecovered;
      piece.fileName = read.fileName;
      piece.blockNumber = read.blockNumber;
      piece.loadAddress = read.loadAddress;
      piece.executionAddress = read.executionAddress;
      piece.dataLength = read.dataLength;
      piece.flags = read.flags;
      piece.lastBlock = read.lastBlock;
      piece.check = read.check;
    }
    if (!blocks_.empty()) recoveredEnds_.push_back(blocks_.size() - 1);
  }

  // The check byte sums header and data: both get its verdict; the data block, which it
  // follows, is the one that is defective when it does not match.
  void NoteAtomCheckByte(bool matches) override {
    const CheckState check = matches ? CheckState::kOk : CheckState::kBad;
    for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) {
      if (block->kind != BlockKind::kAtomData) continue;
      block->check = check;
      if (!matches) block->state = BlockState::kDefective;
      const auto header = std::next(block);
      if (header != blocks_.rend() && header->kind == BlockKind::kAtomHeader &&
          header->state == BlockState::kGood) {
        header->check = check;
      }
      return;
    }
  }

  void NoteLoneByte(std::uint64_t sample) override { loneBytes_.push_back(sample); }

  void NoteCheckByteValue(std::uint8_t byte) override {
    if (blocks_.empty() || blocks_.back().kind != BlockKind::kAtomDataWithoutHeader ||
        blocks_.back().check != CheckState::kIncomplete) {
      return;
    }
    const bool matches = byte == headerlessSum_;
    blocks_.back().check = matches ? CheckState::kOk : CheckState::kBad;
    if (!matches) blocks_.back().state = BlockState::kDefective;
  }

  void NoteInterruption(const InterruptionFound& interruption) override {
    interruption_ = interruption;
  }

  void Conclude() override {
    files_.clear();
    missing_.clear();
    warnings_.clear();
    lost_.clear();
    custom_.clear();
    FindCustomData();
    FindLostStretches();
    GroupIntoFiles();
    FindIncompleteFiles();
    CollectWarnings();
  }

  void KeepBlocksOnly() override { blocksOnly_ = true; }

  const std::vector<CarrierFound>& Carriers() const override { return carriers_; }
  const std::vector<GapFound>& Gaps() const override { return gaps_; }
  const std::vector<SecurityWavesFound>& SecurityWaves() const override { return security_; }
  const std::vector<PhaseChangeFound>& PhaseChanges() const override { return phases_; }
  const std::vector<BaudRateChangeFound>& BaudRateChanges() const override { return bauds_; }
  const std::vector<BlockFound>& Blocks() const override { return blocks_; }
  const std::vector<FileFound>& Files() const override { return files_; }
  const std::vector<MissingBlock>& Missing() const override { return missing_; }
  const std::vector<Warning>& Warnings() const override { return warnings_; }
  const std::vector<LostStretch>& LostStretches() const override { return lost_; }
  const std::vector<CustomData>& Custom() const override { return custom_; }
  void AddAdvice(const AdviceFound& advice) override { advice_.push_back(advice); }
  const std::vector<AdviceFound>& Advice() const override { return advice_; }
  const std::optional<InterruptionFound>& Interruption() const override { return interruption_; }

  Counts Totals() const override {
    Counts counts;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const BlockFound& block = blocks_[i];
      if (block.kind == BlockKind::kAtomCheckByte) continue;
      switch (block.state) {
        case BlockState::kGood:
          ++counts.blocks;
          ++counts.goodBlocks;
          break;
        case BlockState::kDefective:
          ++counts.blocks;
          ++counts.defectiveBlocks;
          break;
        case BlockState::kRecovered:
          ++counts.recoveredPieces;
          if (CompletesRecoveredBlock(i)) {
            ++counts.blocks;
            ++counts.goodBlocks;
          }
          break;
        case BlockState::kCustom:
          break;
      }
    }
    counts.missingBlocks = static_cast<int>(missing_.size());
    counts.files = static_cast<int>(files_.size());
    for (const FileFound& file : files_) {
      if (file.ended && file.defectiveBlocks == 0 && file.missingBlocks == 0) {
        ++counts.completeFiles;
      }
      if (file.incomplete) ++counts.incompleteFiles;
    }
    counts.customData = static_cast<int>(custom_.size());
    counts.lostStretches = static_cast<int>(lost_.size());
    counts.carriers = static_cast<int>(carriers_.size());
    for (const CarrierFound& carrier : carriers_) counts.carrierWaves += carrier.waves;
    counts.gaps = static_cast<int>(gaps_.size());
    counts.securityRuns = static_cast<int>(security_.size());
    counts.wavesRead = wavesRead_;
    return counts;
  }

  bool HasDataFaults() const override {
    const Counts counts = Totals();
    // Custom data alone is no tape that loads: without a single block it is no data at all.
    return counts.blocks == 0 || counts.defectiveBlocks > 0 || counts.missingBlocks > 0 ||
           counts.incompleteFiles > 0 || counts.lostStretches > 0;
  }

  void TakeOver(TapeFindings& other) override {
    auto& from = dynamic_cast<TapeFindingsImplementation&>(other);
    if (&from == this) return;
    input_ = std::exchange(from.input_, {});
    settings_ = std::exchange(from.settings_, {});
    carriers_ = std::exchange(from.carriers_, {});
    gaps_ = std::exchange(from.gaps_, {});
    security_ = std::exchange(from.security_, {});
    phases_ = std::exchange(from.phases_, {});
    bauds_ = std::exchange(from.bauds_, {});
    blocks_ = std::exchange(from.blocks_, {});
    recoveredEnds_ = std::exchange(from.recoveredEnds_, {});
    files_ = std::exchange(from.files_, {});
    missing_ = std::exchange(from.missing_, {});
    warnings_ = std::exchange(from.warnings_, {});
    interruption_ = std::exchange(from.interruption_, {});
    spanStart_ = from.spanStart_;
    spanEnd_ = from.spanEnd_;
    bytesPending_ = from.bytesPending_;
    wavesRead_ = from.wavesRead_;
  }

 private:
  std::uint64_t StretchEnd() const { return bytesPending_ ? spanStart_ : FrontSample(); }

  /// The bytes now read follow a defective block closely (a dropout, an extra stop bit, a
  /// scrap of tone between): the rest of that block, part of its damage.
  bool ContinuesDefectiveBlock() const {
    if (blocks_.empty() || blocks_.back().state != BlockState::kDefective) return false;
    const auto near = static_cast<std::uint64_t>(kContinuationSeconds * input_.samplingRate);
    return spanStart_ <= blocks_.back().endSample + near;
  }

  bool CompletesRecoveredBlock(std::size_t index) const {
    return std::find(recoveredEnds_.begin(), recoveredEnds_.end(), index) != recoveredEnds_.end();
  }

  /// An Atom data block belongs to the header read just before it.
  /// False when no header comes before it (another data block does, or nothing).
  bool TakeFileFromAtomHeader(BlockFound& block) const {
    for (auto earlier = blocks_.rbegin(); earlier != blocks_.rend(); ++earlier) {
      if (earlier->kind == BlockKind::kAtomCheckByte) continue;
      if (earlier->kind != BlockKind::kAtomHeader) return false;
      block.fileName = earlier->fileName;
      block.blockNumber = earlier->blockNumber;
      block.loadAddress = earlier->loadAddress;
      block.executionAddress = earlier->executionAddress;
      block.lastBlock = earlier->lastBlock;
      return true;
    }
    return false;
  }

  /// Blocks numbered within a file: a block of the same name (compared as bytes) whose number
  /// follows the last one read continues the file; block 0, another name, or a file already
  /// ended start a new one. A defective block whose header could not be read goes to the file
  /// being read, where it stands in for one of the numbers that file skips.
  ///
  /// A number skipped is missing only where the tape shows that something was lost between the
  /// two blocks: a defective block, custom data, a gap or a lost stretch. Where one block
  /// follows another cleanly, the numbers are the loader's own scheme (steps of 255, a name
  /// for every block numbered on from &0100), and nothing is missing. A file that starts at a
  /// number above 0 misses the numbers before it by the same rule, judged from the block
  /// before it on the tape (a gap between files is where the recorder stopped, no loss); at the
  /// start of the recording they are missing.
  void GroupIntoFiles() {
    std::optional<std::size_t> open;
    int lastNumber = -1;
    int unnamedSinceLast = 0;
    std::optional<std::size_t> lastInFile;
    std::optional<std::size_t> lastCounted;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      BlockFound& block = blocks_[i];
      if (block.kind == BlockKind::kAtomCheckByte || block.kind == BlockKind::kDefined ||
          block.kind == BlockKind::kAtomDataWithoutHeader || block.state == BlockState::kCustom) {
        continue;
      }
      const bool counted = block.state != BlockState::kRecovered || CompletesRecoveredBlock(i);
      // An Atom data block shares its header's number: it is counted, but numbers nothing.
      const bool atomData = block.kind == BlockKind::kAtomData;
      if (!block.fileName || !block.blockNumber) {
        if (!open || files_[*open].ended) {
          FileFound file;
          file.name = "?";
          files_.push_back(file);
          open = files_.size() - 1;
          lastNumber = -1;
          lastInFile.reset();
        }
        AddToFile(*open, i, counted);
        ++unnamedSinceLast;
        continue;
      }
      const int number = *block.blockNumber;
      const std::string& bytes = block.nameBytes ? *block.nameBytes : *block.fileName;
      const bool continues = open && !files_[*open].ended &&
                             (openNameBytes_ == bytes || files_[*open].name == "?") &&
                             number >= lastNumber && number != 0;
      if (!continues && !(atomData && open)) {
        FileFound file;
        file.name = *block.fileName;
        files_.push_back(file);
        open = files_.size() - 1;
        openNameBytes_ = bytes;
        lastNumber = -1;
        unnamedSinceLast = 0;
        lastInFile.reset();
      }
      FileFound& file = files_[*open];
      if (file.name == "?") {
        file.name = *block.fileName;
        openNameBytes_ = bytes;
      }
      if (!file.loadAddress) file.loadAddress = block.loadAddress;
      if (!file.executionAddress) file.executionAddress = block.executionAddress;
      if (counted && !atomData && number > lastNumber) {
        // The block before this one of its file, or for a file's first block the block before
        // it on the tape: nothing lost between them means the numbers skipped were never there.
        // Between two files a gap is where the recorder stopped: no trace of a loss there.
        const std::optional<std::size_t> before = lastInFile ? lastInFile : lastCounted;
        const bool lostBetween = !before || TraceBetween(*before, i, lastInFile.has_value()) ||
                                 FirstBlockLostAfterWholeFile(*open, number, lastNumber);
        const int skipped = lostBetween ? number - lastNumber - 1 - unnamedSinceLast : 0;
        for (int n = number - skipped; n < number; ++n) {
          missing_.push_back({*open, n, block.startSample});
          ++file.missingBlocks;
        }
        if (block.dataLength && block.kind != BlockKind::kAtomHeader)
          file.length += *block.dataLength;
        lastNumber = number;
        unnamedSinceLast = 0;
      }
      if (atomData && block.dataLength) file.length += *block.dataLength;
      AddToFile(*open, i, counted);
      if (counted && block.state != BlockState::kDefective) {
        lastInFile = i;
        lastCounted = i;
      }
      // An Atom data block still belongs to the file whose last header it follows.
      if (block.lastBlock && (block.kind != BlockKind::kAtomHeader || !AtomDataFollows(i))) {
        file.ended = block.state != BlockState::kDefective || file.ended;
      }
    }
  }

  /// A file whose first block read is block 1, right after a file that ended with its last
  /// block: block 0 was lost where the recording holds no trace (silence after the gap between
  /// the files). A loader's own numbering (names that change with every block, numbers from
  /// &0100) does not start again at 1 after a whole file.
  bool FirstBlockLostAfterWholeFile(std::size_t file, int number, int lastNumber) const {
    return lastNumber == -1 && number == 1 && file > 0 && files_[file - 1].ended;
  }

  /// Whether the tape between two blocks shows a loss: a block between them that is defective
  /// or custom data, a lost stretch, or (within a file, where the tone runs on) a gap.
  bool TraceBetween(std::size_t before, std::size_t after, bool gapsCount) const {
    for (std::size_t i = before + 1; i < after; ++i) {
      if (blocks_[i].state == BlockState::kDefective || blocks_[i].state == BlockState::kCustom) {
        return true;
      }
    }
    const std::uint64_t from = blocks_[before].endSample;
    const std::uint64_t to = blocks_[after].startSample;
    for (const GapFound& gap : gaps_) {
      if (gapsCount && gap.endSample > from && gap.startSample < to) return true;
    }
    return LostBetween(from, to);
  }

  bool LostBetween(std::uint64_t from, std::uint64_t to) const {
    return std::any_of(lost_.begin(), lost_.end(), [&](const LostStretch& stretch) {
      return stretch.endSample > from && stretch.startSample < to;
    });
  }

  /// A file without its last block is incomplete where the recording ends after it (unless
  /// the run was interrupted), or where a defective block or a lost stretch lies between it
  /// and the next good block of another file.
  void FindIncompleteFiles() {
    for (std::size_t f = 0; f < files_.size(); ++f) {
      FileFound& file = files_[f];
      if (file.ended || file.blocks.empty()) continue;
      const std::size_t last = file.blocks.back();
      std::optional<std::size_t> next;
      bool lost = false;
      for (std::size_t i = last + 1; i < blocks_.size() && !next; ++i) {
        const BlockFound& block = blocks_[i];
        if (block.state == BlockState::kDefective) lost = true;
        if (block.file && *block.file != f && block.state != BlockState::kDefective) next = i;
      }
      if (!next) {
        file.incomplete = !interruption_;
      } else {
        file.incomplete = lost || LostBetween(blocks_[last].endSample, blocks_[*next].startSample);
      }
    }
  }

  /// Custom blocks as read, and runs of lone bytes close together.
  void FindCustomData() {
    for (const BlockFound& block : blocks_) {
      if (block.state != BlockState::kCustom) continue;
      custom_.push_back({block.startSample, block.endSample, block.bytesRead,
                         block.bytesRead > 0 && block.bytesRead < kShortestBBCHeader
                             ? "a fragment between blocks"
                             : "a block in a loader's own layout"});
    }
    const double rate = input_.samplingRate;
    const auto join = static_cast<std::uint64_t>(kByteScrapJoinSeconds * rate);
    for (std::size_t first = 0; first < loneBytes_.size();) {
      std::size_t last = first;
      while (last + 1 < loneBytes_.size() && loneBytes_[last + 1] <= loneBytes_[last] + join) {
        ++last;
      }
      if (last - first + 1 >= kLeastByteScraps) {
        custom_.push_back({loneBytes_[first], loneBytes_[last], last - first + 1,
                           "bytes between scraps of carrier tone (another framing)"});
      }
      first = last + 1;
    }
    std::sort(custom_.begin(), custom_.end(), [](const CustomData& a, const CustomData& b) {
      return a.startSample < b.startSample;
    });
  }

  /// Stretches of scraps of tone and security waves without a block among them.
  void FindLostStretches() {
    struct Scrap {
      std::uint64_t start;
      std::uint64_t end;
      std::int32_t waves;
    };
    std::vector<Scrap> scraps;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> breaks;
    // A scrap of tone that a lone byte follows at once is the lead of a byte in another
    // framing: custom data, not a scrap of a lost stretch.
    const auto joinByte = static_cast<std::uint64_t>(kByteScrapJoinSeconds * input_.samplingRate);
    const auto leadsAByte = [&](const CarrierFound& carrier) {
      const auto after = std::lower_bound(loneBytes_.begin(), loneBytes_.end(), carrier.endSample);
      return after != loneBytes_.end() && *after <= carrier.endSample + joinByte;
    };
    for (const CarrierFound& carrier : carriers_) {
      if (leadsAByte(carrier)) continue;
      if (carrier.waves < kScrapWaves && !carrier.dummyByte) {
        scraps.push_back({carrier.startSample, carrier.endSample, carrier.waves});
      } else if (!carrier.dummyByte || carrier.waves >= kScrapWaves) {
        breaks.emplace_back(carrier.startSample, carrier.endSample);
      }
    }
    for (const SecurityWavesFound& run : security_) {
      scraps.push_back({run.sample, run.sample, run.waves});
    }
    for (const BlockFound& block : blocks_) breaks.emplace_back(block.startSample, block.endSample);
    std::sort(scraps.begin(), scraps.end(),
              [](const Scrap& a, const Scrap& b) { return a.start < b.start; });
    const double rate = input_.samplingRate;
    const auto join = static_cast<std::uint64_t>(kScrapJoinSeconds * rate);
    const auto shortest = static_cast<std::uint64_t>(kShortestLostSeconds * rate);
    const auto brokenBetween = [&](std::uint64_t from, std::uint64_t to) {
      return std::any_of(breaks.begin(), breaks.end(),
                         [&](const auto& span) { return span.second > from && span.first < to; });
    };
    std::size_t first = 0;
    while (first < scraps.size()) {
      std::size_t last = first;
      std::uint64_t end = scraps[first].end;
      std::int64_t waves = scraps[first].waves;
      while (last + 1 < scraps.size() && scraps[last + 1].start <= end + join &&
             !brokenBetween(end, scraps[last + 1].start)) {
        ++last;
        end = std::max(end, scraps[last].end);
        waves += scraps[last].waves;
      }
      if (last - first + 1 >= kLeastScrapsLost && waves >= kLeastWavesLost &&
          end - scraps[first].start >= shortest) {
        lost_.push_back({scraps[first].start, end});
      }
      first = last + 1;
    }
  }

  bool AtomDataFollows(std::size_t header) const {
    return header + 1 < blocks_.size() && blocks_[header + 1].kind == BlockKind::kAtomData;
  }

  void AddToFile(std::size_t fileIndex, std::size_t blockIndex, bool counted) {
    FileFound& file = files_[fileIndex];
    BlockFound& block = blocks_[blockIndex];
    block.file = fileIndex;
    file.blocks.push_back(blockIndex);
    if (block.state == BlockState::kDefective) {
      ++file.defectiveBlocks;
    } else if (counted) {
      ++file.goodBlocks;
    }
  }

  void CollectWarnings() {
    for (const GapFound& gap : gaps_) {
      if (gap.seconds < kDropoutLimitSeconds) {
        warnings_.push_back(
            {"possible-dropout", "a gap shorter than 0.02 seconds", gap.startSample});
      }
    }
    for (const BlockFound& block : blocks_) {
      if (block.state != BlockState::kDefective) continue;
      std::string text = "defective block";
      if (block.fileName && block.blockNumber) {
        std::ostringstream name;
        name << " " << *block.fileName << " block " << *block.blockNumber;
        text += name.str();
      }
      text += std::string(" (") + CheckStateName(block.check) + ")";
      warnings_.push_back({"defective-block", text, block.startSample});
    }
    for (const MissingBlock& hole : missing_) {
      std::ostringstream text;
      text << "missing block " << files_[hole.file].name << " block " << hole.blockNumber;
      warnings_.push_back({"missing-block", text.str(), hole.sample});
    }
    for (const FileFound& file : files_) {
      if (!file.incomplete) continue;
      const BlockFound& last = blocks_[file.blocks.back()];
      warnings_.push_back(
          {"incomplete-file", "file " + file.name + ": no last block", last.endSample});
    }
    for (const LostStretch& stretch : lost_) {
      warnings_.push_back({"lost-stretch",
                           "tape signal but no block read until " +
                               TapeTime(stretch.endSample, input_.samplingRate),
                           stretch.startSample});
    }
    for (const CustomData& data : custom_) {
      warnings_.push_back({"custom-data",
                           "custom data, kept as read: no check confirms it (" + data.what + ", " +
                               std::to_string(data.bytes) + " bytes)",
                           data.startSample});
    }
    if (Totals().blocks == 0 && !interruption_) {
      warnings_.push_back({"nothing-found", "no data block was found", std::nullopt});
    }
    if (interruption_) {
      warnings_.push_back({"interrupted",
                           "the conversion was interrupted by " + interruption_->name,
                           std::nullopt});
    }
  }

  InputFacts input_;
  bool blocksOnly_ = false;
  std::vector<Setting> settings_;
  std::vector<CarrierFound> carriers_;
  std::vector<GapFound> gaps_;
  std::vector<SecurityWavesFound> security_;
  std::vector<PhaseChangeFound> phases_;
  std::vector<BaudRateChangeFound> bauds_;
  std::vector<BlockFound> blocks_;
  std::vector<std::size_t> recoveredEnds_;
  std::vector<FileFound> files_;
  std::vector<MissingBlock> missing_;
  std::vector<Warning> warnings_;
  std::vector<LostStretch> lost_;
  std::vector<CustomData> custom_;
  std::vector<AdviceFound> advice_;
  std::string openNameBytes_;
  std::uint8_t headerlessSum_ = 0;
  std::vector<std::uint64_t> loneBytes_;
  std::optional<InterruptionFound> interruption_;
  std::uint64_t spanStart_ = 0;
  std::uint64_t spanEnd_ = 0;
  bool bytesPending_ = false;
  bool reportRequested_ = false;
  std::int64_t wavesRead_ = -1;
};

}  // namespace

std::unique_ptr<TapeFindings> CreateTapeFindings() {
  return std::make_unique<TapeFindingsImplementation>();
}

void NoteCarrier(std::int32_t waves, bool dummyByte, std::uint64_t startSample,
                 std::uint64_t endSample) {
  if (gTapeFindings != nullptr) {
    gTapeFindings->AddCarrier({startSample, std::max(endSample, startSample), waves, dummyByte});
  }
}

void NoteGap(std::uint64_t samples) {
  if (gTapeFindings != nullptr) gTapeFindings->AddGap(samples);
}

void NoteSecurityWaves(std::int32_t waves) {
  if (gTapeFindings != nullptr) gTapeFindings->AddSecurityWaves(waves);
}

void NotePhaseChange(std::uint64_t sample, int degrees, const char* origin) {
  if (gTapeFindings != nullptr) gTapeFindings->AddPhaseChange({sample, degrees, origin});
}

void NoteBaudRateChange(int block, int baudRate, const char* origin) {
  if (gTapeFindings != nullptr) {
    gTapeFindings->AddBaudRateChange({FrontSample(), block, baudRate, origin});
  }
}

void NoteBlockBytesStart() {
  if (gTapeFindings != nullptr) gTapeFindings->NoteBlockBytesStart(FrontSample());
}

void NoteBlockBytesEnd() {
  if (gTapeFindings != nullptr) gTapeFindings->NoteBlockBytesEnd(FrontSample());
}

void NoteBlockBytesCleared() {
  if (gTapeFindings != nullptr) gTapeFindings->NoteBlockBytesCleared();
}

void NoteAtomCheckByte(bool matches) {
  if (gTapeFindings != nullptr) gTapeFindings->NoteAtomCheckByte(matches);
}

void NoteCheckByteValue(std::uint8_t byte) {
  if (gTapeFindings != nullptr) gTapeFindings->NoteCheckByteValue(byte);
}

void NoteLoneByte() {
  if (gTapeFindings != nullptr) gTapeFindings->NoteLoneByte(FrontSample());
}

std::uint64_t FrontSample() {
  if (WavesInput_ns::gInputSource == nullptr || WavesInput_ns::gWavesBuffer == nullptr) return 0;
  const std::uint64_t read = WavesInput_ns::gInputSource->Sound().SamplePosition();
  const std::uint64_t ahead = WavesInput_ns::gWavesBuffer->TotalLength();
  return read > ahead ? read - ahead : 0;
}

std::optional<std::size_t> FirstDataChunkFrom(const std::vector<std::uint8_t>& uef,
                                              std::size_t from) {
  // A chunk: 16-bit identifier and 32-bit payload length, both little-endian, then the payload.
  constexpr std::size_t kChunkHeaderBytes = 6;
  constexpr std::uint16_t kImplicitData = 0x0100;
  constexpr std::uint16_t kDefinedData = 0x0104;
  std::size_t at = from;
  while (at + kChunkHeaderBytes <= uef.size()) {
    const auto id = static_cast<std::uint16_t>(uef[at] | (uef[at + 1] << 8));
    std::size_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) length |= std::size_t{uef[at + 2 + i]} << (8 * i);
    if (id == kImplicitData || id == kDefinedData) return at;
    at += kChunkHeaderBytes + length;
  }
  return std::nullopt;
}

BlockFound BBCBlockFacts(const ByteStore& bytes) {
  BlockFound block;
  ReadBBCHeader(bytes, block);
  return block;
}

std::string TapeTime(std::uint64_t sample, std::uint32_t samplingRate) {
  if (samplingRate == 0) return "0:00:00.0";
  // Tenths of a second, rounded down so that a time never lies after its sample.
  const std::uint64_t tenths = sample * 10 / samplingRate;
  const std::uint64_t hours = tenths / 36000;
  const std::uint64_t minutes = tenths / 600 % 60;
  const std::uint64_t seconds = tenths / 10 % 60;
  std::ostringstream text;
  text << hours << ':' << std::setfill('0') << std::setw(2) << minutes << ':' << std::setw(2)
       << seconds << '.' << tenths % 10;
  return text.str();
}

const char* BlockStateName(BlockState state) {
  switch (state) {
    case BlockState::kGood:
      return "good";
    case BlockState::kDefective:
      return "defective";
    case BlockState::kRecovered:
      return "recovered";
    case BlockState::kCustom:
      return "custom";
  }
  return "good";
}

const char* BlockKindName(BlockKind kind) {
  switch (kind) {
    case BlockKind::kBBC:
      return "bbc";
    case BlockKind::kAtomHeader:
      return "atom-header";
    case BlockKind::kAtomData:
      return "atom-data";
    case BlockKind::kAtomCheckByte:
      return "atom-checkbyte";
    case BlockKind::kAtomDataWithoutHeader:
      return "atom-data-without-header";
    case BlockKind::kDefined:
      return "defined";
  }
  return "bbc";
}

const char* CheckStateName(CheckState check) {
  switch (check) {
    case CheckState::kOk:
      return "ok";
    case CheckState::kBad:
      return "bad";
    case CheckState::kIncomplete:
      return "incomplete";
    case CheckState::kNone:
      return "none";
  }
  return "none";
}

}  // namespace Results_ns
