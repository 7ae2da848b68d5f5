// The recovery reading spliced into the driver's output. Processing stage.
#include "engine/processing/Recoverysplicing.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/datablocks/Bbcdatafound.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datafound.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/recovery/Recoveryreading.h"
#include "engine/results/Tapefindings.h"
#include "engine/waves/Wavesinput.h"

namespace InputSourceProcessing_ns {

namespace {

namespace dbp = DataBlockProcessing_ns;
namespace rec = Recovery_ns;

constexpr const char* kReadAgainText = "Block read again by the recovery reading";
constexpr const char* kFoundInHoleText =
    "Block missed by the first reading, found by the recovery reading";
constexpr const char* kPieceText =
    "The block above is a piece of the block read again before it: it is left out.\n";
constexpr const char* kCRCsGoodText = ": CRCs good";
constexpr const char* kRepairedText = " after ";
constexpr const char* kBitText = " bit";
constexpr const char* kBitsText = " bits";
constexpr const char* kRepairedByCRCText = " repaired by the CRC";
constexpr const char* kConfidenceText = ", confidence ";
constexpr int kConfidenceDigits = 2;

// Chunks that lead a block in: a block found in a hole goes in front of them.
constexpr std::uint16_t kLeadInChunks[] = {UEFFormat_ns::kCarrierChunk,
                                           UEFFormat_ns::kCarrierDummyByteChunk,
                                           UEFFormat_ns::kBaseFrequencyChunk};
constexpr std::size_t kChunkHeaderBytes = 6;
constexpr std::size_t kUEFHeaderBytes = 12;

// Options that set how the first reading reads (a phase, measuring by peak, a baud rate, a block
// form, a calibration) ask for exactly that reading: the blocks it loses are what the user asked
// to see, and the summary tells what to try. The recovery reading looks at the tones, not at the
// crossings, and would read them anyway; so it keeps out of such a conversion and serves those
// where the program chose everything itself.
bool Usable() {
  return rec::gRecoveryReading != nullptr && rec::gRecoveryReading->Available() &&
         !rec::gRecoveryReading->OptionsFixReading() && Results_ns::gTapeFindings != nullptr;
}

/// Where the run of lead-in chunks at the end of the UEF begins, looking no further back than
/// `from` (a chunk boundary).
std::size_t LeadInStart(const std::vector<std::uint8_t>& uef, std::size_t from) {
  std::size_t at = from;
  std::size_t runStart = uef.size();
  bool inRun = false;
  while (at + kChunkHeaderBytes <= uef.size()) {
    const auto id = static_cast<std::uint16_t>(uef[at] | (uef[at + 1] << 8));
    std::size_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) length |= std::size_t{uef[at + 2 + i]} << (8 * i);
    const bool leadIn = std::find(std::begin(kLeadInChunks), std::end(kLeadInChunks), id) !=
                        std::end(kLeadInChunks);
    if (leadIn && !inRun) runStart = at;
    inRun = leadIn;
    at += kChunkHeaderBytes + length;
  }
  return inRun ? runStart : uef.size();
}

void WriteRecoveryLine(const char* what, const rec::RecoveredBlock& block) {
  std::ostream& log = OutputFiles_ns::gLog->Stream();
  log << what << kCRCsGoodText;
  if (block.bitsRepaired > 0) {
    log << kRepairedText << block.bitsRepaired << (block.bitsRepaired == 1 ? kBitText : kBitsText)
        << kRepairedByCRCText;
  }
  const std::streamsize precision = log.precision(kConfidenceDigits);
  const std::ios_base::fmtflags flags = log.setf(std::ios_base::fixed, std::ios_base::floatfield);
  log << kConfidenceText << block.Confidence() << ".\n" << std::flush;
  log.flags(flags);
  log.precision(precision);
}

Results_ns::RecoveryFound HowRecovered(const rec::RecoveredBlock& block, bool filledGap) {
  Results_ns::RecoveryFound how;
  how.method = rec::kRecoveryMethod;
  how.confidence = block.Confidence();
  how.bitsRepaired = block.bitsRepaired;
  how.filledGap = filledGap;
  return how;
}

/// Writes the recovered block through the BBC handler, as a good block of the edition is
/// written (the Pellino edition's fixed carrier tones around it included), lists it and says
/// how it was read; the data queue is put back as it was. Returns where its chunk went.
std::optional<std::size_t> WriteRecovered(const rec::RecoveredBlock& block, const char* what,
                                          bool keepInQueue) {
  dbp::ByteStore& queue = dbp::DataQueue();
  dbp::ByteStore kept(block.bytes.begin(), block.bytes.end());
  std::swap(queue, kept);
  const std::size_t before = OutputFiles_ns::gUEF->Writer(false).Data().size();
  dbp::gBBCDataFound->WriteBlock();
  WriteRecoveryLine(what, block);
  if (!keepInQueue) std::swap(queue, kept);
  return Results_ns::FirstDataChunkFrom(OutputFiles_ns::gUEF->Writer(false).Data(), before);
}

Results_ns::BlockReading BBCReading(int baudRate) {
  Results_ns::BlockReading reading;
  reading.kind = Results_ns::BlockKind::kBBC;
  reading.format = gBlockForm->BBCFormatName();
  reading.baudRate = baudRate;
  return reading;
}

/// The last BBC block whose header was read, if any.
const Results_ns::BlockFound* LastBBCHeader() {
  const auto& blocks = Results_ns::gTapeFindings->Blocks();
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
    if (block->kind != Results_ns::BlockKind::kBBC) return nullptr;
    if (block->fileName && block->blockNumber) return &*block;
  }
  return nullptr;
}

