// The tape as found: the records the decoder adds as it meets each stretch of the recording,
// and what is worked out from them at the end (files, missing blocks, warnings, counts).
// Results stage.
//
// Block headers are read here again from the bytes the driver hands over, so that the data
// blocks stage needs no change to say what it found. A BBC header is trusted only when its CRC
// matches: the name and numbers of a header that failed it would be guesses.
#include "engine/results/Tapefindings.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "engine/datablocks/Bbcdatafound.h"
#include "engine/input/Soundinterface.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"

namespace Results_ns {

TapeFindings* gTapeFindings = nullptr;

namespace {

using DataBlockProcessing_ns::ByteStore;

// BBC block layout, counted from the sync byte; t is the zero byte that ends the file name.
constexpr std::size_t kBBCNameStart = 1;
constexpr std::size_t kBBCMaxNameBytes = 10;
constexpr std::size_t kBBCLoadOffset = 1;
constexpr std::size_t kBBCExecutionOffset = 5;
constexpr std::size_t kBBCBlockNumberOffset = 9;
constexpr std::size_t kBBCLengthOffset = 11;
constexpr std::size_t kBBCFlagOffset = 13;
constexpr std::size_t kBBCHeaderCRCOffset = 18;
constexpr std::size_t kBBCDataOffset = 20;
constexpr std::size_t kCRCBytes = 2;
constexpr std::uint8_t kBBCLastBlockFlag = 0x80;

// Atom header layout, counted from the first of four sync bytes; c is the carriage return
// that ends the file name. Numbers are high byte first.
constexpr std::size_t kAtomSyncBytes = 4;
constexpr std::size_t kAtomMaxNameBytes = 13;
constexpr std::uint8_t kAtomNameEnd = 0x0D;
constexpr std::size_t kAtomFlagOffset = 1;
constexpr std::size_t kAtomBlockNumberOffset = 2;
constexpr std::size_t kAtomLengthOffset = 4;
constexpr std::size_t kAtomExecutionOffset = 5;
constexpr std::size_t kAtomLoadOffset = 7;
constexpr std::size_t kAtomHeaderBytesAfterName = 9;
constexpr std::uint8_t kAtomNotLastBlockFlag = 0x80;

// A gap this short inside a run of data is most likely a dropout of the recording.
constexpr double kDropoutLimitSeconds = 0.02;

constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr std::uint8_t kLastPrintable = 0x7E;

std::string PrintableName(const ByteStore& store, std::size_t begin, std::size_t end) {
  std::string name;
  for (std::size_t i = begin; i < end; ++i) {
    const std::uint8_t byte = store[i];
    name.push_back(byte >= kFirstPrintable && byte <= kLastPrintable ? static_cast<char>(byte)
                                                                     : '?');
  }
  return name;
}

std::uint32_t LittleEndian(const ByteStore& store, std::size_t at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value |= std::uint32_t{store[at + i]} << (8 * i);
  return value;
}

std::uint32_t BigEndian(const ByteStore& store, std::size_t at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | store[at + i];
  return value;
}

bool BBCCRCMatches(const ByteStore& store, std::size_t begin, std::size_t end) {
  const std::uint16_t crc = DataBlockProcessing_ns::BuildCRC(store, begin, end);
  return store[end] == (crc >> 8) && store[end + 1] == (crc & 0xFF);
}

/// The header fields of a BBC block whose header CRC matches; the check state of the block.
void ReadBBCHeader(const ByteStore& store, BlockFound& block) {
  block.check = CheckState::kIncomplete;
  if (store.size() <= kBBCNameStart) return;
  const auto zero = std::find(store.begin() + kBBCNameStart, store.end(), std::uint8_t{0});
  const auto t = static_cast<std::size_t>(zero - store.begin());
  if (t == store.size() || store.size() < t + kBBCDataOffset) return;
  const std::size_t nameBytes = t - kBBCNameStart;
  if (nameBytes == 0 || nameBytes > kBBCMaxNameBytes ||
      !BBCCRCMatches(store, kBBCNameStart, t + kBBCHeaderCRCOffset)) {
    block.check = CheckState::kBad;
    return;
  }
  block.fileName = PrintableName(store, kBBCNameStart, t);
  block.loadAddress = LittleEndian(store, t + kBBCLoadOffset, 4);
  block.executionAddress = LittleEndian(store, t + kBBCExecutionOffset, 4);
  block.blockNumber = static_cast<int>(LittleEndian(store, t + kBBCBlockNumberOffset, 2));
  block.dataLength = LittleEndian(store, t + kBBCLengthOffset, 2);
  block.flags = store[t + kBBCFlagOffset];
  block.lastBlock = (*block.flags & kBBCLastBlockFlag) != 0;
  const std::size_t dataEnd = t + kBBCDataOffset + *block.dataLength;
  if (*block.dataLength == 0) {
    block.check = CheckState::kOk;
  } else if (store.size() < dataEnd + kCRCBytes) {
    block.check = CheckState::kIncomplete;
  } else {
    block.check =
        BBCCRCMatches(store, t + kBBCDataOffset, dataEnd) ? CheckState::kOk : CheckState::kBad;
  }
}

/// The header fields of an Atom header block; its check state waits for the check byte.
void ReadAtomHeader(const ByteStore& store, BlockFound& block) {
  block.check = CheckState::kIncomplete;
  if (store.size() <= kAtomSyncBytes + 1) return;
  const auto end = std::find(store.begin() + kAtomSyncBytes + 1, store.end(), kAtomNameEnd);
  const auto c = static_cast<std::size_t>(end - store.begin());
  if (c == store.size() || c - kAtomSyncBytes > kAtomMaxNameBytes ||
      store.size() < c + kAtomHeaderBytesAfterName) {
    return;
  }
  block.fileName = PrintableName(store, kAtomSyncBytes, c);
  block.flags = store[c + kAtomFlagOffset];
  block.lastBlock = (*block.flags & kAtomNotLastBlockFlag) == 0;
  block.blockNumber = static_cast<int>(BigEndian(store, c + kAtomBlockNumberOffset, 2));
  block.dataLength = std::uint32_t{store[c + kAtomLengthOffset]} + 1;
  block.executionAddress = BigEndian(store, c + kAtomExecutionOffset, 2);
  block.loadAddress = BigEndian(store, c + kAtomLoadOffset, 2);
}

class TapeFindingsImplementation final : public TapeFindings {
 public:
  void SetInput(const InputFacts& facts) override { input_ = facts; }
  const InputFacts& Input() const override { return input_; }
  void AddSetting(const Setting& setting) override { settings_.push_back(setting); }
  const std::vector<Setting>& Settings() const override { return settings_; }
  void RequestReport() override { reportRequested_ = true; }
  bool ReportRequested() const override { return reportRequested_; }