std::uint64_t LastBlockEnd() {
  const auto& blocks = Results_ns::gTapeFindings->Blocks();
  return blocks.empty() ? 0 : blocks.back().endSample;
}

bool SameBlock(const Results_ns::BlockFound& a, const Results_ns::BlockFound& b) {
  return a.fileName == b.fileName && a.blockNumber == b.blockNumber;
}

/// Reads [from, to) again and writes each block found there that is neither `before` nor
/// `after`, each in front of the lead-in chunks written since byteFrom (standard edition).
void FillHole(std::uint64_t from, std::uint64_t to, int baudRate,
              const Results_ns::BlockFound* before, const Results_ns::BlockFound* after,
              bool beforeLeadIn) {
  if (to <= from) return;
  std::vector<rec::RecoveredBlock> found = rec::gRecoveryReading->Read(from, to, baudRate);
  for (const rec::RecoveredBlock& block : found) {
    const Results_ns::BlockFound facts =
        Results_ns::BBCBlockFacts(dbp::ByteStore(block.bytes.begin(), block.bytes.end()));
    if ((before != nullptr && SameBlock(facts, *before)) ||
        (after != nullptr && SameBlock(facts, *after))) {
      continue;
    }
    UEFFormat_ns::UEFFormatWriting& writer = OutputFiles_ns::gUEF->Writer(false);
    const auto& blocks = Results_ns::gTapeFindings->Blocks();
    const std::size_t searchFrom = !blocks.empty() && blocks.back().chunkOffset
                                       ? *blocks.back().chunkOffset
                                       : std::min(kUEFHeaderBytes, writer.Data().size());
    const std::size_t leadIn = LeadInStart(writer.Data(), searchFrom);
    const std::size_t end = writer.Data().size();
    std::optional<std::size_t> chunk = WriteRecovered(block, kFoundInHoleText, false);
    if (beforeLeadIn && !Globals_ns::IsPellino() && leadIn < end && chunk) {
      writer.MoveTail(end, leadIn);
      chunk = leadIn + (*chunk - end);
    }
    if (facts.lastBlock) gBlockForm->NextFile();
    Results_ns::gTapeFindings->AddRecoveredBlock(
        BBCReading(baudRate), dbp::ByteStore(block.bytes.begin(), block.bytes.end()),
        HowRecovered(block, true), block.startSample, block.endSample, chunk, false);
  }
}

}  // namespace

void PrepareRecoveryReading() {
  if (rec::gRecoveryReading == nullptr || Results_ns::gTapeFindings == nullptr) return;
  WavesInput_ns::InputSource& input = *WavesInput_ns::gInputSource;
  if (!input.Format().rereadableAsSamples) return;
  rec::gRecoveryReading->Use(Results_ns::gTapeFindings->Input().name, input.Facts().channelRead);
}