  void AddCarrier(const CarrierFound& carrier) override { carriers_.push_back(carrier); }
  void AddGap(std::uint64_t samples) override {
    GapFound gap;
    gap.endSample = StretchEnd();
    gap.startSample = gap.endSample > samples ? gap.endSample - samples : 0;
    gap.seconds = input_.samplingRate == 0
                      ? 0.0
                      : static_cast<double>(samples) / static_cast<double>(input_.samplingRate);
    gaps_.push_back(gap);
  }
  void AddSecurityWaves(std::int32_t waves) override { security_.push_back({StretchEnd(), waves}); }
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
        break;
      case BlockKind::kAtomHeader:
        ReadAtomHeader(bytes, block);
        if (state == BlockState::kDefective) block.check = CheckState::kBad;
        break;
      case BlockKind::kAtomData:
        block.dataLength = static_cast<std::uint32_t>(bytes.size());
        block.check = CheckState::kIncomplete;  // until the check byte comes
        TakeFileFromAtomHeader(block);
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
           blocks_[first - 1].state == BlockState::kDefective) {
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

  void NoteInterruption(const InterruptionFound& interruption) override {
    interruption_ = interruption;
  }

  void Conclude() override {
    files_.clear();
    missing_.clear();
    warnings_.clear();
    GroupIntoFiles();
    CollectWarnings();
  }

  const std::vector<CarrierFound>& Carriers() const override { return carriers_; }
  const std::vector<GapFound>& Gaps() const override { return gaps_; }
  const std::vector<SecurityWavesFound>& SecurityWaves() const override { return security_; }
  const std::vector<PhaseChangeFound>& PhaseChanges() const override { return phases_; }
  const std::vector<BaudRateChangeFound>& BaudRateChanges() const override { return bauds_; }
  const std::vector<BlockFound>& Blocks() const override { return blocks_; }
  const std::vector<FileFound>& Files() const override { return files_; }
  const std::vector<MissingBlock>& Missing() const override { return missing_; }
  const std::vector<Warning>& Warnings() const override { return warnings_; }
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
      }
    }
    counts.missingBlocks = static_cast<int>(missing_.size());
    counts.files = static_cast<int>(files_.size());
    for (const FileFound& file : files_) {
      if (file.ended && file.defectiveBlocks == 0 && file.missingBlocks == 0) {
        ++counts.completeFiles;
      }
    }
    counts.carriers = static_cast<int>(carriers_.size());
    for (const CarrierFound& carrier : carriers_) counts.carrierWaves += carrier.waves;
    counts.gaps = static_cast<int>(gaps_.size());
    counts.securityRuns = static_cast<int>(security_.size());
    counts.wavesRead = wavesRead_;
    return counts;
  }

  bool HasDataFaults() const override {
    const Counts counts = Totals();
    return counts.blocks == 0 || counts.defectiveBlocks > 0 || counts.missingBlocks > 0;
  }

 private:
  std::uint64_t StretchEnd() const { return bytesPending_ ? spanStart_ : FrontSample(); }

  bool CompletesRecoveredBlock(std::size_t index) const {
    return std::find(recoveredEnds_.begin(), recoveredEnds_.end(), index) != recoveredEnds_.end();
  }

  /// An Atom data block belongs to the header read just before it.
  void TakeFileFromAtomHeader(BlockFound& block) const {
    for (auto earlier = blocks_.rbegin(); earlier != blocks_.rend(); ++earlier) {
      if (earlier->kind == BlockKind::kAtomCheckByte) continue;
      if (earlier->kind != BlockKind::kAtomHeader) return;
      block.fileName = earlier->fileName;
      block.blockNumber = earlier->blockNumber;
      block.loadAddress = earlier->loadAddress;
      block.executionAddress = earlier->executionAddress;
      block.lastBlock = earlier->lastBlock;
      return;
    }
  }

  /// Blocks numbered within a file: a block of the same name whose number follows the last one
  /// read continues the file; block 0, another name, or a file already ended start a new one.
  /// A defective block whose header could not be read goes to the file being read, where it
  /// stands in for one of the numbers that file skips.
  void GroupIntoFiles() {
    std::optional<std::size_t> open;
    int lastNumber = -1;
    int unnamedSinceLast = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      BlockFound& block = blocks_[i];
      if (block.kind == BlockKind::kAtomCheckByte || block.kind == BlockKind::kDefined) continue;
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
        }
        AddToFile(*open, i, counted);
        ++unnamedSinceLast;
        continue;
      }
      const int number = *block.blockNumber;
      const bool continues = open && !files_[*open].ended &&
                             (files_[*open].name == *block.fileName || files_[*open].name == "?") &&
                             number >= lastNumber && number != 0;
      if (!continues && !(atomData && open)) {
        FileFound file;
        file.name = *block.fileName;
        files_.push_back(file);
        open = files_.size() - 1;
        lastNumber = -1;
        unnamedSinceLast = 0;
      }
      FileFound& file = files_[*open];
      if (file.name == "?") file.name = *block.fileName;
      if (!file.loadAddress) file.loadAddress = block.loadAddress;
      if (!file.executionAddress) file.executionAddress = block.executionAddress;
      if (counted && !atomData && number > lastNumber) {
        const int skipped = number - lastNumber - 1 - unnamedSinceLast;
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
      // An Atom data block still belongs to the file whose last header it follows.
      if (block.lastBlock && (block.kind != BlockKind::kAtomHeader || !AtomDataFollows(i))) {
        file.ended = block.state != BlockState::kDefective || file.ended;
      }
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