bool RecoverDefectiveBlock(std::size_t uefSizeBefore) {
  if (!Usable()) return false;
  const auto& blocks = Results_ns::gTapeFindings->Blocks();
  if (blocks.empty() || blocks.back().kind != Results_ns::BlockKind::kBBC) return false;
  const Results_ns::BlockFound defective = blocks.back();
  // A piece that lies inside the block read again just before it (the first reading lost its
  // way in a dropout and went on in the middle of the block) is no block of its own.
  if (blocks.size() > 1) {
    const Results_ns::BlockFound& before = blocks[blocks.size() - 2];
    if (before.recovery && defective.startSample < before.endSample) {
      OutputFiles_ns::gUEF->Writer(false).Truncate(uefSizeBefore);
      Results_ns::gTapeFindings->DropLastBlock();
      OutputFiles_ns::gLog->Stream() << kPieceText << std::flush;
      dbp::gBBCDataFragmentsFound->ClearFragments();
      return false;
    }
  }
  // Only blocks that begin after the one before: a block read again is never read twice.
  const std::uint64_t earliest = blocks.size() > 1 ? blocks[blocks.size() - 2].endSample : 0;
  std::vector<rec::RecoveredBlock> found = rec::gRecoveryReading->Read(
      defective.startSample, defective.endSample + 1, defective.baudRate);
  const dbp::ByteStore& piece = dbp::DataQueue();
  const rec::RecoveredBlock* best = nullptr;
  for (const rec::RecoveredBlock& block : found) {
    if (block.startSample < earliest) continue;
    // A block read with an extra stop bit that reaches past this piece is left to the
    // fragments store, which joins the pieces as they come. So is a block of which the piece
    // is the exact beginning, when the byte after the piece started late: the first reading
    // read every byte right and stopped where an extra stop bit looked like the end of the
    // block (on a square wave cut from a recording the decoder does not always tell the extra
    // stop bit from a late edge).
    if (block.extraStopBits && block.endSample > defective.endSample) continue;
    const bool pieceIsItsBeginning = !piece.empty() && piece.size() < block.bytes.size() &&
                                     std::equal(piece.begin(), piece.end(), block.bytes.begin());
    const bool lateAfterPiece = std::any_of(
        block.lateStarts.begin(), block.lateStarts.end(),
        [&](std::size_t at) { return at + 1 >= piece.size() && at <= piece.size() + 1; });
    if (pieceIsItsBeginning && lateAfterPiece) continue;
    best = &block;
    break;
  }
  if (best == nullptr) return false;
  OutputFiles_ns::gUEF->Writer(false).Truncate(uefSizeBefore);
  const std::optional<std::size_t> chunk = WriteRecovered(*best, kReadAgainText, true);
  Results_ns::gTapeFindings->AddRecoveredBlock(
      BBCReading(defective.baudRate), dbp::ByteStore(best->bytes.begin(), best->bytes.end()),
      HowRecovered(*best, false), defective.startSample, defective.endSample, chunk, true);
  dbp::gBBCDataFragmentsFound->ClearFragments();
  return true;
}

void FillHoleBeforeBlock() {
  if (!Usable()) return;
  const std::optional<std::uint64_t> start = Results_ns::gTapeFindings->PendingBlockStart();
  if (!start) return;
  const Results_ns::BlockFound current = Results_ns::BBCBlockFacts(dbp::DataQueue());
  if (!current.fileName || !current.blockNumber) return;
  const Results_ns::BlockFound* last = LastBBCHeader();
  bool hole = false;
  if (last == nullptr) {
    hole = Results_ns::gTapeFindings->Blocks().empty() && *current.blockNumber > 0;
  } else if (current.fileName == last->fileName && !last->lastBlock) {
    hole = *current.blockNumber > *last->blockNumber + 1;
  } else {
    hole = !last->lastBlock || *current.blockNumber > 0;
  }
  if (!hole) return;
  const Results_ns::BlockFound before = last != nullptr ? *last : Results_ns::BlockFound{};
  FillHole(LastBlockEnd(), *start, gBlockForm->BaudRate(), last != nullptr ? &before : nullptr,
           &current, true);
}

void FillHoleAtEnd() {
  if (!Usable()) return;
  const auto& blocks = Results_ns::gTapeFindings->Blocks();
  // To the end of the recording, wherever that is: the reading stops at the file's end.
  const std::uint64_t end = std::numeric_limits<std::uint32_t>::max();
  if (blocks.empty()) {
    // Nothing the first reading could read, with everything left to the program: a worn tape
    // whose hum or hiss moves every zero crossing looks like this, and the recovery decoder,
    // which looks at the tones, reads the whole recording.
    FillHole(0, end, gBlockForm->BaudRate(), nullptr, nullptr, false);
    return;
  }
  const Results_ns::BlockFound* last = LastBBCHeader();
  if (last == nullptr || last->lastBlock || &blocks.back() != last) return;
  const Results_ns::BlockFound before = *last;
  FillHole(LastBlockEnd(), end, last->baudRate, &before, nullptr, false);
}

}  // namespace InputSourceProcessing_ns
