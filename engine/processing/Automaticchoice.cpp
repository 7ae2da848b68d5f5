// The automatic choice of phase shift and baud rate: the pulse scan of the mean-rate pass, the
// trial readings and the choice per stretch of the recording. Input source processing.
#include "engine/processing/Automaticchoice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/common/Interruption.h"
#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Datablockprocessing.h"
#include "engine/datablocks/Datafound.h"
#include "engine/found/Foundsequences.h"
#include "engine/input/Soundinterface.h"
#include "engine/output/Uef.h"
#include "engine/processing/Blockform.h"
#include "engine/processing/Inputsourceprocessing.h"
#include "engine/processing/Pellinoadvice.h"
#include "engine/results/Tapefindings.h"
#include "engine/sequences/Datablockfetching.h"
#include "engine/startup/Engine.h"
#include "engine/startup/Initialisationfinalisation.h"
#include "engine/startup/Programoptions.h"
#include "engine/waves/Baudrateandphasechanges.h"
#include "engine/waves/Wavefetching.h"
#include "engine/waves/Wavesbuffer.h"

namespace InputSourceProcessing_ns {

ReadingTally* gReadingTally = nullptr;
PulseScan* gPulseScan = nullptr;

namespace {

namespace wi = WavesInput_ns;

constexpr std::int16_t kPhase0 = 0;
constexpr std::int16_t kPhase180 = 180;

// A gap at least this long parts two stretches of the recording: a tape's files are separated
// by the motor stopping, the only place where the phase of a recording chain can change.
constexpr double kStretchGapSeconds = 0.25;

// When the totals of bytes read in blocks differ by less than this, they count as equal: a
// reading at the wrong phase often yields a few stray bytes.
constexpr std::uint64_t kByteTotalMargin = 64;

// The scan. A part of the recording whose waves pair a short half with a long one at least a
// quarter as often as the other pairing would is doubtful; with fewer than this many such
// waves under both pairings it holds no data to judge.
constexpr std::uint64_t kMixedWavesToJudge = 16;
constexpr std::uint64_t kMixedRatio = 4;
// A half wave this many long halves long is a silence that ends a part.
constexpr double kSilenceLongHalves = 4.0;
// At 300 baud every run of long halves is a whole number of eights (a zero bit is eight long
// halves); at 1200 baud only one run in four is.
constexpr std::uint64_t kSlowRunsToJudge = 8;
constexpr std::uint64_t kSlowShareNumerator = 4;  // four in five runs in eights
constexpr std::uint64_t kSlowShareDenominator = 5;

// Atom bytes at 300 baud: a one bit is eight short waves, sixteen short halves, and after its
// stop bit every byte has one extra short wave, so each byte ends in a run of short halves two
// more than a multiple of sixteen, which BBC bytes at either rate never give (a carrier tone in
// front of a block may, once per block). A part with at least this many such runs, and at least
// one in this many of all its runs of short halves, looks like Atom bytes: every Atom byte
// gives one such run and at most four others (&55 does), while BBC data gives one or two per
// block among hundreds.
constexpr std::uint64_t kHalvesPerSlowOne = 16;
constexpr std::uint64_t kAtomExtraHalves = 2;
constexpr std::uint64_t kAtomRunsToJudge = 8;
constexpr std::uint64_t kAtomRunShare = 6;

// The data format that a trial reads Atom blocks with, from the first block on, and the four
// '*' that every Atom header starts with.
constexpr const char* kAtomFormat = "ATM";
constexpr std::size_t kAtomSyncBytes = 4;
constexpr std::uint8_t kAtomSyncByte = '*';

// A block that follows a check byte without a carrier tone holds two bytes at least (one byte
// alone would be a lone check byte). The reading that writes meets the check byte before such a
// block where the trial reading met it; it is looked for this far around that place (a
// hundredth of a second: a few waves, while two check bytes lie three Atom bytes apart at
// least).
constexpr std::uint32_t kFewestBytesWithoutCarrier = 2;
constexpr double kCheckByteToleranceSeconds = 0.01;

// The Pellino edition's look at a recording: one part in sixteen, for samples a quarter of a
// second every four seconds, for pulses one batch in sixteen. A recording shorter than sixteen
// strides (about a minute) is looked at whole: the windows would leave too much of it unseen.
constexpr std::uint64_t kLookShare = 16;
constexpr std::uint64_t kLookWindowMilliseconds = 250;
constexpr std::uint64_t kLookStrideMilliseconds = kLookWindowMilliseconds * kLookShare;
constexpr std::uint64_t kLookFewestStrides = 16;

// A block of the plan counts as still to come when it ends this far past the front at least
// (a twentieth of a second): the front of a reading stands a wave or two after the last block.
constexpr double kPlanMarginSeconds = 0.05;

/// One setting that a trial reading tries.
struct Candidate {
  std::int16_t phase = kPhase0;
  std::int16_t baud = kBaudRate1200;
  bool atom = false;  // Atom blocks at 300 baud
  bool operator==(const Candidate&) const = default;
};

/// What a stretch of the recording held under one candidate.
struct Score {
  std::uint64_t good = 0;
  std::uint64_t defective = 0;
  std::uint64_t bytes = 0;
  std::uint64_t dropouts = 0;
  std::uint64_t blocks() const { return good + defective; }
};

/// Which reading of a stretch is better: more good blocks; then, when the byte totals differ
/// by at least the margin, more bytes in blocks; then, only where there are good blocks, fewer
/// defective blocks and then fewer dropout warnings. Anything else is a tie, which keeps the
/// setting in force. Defective blocks count only that late because a protected game's own
/// loader writes blocks that read as defective at the right phase and vanish at the wrong one.
bool Better(const Score& a, const Score& b) {
  if (a.good != b.good) return a.good > b.good;
  const std::uint64_t byteDifference = a.bytes > b.bytes ? a.bytes - b.bytes : b.bytes - a.bytes;
  if (byteDifference >= kByteTotalMargin) return a.bytes > b.bytes;
  if (a.good == 0) return false;
  if (a.defective != b.defective) return a.defective < b.defective;
  return a.dropouts < b.dropouts;
}

std::uint8_t Sum(const DataBlockProcessing_ns::ByteStore& bytes) {
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  return static_cast<std::uint8_t>(sum);
}

double SamplingRate() {
  return static_cast<double>(wi::gInputSource->Sound().SamplingRate());
}

/// How a trial reading of Atom blocks treats the blocks that follow a check byte.
struct BlocksAfterCheckBytes {
  /// Blocks read at once there are counted (ReadingTally::countBlocksWithoutCarrier).
  bool counted = false;
  /// Every one of them is read at once, as -u would read it.
  bool everyOneAtOnce = false;
  /// Those that follow the check bytes met here (fronts right after them) are read at once.
  std::vector<std::uint64_t> atOnceAfter;
};

/// A trial engine's input opened and its first block set up as the reading that writes does it,
/// with the settings in force.
void StartTrialReading() {
  StartUpAndShutDown_ns::gProgramInitialisation->OpenForTrial();
  wi::gWavesBuffer->Fill();
  DataBlockProcessing_ns::SelectHandler();
  ApplyFirstBlockFormats();
  wi::gPhaseChanges->ApplyInitialAndWrite();
  wi::gWaveMean->CalibrateForFile();
}

/// The same for the Pellino edition, which reads every block at the nominal rate.
void StartPellinoTrialReading() {
  StartUpAndShutDown_ns::gProgramInitialisation->OpenForTrial();
  wi::gWavesBuffer->Fill();
  DataBlockProcessing_ns::SelectHandler();
  wi::gWaveMean->SetNominal();
}

/// Reads the whole recording once more with fresh decoding components, with the options of the
/// command line and the candidate's settings, and returns what it found.
ReadingTally TrialReading(const Candidate& candidate, bool choosePhase, bool chooseBaud,
                          std::int16_t meanRate,
                          const BlocksAfterCheckBytes& afterCheckBytes = {}) {
  const std::vector<std::string> arguments = StartUpAndShutDown_ns::gProgramOptions->Arguments();
  ReadingTally tally;
  StartUpAndShutDown_ns::TrialEngine trial;
  Results_ns::gTapeFindings->KeepBlocksOnly();
  OutputFiles_ns::gUEF->Writer(false).LetGoOfEarlierBlocks();
  StartUpAndShutDown_ns::gProgramOptions->EvaluateSettings(arguments);
  if (choosePhase) wi::gPhaseChanges->Add(0, candidate.phase);
  if (chooseBaud && candidate.baud == kBaudRate300) {
    gBaudRateFormats->AddBaudRateFormat(kFirstBlock, kBaudRate300);
  }
  if (candidate.atom) DataBlockProcessing_ns::gDataFormats->AddDataFormat(kFirstBlock, kAtomFormat);
  if (meanRate != 0) wi::gBaudRateChanges->Add(wi::kFirstFile, meanRate);
  tally.countBlocksWithoutCarrier = afterCheckBytes.counted;
  if (afterCheckBytes.everyOneAtOnce) {
    DataBlockProcessing_ns::gAtomLeadingCarrierTone->ReadEveryBlockAtOnce();
  }
  if (!afterCheckBytes.atOnceAfter.empty()) {
    DataBlockProcessing_ns::gAtomLeadingCarrierTone->FollowPlan(
        afterCheckBytes.atOnceAfter,
        static_cast<std::uint64_t>(kCheckByteToleranceSeconds * SamplingRate()));
  }

  StartTrialReading();

  struct Tallying {
    explicit Tallying(ReadingTally& t) { gReadingTally = &t; }
    ~Tallying() { gReadingTally = nullptr; }
  } tallying(tally);
  gInputSourceProcessing->Process();
  return tally;
}

/// The stretches of the recording: the long gaps that part them, merged over all readings.
struct Boundary {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t Middle() const { return start + (end - start) / 2; }
};

std::vector<Boundary> Boundaries(const std::vector<ReadingTally>& tallies) {
  std::vector<Boundary> gaps;
  for (const ReadingTally& tally : tallies) {
    for (const ReadingTally::Gap& gap : tally.gaps) {
      gaps.push_back({gap.start, gap.start + gap.length});
    }
  }
  std::sort(gaps.begin(), gaps.end(),
            [](const Boundary& a, const Boundary& b) { return a.start < b.start; });
  std::vector<Boundary> merged;
  for (const Boundary& gap : gaps) {
    if (!merged.empty() && gap.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, gap.end);
    } else {
      merged.push_back(gap);
    }
  }
  return merged;
}

/// The stretch that a position lies in: stretch i ends in the middle of boundary i.
std::size_t StretchOf(std::uint64_t position, const std::vector<Boundary>& boundaries) {
  const auto after = std::upper_bound(
      boundaries.begin(), boundaries.end(), position,
      [](std::uint64_t p, const Boundary& boundary) { return p < boundary.Middle(); });
  return static_cast<std::size_t>(after - boundaries.begin());
}

std::vector<Score> Scores(const ReadingTally& tally, const std::vector<Boundary>& boundaries) {
  std::vector<Score> scores(boundaries.size() + 1);
  for (const ReadingTally::Block& block : tally.blocks) {
    Score& score = scores[StretchOf(block.end, boundaries)];
    (block.good ? score.good : score.defective) += 1;
    score.bytes += block.bytes;
  }
  for (const std::uint64_t dropout : tally.dropouts) {
    scores[StretchOf(dropout, boundaries)].dropouts += 1;
  }
  return scores;
}

/// Atom blocks are chosen for a stretch only where some header and its check byte validate.
bool AtomValidates(const Candidate& candidate, const Score& score) {
  return !candidate.atom || score.good > 0;
}

/// Where the chosen readings hold Atom blocks, the data formats switch to them and back to BBC
/// blocks as -z entries would, at the blocks that the reading that writes finds there.
void FollowAtomPlan(const std::vector<Candidate>& candidates,
                    const std::vector<std::size_t>& chosen,
                    const std::vector<ReadingTally>& tallies,
                    const std::vector<Boundary>& boundaries) {
  std::vector<DataBlockProcessing_ns::DataFormatPlanEntry> plan;
  bool atom = false;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    for (const ReadingTally::Block& block : tallies[c].blocks) {
      if (chosen[StretchOf(block.end, boundaries)] == c) {
        plan.push_back({block.end, candidates[c].atom});
        atom = atom || candidates[c].atom;
      }
    }
  }
  if (!atom) return;
  std::sort(
      plan.begin(), plan.end(),
      [](const DataBlockProcessing_ns::DataFormatPlanEntry& a,
         const DataBlockProcessing_ns::DataFormatPlanEntry& b) { return a.blockEnd < b.blockEnd; });
  DataBlockProcessing_ns::gDataFormats->FollowPlan(
      std::move(plan), static_cast<std::uint64_t>(kPlanMarginSeconds * SamplingRate()));
}

/// A block that follows a check byte without a carrier tone reads, where nothing says so, as
/// a broken header right after the block that the check byte closed; so the recording is
/// searched for such blocks only where some Atom block that does not validate follows one that
/// does.
bool MayHoldBlocksWithoutCarrier(const ReadingTally& tally) {
  for (std::size_t i = 1; i < tally.blocks.size(); ++i) {
    const ReadingTally::Block& before = tally.blocks[i - 1];
    if (before.atom && before.good && !tally.blocks[i].good) return true;
  }
  return false;
}

/// Searches the recording, read with an Atom candidate, for data blocks that follow a check
/// byte without a carrier tone: a first reading reads every block after a check byte at once,
/// as -u would, and keeps those whose own check byte matches their sum; a second reads only
/// those at once, and its tally takes the place of the candidate's. Returns where they lie
/// (none found: nothing changes).
std::vector<ReadingTally::WithoutCarrier> SearchBlocksWithoutCarrier(const Candidate& candidate,
                                                                     bool choosePhase,
                                                                     bool chooseBaud,
                                                                     std::int16_t meanRate,
                                                                     ReadingTally& tally) {
  if (!MayHoldBlocksWithoutCarrier(tally)) return {};
  BlocksAfterCheckBytes search;
  search.counted = true;
  search.everyOneAtOnce = true;
  const ReadingTally everyOne = TrialReading(candidate, choosePhase, chooseBaud, meanRate, search);
  if (everyOne.withoutCarrier.empty()) return {};
  search.everyOneAtOnce = false;
  for (const ReadingTally::WithoutCarrier& block : everyOne.withoutCarrier) {
    search.atOnceAfter.push_back(block.afterCheckByte);
  }
  tally = TrialReading(candidate, choosePhase, chooseBaud, meanRate, search);
  return tally.withoutCarrier;
}

/// Where the chosen readings hold Atom blocks that follow a check byte without a carrier tone,
/// those blocks get -u entries as the reading that writes reaches them.
void FollowPlanOfBlocksWithoutCarrier(
    const std::vector<std::size_t>& chosen,
    const std::vector<std::vector<ReadingTally::WithoutCarrier>>& withoutCarrier,
    const std::vector<Boundary>& boundaries) {
  std::vector<std::uint64_t> plan;
  for (std::size_t c = 0; c < withoutCarrier.size(); ++c) {
    for (const ReadingTally::WithoutCarrier& block : withoutCarrier[c]) {
      if (chosen[StretchOf(block.blockEnd, boundaries)] == c) plan.push_back(block.afterCheckByte);
    }
  }
  if (plan.empty()) return;
  std::sort(plan.begin(), plan.end());
  DataBlockProcessing_ns::gAtomLeadingCarrierTone->FollowPlan(
      std::move(plan), static_cast<std::uint64_t>(kCheckByteToleranceSeconds * SamplingRate()));
}

/// Where the tape holds no gap, the rate may still change at a block boundary: a single
/// 300-baud block among 1200-baud ones. Each stretch reads at the rate that reads it best, but
/// a block that only the other rate reads whole, where the chosen reading has no good block,
/// is read at its own rate too: it goes into the plan, and the chosen reading's entries for
/// what it made of those waves (defective scraps) go out. True when it added 300-baud blocks.
bool AddBlocksOfTheOtherRate(const std::vector<Candidate>& candidates,
                             const std::vector<std::size_t>& chosen,
                             const std::vector<ReadingTally>& tallies,
                             const std::vector<Boundary>& boundaries,
                             std::vector<BaudRatePlanEntry>& plan) {
  constexpr std::uint64_t kBitsPerByte = 10;  // start bit, eight data bits, stop bit
  const double rate = SamplingRate();
  const auto startOf = [rate](const ReadingTally::Block& block, std::int16_t baud) {
    const auto length =
        static_cast<std::uint64_t>(static_cast<double>(block.bytes * kBitsPerByte) * rate / baud);
    return block.end > length ? block.end - length : 0;
  };
  bool slow = false;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    for (const ReadingTally::Block& block : tallies[c].blocks) {
      if (!block.good || block.atom) continue;
      const std::size_t stretch = StretchOf(block.end, boundaries);
      const Candidate& inForce = candidates[chosen[stretch]];
      if (chosen[stretch] == c || inForce.atom || candidates[c].atom ||
          inForce.phase != candidates[c].phase || inForce.baud == candidates[c].baud) {
        continue;
      }
      const std::uint64_t start = startOf(block, candidates[c].baud);
      const ReadingTally& reading = tallies[chosen[stretch]];
      const bool readThere = std::any_of(
          reading.blocks.begin(), reading.blocks.end(), [&](const ReadingTally::Block& other) {
            return other.good && other.end > start && startOf(other, inForce.baud) < block.end;
          });
      if (readThere) continue;
      std::erase_if(plan, [&](const BaudRatePlanEntry& entry) {
        return entry.blockEnd >= start && entry.blockEnd <= block.end;
      });
      plan.push_back({block.end, candidates[c].baud});
      slow = slow || candidates[c].baud == kBaudRate300;
    }
  }
  return slow;
}

/// The rate measured over the whole recording with the pulses paired for a phase, from a
/// waves buffer filled here or already; the input is rewound and the buffer empty afterwards.
std::int16_t MeasuredRate(std::int16_t phase, PulseScan* scan, bool fill) {
  if (fill) wi::gWavesBuffer->Fill();
  wi::gPhaseChanges->PairAs(phase);
  gPulseScan = scan;
  struct Unhook {
    ~Unhook() { gPulseScan = nullptr; }
  } unhook;
  return wi::gBaudRateChanges->MeasuredMeanRate();
}

void TallyAtomBlock(bool written, std::uint32_t bytes) {
  // An Atom block counts as good only when its check byte matches and its header is a whole
  // header that starts with four '*': a stretch of another tape that happens to frame as Atom
  // bytes never passes that. Until then the block waits.
  ReadingTally& tally = *gReadingTally;
  const auto& queue = DataBlockProcessing_ns::gDataFoundShared->dataQueue;
  const bool header = written && queue.size() > kAtomSyncBytes &&
                      std::all_of(queue.begin(), queue.begin() + kAtomSyncBytes,
                                  [](std::uint8_t byte) { return byte == kAtomSyncByte; }) &&
                      DataBlockProcessing_ns::gAtomDataFound->HeaderComplete();
  tally.blocks.push_back({FrontPosition(), bytes, false, true});
  tally.blockWithoutCarrier = ReadingTally::kNoBlock;
  if (tally.countBlocksWithoutCarrier &&
      WaveSequenceProcessing_ns::gDataBlockFetching->StartedWithoutCarrier() &&
      bytes >= kFewestBytesWithoutCarrier) {
    // Read at once after a check byte, as a data block: its own check byte follows it.
    tally.blockWithoutCarrier = tally.blocks.size() - 1;
    tally.sumWithoutCarrier = Sum(queue);
    tally.pendingWithoutCarrier = {tally.afterCheckByte, FrontPosition()};
    tally.atomHeader = tally.atomData = ReadingTally::kNoBlock;
  } else if (header) {
    tally.atomHeader = tally.blocks.size() - 1;
    tally.atomData = ReadingTally::kNoBlock;
  } else if (tally.atomHeader != ReadingTally::kNoBlock &&
             tally.atomData == ReadingTally::kNoBlock) {
    tally.atomData = tally.blocks.size() - 1;
  } else {
    tally.atomHeader = tally.atomData = ReadingTally::kNoBlock;
  }
  tally.atomChecksMatched = DataBlockProcessing_ns::gAtomChecksum->MatchedCheckBytes();
}

}  // namespace

std::uint64_t FrontPosition() {
  const std::uint64_t read = wi::gInputSource->Sound().SamplePosition();
  const std::uint64_t ahead = wi::gWavesBuffer->TotalLength();
  return read > ahead ? read - ahead : 0;
}

void TallyBlock(bool good) {
  if (gReadingTally == nullptr) return;
  const auto bytes =
      static_cast<std::uint32_t>(DataBlockProcessing_ns::gDataFoundShared->dataQueue.size());
  if (gBlockForm->IsAtomBlock()) {
    TallyAtomBlock(good, bytes);
    return;
  }
  gReadingTally->blockWithoutCarrier = ReadingTally::kNoBlock;
  gReadingTally->blocks.push_back({FrontPosition(), bytes, good});
}

void TallyAtomCheckByte(std::uint8_t byte) {
  if (gReadingTally == nullptr || !gReadingTally->countBlocksWithoutCarrier) return;
  ReadingTally& tally = *gReadingTally;
  if (tally.blockWithoutCarrier != ReadingTally::kNoBlock && byte == tally.sumWithoutCarrier) {
    tally.blocks[tally.blockWithoutCarrier].good = true;
    tally.withoutCarrier.push_back(tally.pendingWithoutCarrier);
  }
  tally.blockWithoutCarrier = ReadingTally::kNoBlock;
  tally.afterCheckByte = FrontPosition();
}

void TallyAtomCheckBytes() {
  if (gReadingTally == nullptr) return;
  ReadingTally& tally = *gReadingTally;
  const std::uint32_t matched = DataBlockProcessing_ns::gAtomChecksum->MatchedCheckBytes();
  if (matched == tally.atomChecksMatched) return;
  tally.atomChecksMatched = matched;
  if (tally.atomHeader != ReadingTally::kNoBlock && tally.atomData != ReadingTally::kNoBlock) {
    tally.blocks[tally.atomHeader].good = true;
    tally.blocks[tally.atomData].good = true;
  }
  tally.atomHeader = tally.atomData = ReadingTally::kNoBlock;
}

void TallyGap(std::uint64_t lengthSamples, bool dropout) {
  if (gReadingTally == nullptr) return;
  const std::uint64_t before =
      lengthSamples + static_cast<std::uint64_t>(FoundSequences_ns::currentDuration.samples);
  const std::uint64_t front = FrontPosition();
  const std::uint64_t start = front > before ? front - before : 0;
  if (dropout) gReadingTally->dropouts.push_back(start);
  if (static_cast<double>(lengthSamples) >= kStretchGapSeconds * SamplingRate()) {
    gReadingTally->gaps.push_back({start, lengthSamples});
  }
}

void PulseScan::Start() {
  const wi::WaveMean& mean = *wi::gWaveMean;
  const auto low = [](double nominal, double tolerance) {
    return static_cast<std::uint32_t>(std::max(0.0, std::ceil(nominal - tolerance)));
  };
  const auto high = [](double nominal, double tolerance) {
    return static_cast<std::uint32_t>(std::max(0.0, std::floor(nominal + tolerance)));
  };
  shortLow_ = low(mean.ShortPulseLength(), mean.ShortPulseTolerance());
  shortHigh_ = high(mean.ShortPulseLength(), mean.ShortPulseTolerance());
  longLow_ = low(mean.LongPulseLength(), mean.LongPulseTolerance());
  longHigh_ = high(mean.LongPulseLength(), mean.LongPulseTolerance());
  silence_ = static_cast<std::uint32_t>(std::ceil(mean.LongPulseLength() * kSilenceLongHalves));
  // Every length up to a silence has its code in the table; longer ones are all silences.
  codes_.assign(std::min(silence_, kLongestTabled) + std::size_t{1}, kOther);
  for (std::uint32_t length = 0; length < codes_.size(); ++length) {
    codes_[length] = CodeOfLong(length);
  }
}

std::uint8_t PulseScan::CodeOfLong(std::uint32_t length) const {
  std::uint8_t code = kOther;
  if (length >= longLow_ && length <= longHigh_) {
    code = kLong;
  } else if (length >= shortLow_ && length <= shortHigh_) {
    code = kShort;
  }
  return length >= silence_ ? static_cast<std::uint8_t>(code | kSilenceBit) : code;
}

constexpr std::array<PulseScan::WaveStep, PulseScan::kCodes * PulseScan::kCodes>
PulseScan::WaveSteps() {
  std::array<WaveStep, kCodes * kCodes> steps{};
  for (std::size_t first = 0; first < kCodes; ++first) {
    for (std::size_t second = 0; second < kCodes; ++second) {
      const std::size_t firstKind = first & kKindBits;
      const std::size_t secondKind = second & kKindBits;
      const bool firstLong = firstKind == kLong;
      const bool secondLong = secondKind == kLong;
      const bool firstShort = firstKind == kShort;
      const bool secondShort = secondKind == kShort;
      WaveStep& step = steps[first * kCodes + second];
      // A short half with a long one: their kinds differ in both bits.
      step.mixed = ((first ^ second) & kKindBits) == kKindBits;
      step.foreign = firstKind == kOther || secondKind == kOther;
      step.silent = ((first | second) & kSilenceBit) != 0;
      step.firstLong = firstLong;
      step.longGoesOn = firstLong && secondLong;
      step.longAfter = secondLong ? (firstLong ? 2 : 1) : 0;
      // A long half ends the run of short halves and counts it: the first half ends the run
      // before the wave; a short first half lengthens it and a long second half ends it. A half
      // that fits nowhere drops the run uncounted.
      step.shortEnded = firstLong || (firstShort && secondLong);
      step.shortAdded = firstShort && secondLong;
      step.shortGoesOn = firstShort && secondShort;
      step.shortAfter = secondShort ? (firstShort ? 2 : 1) : 0;
    }
  }
  return steps;
}

const std::array<PulseScan::WaveStep, PulseScan::kCodes* PulseScan::kCodes> PulseScan::kWaveSteps =
    PulseScan::WaveSteps();

void PulseScan::Add(std::span<const WavesInput_ns::Wave> waves) {
  // The counts live in locals through the loop and go back to the members only where a part
  // ends. A wave that mixes kinds, or has a half that fits nowhere, takes its step from the
  // table by its two codes; the step's numbers are added and multiplied in, without a branch on
  // the kinds: a run of halves of one kind goes on (the run times one, plus the wave's halves)
  // or starts anew (the run times nought, plus the halves of that kind that end the wave).
  const std::uint8_t* const codes = codes_.data();
  const std::size_t tabled = codes_.size();
  const auto code = [&](std::uint32_t length) {
    return length < tabled ? codes[length] : CodeOfLong(length);
  };
  std::uint8_t previousSecond = previousSecond_;
  std::uint64_t asPaired = mixedAsPaired_;
  std::uint64_t shifted = mixedShifted_;
  std::uint64_t longRun = longRun_;
  std::uint32_t unrecognised = unrecognisedInARow_;
  std::uint64_t shortRun = shortRun_;
  std::uint64_t shortRuns = shortRuns_;
  std::uint64_t atomShortRuns = atomShortRuns_;
  // The counts go back to the members where a part ends and after the batch.
  const auto keepCounts = [&] {
    mixedAsPaired_ = asPaired;
    mixedShifted_ = shifted;
    longRun_ = longRun;
    shortRun_ = shortRun;
    shortRuns_ = shortRuns;
    atomShortRuns_ = atomShortRuns;
  };
  // A run of short halves that a long half ends: an Atom byte's end when it holds whole
  // 300-baud one bits and one short wave more.
  const auto countShortRun = [&](std::uint64_t ended) {
    shortRuns += ended != 0 ? 1 : 0;
    atomShortRuns += (ended > kHalvesPerSlowOne) & (ended % kHalvesPerSlowOne == kAtomExtraHalves);
  };
  // Most waves are two halves of one kind: a carrier tone is all short halves, and in data
  // each bit's waves are alike. Such a wave after a half of its kind only lengthens the run of
  // that kind (the other run is nought already, and no half fits nowhere); after a half of the
  // other kind it ends that run and starts its own. These waves go through loops of their own;
  // the rest take their step from the table.
  const WavesInput_ns::Wave* wave = waves.data();
  const WavesInput_ns::Wave* const end = wave + waves.size();
  const auto plain = [&](std::uint8_t kind) {
    return code(wave->firstHalf) == kind && code(wave->secondHalf) == kind;
  };
  const auto alike = [&](std::uint8_t kind, std::uint64_t& run) {
    const WavesInput_ns::Wave* const from = wave;
    while (wave != end && plain(kind)) ++wave;
    if (wave != from) {
      run += static_cast<std::uint64_t>(wave - from) * 2;
      unrecognised = 0;
    }
  };
  while (true) {
    if (previousSecond == kShort) {
      alike(kShort, shortRun);
      if (wave != end && plain(kLong)) {
        countShortRun(shortRun);
        shortRun = 0;
        longRun = 2;
        ++shifted;
        unrecognised = 0;
        previousSecond = kLong;
        ++wave;
        continue;
      }
    } else if (previousSecond == kLong) {
      alike(kLong, longRun);
      if (wave != end && plain(kShort)) {
        if (longRun >= kHalvesPerSlowZero) [[unlikely]] {
          CountSlowRun(longRun);
        }
        longRun = 0;
        shortRun = 2;
        ++shifted;
        unrecognised = 0;
        previousSecond = kShort;
        ++wave;
        continue;
      }
    }
    if (wave == end) break;
    const std::uint8_t first = code(wave->firstHalf);
    const std::uint8_t second = code(wave->secondHalf);
    const WaveStep& step = kWaveSteps[first * kCodes + second];
    asPaired += step.mixed;
    shifted += ((previousSecond ^ first) & kKindBits) == kKindBits ? 1 : 0;
    previousSecond = second;
    // A run of long halves that the wave ends, long enough for a 300-baud zero bit.
    const std::uint64_t longEnded = longRun + step.firstLong;
    if ((step.longGoesOn == 0) & (longEnded >= kHalvesPerSlowZero)) [[unlikely]] {
      CountSlowRun(longEnded);
    }
    longRun = longRun * step.longGoesOn + step.longAfter;
    countShortRun(shortRun * step.shortEnded + step.shortAdded);
    shortRun = shortRun * step.shortGoesOn + step.shortAfter;
    unrecognised = (unrecognised + 1) * step.foreign;
    if ((step.silent != 0) | (unrecognised >= kUnrecognisedRun)) [[unlikely]] {
      keepCounts();
      EndPart();
      asPaired = shifted = longRun = 0;
      shortRun = shortRuns = atomShortRuns = 0;
      unrecognised = 0;
    }
    ++wave;
  }
  keepCounts();
  previousSecond_ = previousSecond;
  unrecognisedInARow_ = unrecognised;
}

void PulseScan::Break() {
  EndPart();
  previousSecond_ = kOther;
  unrecognisedInARow_ = 0;
}

void PulseScan::Finish() {
  EndPart();
}

void PulseScan::CountSlowRun(std::uint64_t run) {
  ++longRuns_;
  if (run % kHalvesPerSlowZero == 0) ++longRunsInEights_;
}

void PulseScan::EndAtomPart() {
  if (atomShortRuns_ >= kAtomRunsToJudge && atomShortRuns_ * kAtomRunShare >= shortRuns_) {
    atomFramingSeen_ = true;
  }
  shortRun_ = shortRuns_ = atomShortRuns_ = 0;
}

void PulseScan::EndPart() {
  if (longRun_ >= kHalvesPerSlowZero) CountSlowRun(longRun_);
  longRun_ = 0;
  EndAtomPart();
  if (mixedAsPaired_ + mixedShifted_ >= kMixedWavesToJudge &&
      mixedAsPaired_ * kMixedRatio >= mixedShifted_) {
    phaseDoubtful_ = true;
  }
  if (longRunsInEights_ >= kSlowRunsToJudge &&
      longRunsInEights_ * kSlowShareDenominator >= longRuns_ * kSlowShareNumerator) {
    slowDataSeen_ = true;
  }
  mixedAsPaired_ = mixedShifted_ = 0;
  longRuns_ = longRunsInEights_ = 0;
}

std::string ChooseAutomatically(bool measureMeanRate) {
  const bool choosePhase = !wi::gPhaseChanges->HasEntries();
  const bool chooseBaud = !gBaudRateFormats->HasEntries();
  // Atom blocks are a choice of baud rate and data format together, with -u beside them.
  const bool chooseAtom = chooseBaud && !DataBlockProcessing_ns::gDataFormats->HasEntries() &&
                          !DataBlockProcessing_ns::gAtomLeadingCarrierTone->HasEntries();
  const std::int16_t startPhase = wi::gPhaseChanges->StartPhase();

  // The scan rides on the mean-rate pass; with a -s entry for file 1 there is no such pass, and
  // the scan reads the recording once by itself (the rate it measures is not used).
  wi::gWaveMean->SetNominal();
  PulseScan scan;
  scan.Start();
  const std::int16_t measured = MeasuredRate(startPhase, &scan, false);
  const std::int16_t rateAsStarted = measureMeanRate ? measured : std::int16_t{0};
  const bool phaseDoubtful = scan.PhaseDoubtful();
  const bool slowDataSeen = scan.SlowDataSeen();
  const bool atomFramingSeen = scan.AtomFramingSeen();

  std::vector<Candidate> candidates{{startPhase, kBaudRate1200}};
  const bool tryPhase = choosePhase && phaseDoubtful;
  const bool tryBaud = chooseBaud && slowDataSeen;
  if (tryPhase) candidates.push_back({kPhase180, kBaudRate1200});
  if (tryBaud) {
    candidates.push_back({startPhase, kBaudRate300});
    if (tryPhase) candidates.push_back({kPhase180, kBaudRate300});
  }
  const bool tryAtom = chooseAtom && atomFramingSeen;
  if (tryAtom) {
    candidates.push_back({startPhase, kBaudRate300, true});
    if (tryPhase) candidates.push_back({kPhase180, kBaudRate300, true});
  }
  std::int16_t rate180 = 0;
  if (tryPhase && measureMeanRate) rate180 = MeasuredRate(kPhase180, nullptr, true);

  const auto finish = [&](std::int16_t initialPhase) {
    if (measureMeanRate) {
      wi::gBaudRateChanges->Add(wi::kFirstFile,
                                initialPhase == startPhase ? rateAsStarted : rate180);
    }
  };
  if (candidates.size() == 1) {
    finish(startPhase);
    return {};
  }

  std::vector<ReadingTally> tallies;
  for (const Candidate& candidate : candidates) {
    tallies.push_back(TrialReading(candidate, choosePhase, chooseBaud,
                                   candidate.phase == startPhase ? rateAsStarted : rate180));
  }
  // An Atom reading may hold data blocks that follow a check byte without a carrier tone; where
  // they validate, the candidate's reading becomes the one with -u entries for them.
  std::vector<std::vector<ReadingTally::WithoutCarrier>> withoutCarrier(candidates.size());
  if (tryAtom) {
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      if (!candidates[c].atom) continue;
      withoutCarrier[c] = SearchBlocksWithoutCarrier(
          candidates[c], choosePhase, chooseBaud,
          candidates[c].phase == startPhase ? rateAsStarted : rate180, tallies[c]);
    }
  }
  const std::vector<Boundary> boundaries = Boundaries(tallies);
  std::vector<std::vector<Score>> scores;
  for (const ReadingTally& tally : tallies) scores.push_back(Scores(tally, boundaries));

  // Each stretch in turn: the setting in force stays unless another reads better.
  const std::size_t stretches = boundaries.size() + 1;
  std::vector<std::size_t> chosen(stretches, 0);
  std::size_t inForce = 0;
  for (std::size_t s = 0; s < stretches; ++s) {
    // Atom blocks stay only as long as they validate: a stretch without a matching check byte
    // starts from the plain reading at 1200 baud, with the phase in force (a silence at the end
    // of an inverted Atom tape must not turn the phase back).
    std::size_t best = inForce;
    if (!AtomValidates(candidates[inForce], scores[inForce][s])) {
      const Candidate plain{candidates[inForce].phase, kBaudRate1200};
      best = static_cast<std::size_t>(std::find(candidates.begin(), candidates.end(), plain) -
                                      candidates.begin());
      if (best == candidates.size()) best = 0;
    }
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      if (c != best && AtomValidates(candidates[c], scores[c][s]) &&
          Better(scores[c][s], scores[best][s])) {
        best = c;
      }
    }
    chosen[s] = inForce = best;
  }
  // The stretches before the first one that holds a block read the same either way: they
  // take its phase, so that a tape inverted throughout changes phase at its start.
  for (std::size_t s = 0; s < stretches; ++s) {
    if (scores[chosen[s]][s].blocks() > 0) {
      for (std::size_t before = 0; before < s; ++before) {
        const Candidate first{candidates[chosen[s]].phase, candidates[chosen[before]].baud,
                              candidates[chosen[before]].atom};
        const auto same = std::find(candidates.begin(), candidates.end(), first);
        if (same != candidates.end()) {
          chosen[before] = static_cast<std::size_t>(same - candidates.begin());
        }
      }
      break;
    }
  }

  // Never worse than the default: fewer good blocks in all than it reads keeps it.
  std::uint64_t goodChosen = 0;
  std::uint64_t goodDefault = 0;
  for (std::size_t s = 0; s < stretches; ++s) {
    goodChosen += scores[chosen[s]][s].good;
    goodDefault += scores[0][s].good;
  }
  if (goodChosen < goodDefault) {
    finish(startPhase);
    return {};
  }

  std::string phaseLine;
  if (tryPhase) {
    std::ostringstream options;
    std::int16_t phase = kPhase0;
    for (std::size_t s = 0; s < stretches; ++s) {
      const std::int16_t wanted = candidates[chosen[s]].phase;
      if (wanted == phase) continue;
      const std::uint64_t at = s == 0 ? 0 : boundaries[s - 1].Middle();
      const auto sample = static_cast<std::int32_t>(
          std::min<std::uint64_t>(at, std::numeric_limits<std::int32_t>::max()));
      wi::gPhaseChanges->Add(sample, wanted);
      options << (options.tellp() > 0 ? " " : "") << "-w " << sample << ' ' << wanted;
      phase = wanted;
    }
    if (options.tellp() > 0) {
      phaseLine = "Phase shift chosen automatically; the same as " + options.str() + ".\n";
    }
  }
  if (tryAtom) {
    FollowAtomPlan(candidates, chosen, tallies, boundaries);
    FollowPlanOfBlocksWithoutCarrier(chosen, withoutCarrier, boundaries);
  }
  if (tryBaud || tryAtom) {
    std::vector<BaudRatePlanEntry> plan;
    bool slow = false;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      for (const ReadingTally::Block& block : tallies[c].blocks) {
        if (chosen[StretchOf(block.end, boundaries)] == c) {
          plan.push_back({block.end, candidates[c].baud});
          slow = slow || candidates[c].baud == kBaudRate300;
        }
      }
    }
    if (tryBaud)
      slow = AddBlocksOfTheOtherRate(candidates, chosen, tallies, boundaries, plan) || slow;
    std::sort(plan.begin(), plan.end(), [](const BaudRatePlanEntry& a, const BaudRatePlanEntry& b) {
      return a.blockEnd < b.blockEnd;
    });
    if (slow) {
      gBaudRateFormats->FollowPlan(std::move(plan),
                                   static_cast<std::uint64_t>(kPlanMarginSeconds * SamplingRate()));
    }
  }
  finish(candidates[chosen[0]].phase);
  return phaseLine;
}

std::uint32_t PellinoPhaseLook::Take(const unspecified_ns::PulsesInputLayer& source,
                                     std::span<const std::uint32_t> pulses) {
  if (!started_) {
    // The rate is known once the header has been read: the nominal lengths follow from it.
    wi::gWaveMean->SetNominal();
    scan_.Start();
    started_ = true;
    nextHigh_ = source.Level() == unspecified_ns::PulsesInputLayer::InitialLevel::High;
  }
  for (const std::uint32_t pulse : pulses) {
    if (nextHigh_) {
      held_ = pulse;
      holding_ = true;
    } else if (holding_) {
      batch_[inBatch_++] = wi::Wave(held_, pulse);
      holding_ = false;
      if (inBatch_ == batch_.size()) {
        scan_.Add(batch_);
        inBatch_ = 0;
      }
    }
    nextHigh_ = !nextHigh_;
  }
  // The pulses passed by: an even number, so the levels keep their turns; no wave pairs
  // across them.
  scan_.Add(std::span(batch_.data(), inBatch_));
  inBatch_ = 0;
  scan_.Break();
  holding_ = false;
  const std::uint64_t declared = source.NumberOfPulses();  // 0: not known (version 1)
  if (declared == 0 || declared <= pulses.size() * kLookShare * kLookFewestStrides) return 0;
  const auto passBy = static_cast<std::uint32_t>(pulses.size() * (kLookShare - 1));
  return passBy + (passBy % 2);
}

void PellinoPhaseLook::LookAtSamples() {
  unspecified_ns::SamplesInputInterface& layer = wi::gInputSource->Samples();
  wi::gWaveMean->SetNominal();
  scan_.Start();
  started_ = true;
  const std::uint64_t rate = layer.SamplingRate();
  const std::uint64_t total = layer.NumberOfSamples();
  std::uint64_t window = std::max<std::uint64_t>(1, rate * kLookWindowMilliseconds / 1000);
  std::uint64_t stride = std::max<std::uint64_t>(window, rate * kLookStrideMilliseconds / 1000);
  // A short recording is read whole: the windows would leave too much of it unseen.
  if (total <= stride * kLookFewestStrides) window = stride = total + 1;
  for (std::uint64_t start = 0; !layer.EndOfInput(); start += stride) {
    if (layer.SamplePosition() < start && layer.SkipSamples(start - layer.SamplePosition()) == 0) {
      break;
    }
    while (!layer.EndOfInput() && layer.SamplePosition() < start + window) {
      const wi::Wave wave = wi::gWaveFetching->Fetch();
      if (wave.Length() == 0) break;
      batch_[inBatch_++] = wave;
      if (inBatch_ == batch_.size()) {
        scan_.Add(batch_);
        inBatch_ = 0;
      }
    }
    scan_.Add(std::span(batch_.data(), inBatch_));
    inBatch_ = 0;
    scan_.Break();
    Interruption_ns::CheckForInterruption();
  }
  layer.Restart();
  layer.GoToDataStart();
}

bool PellinoPhaseLook::Doubtful() {
  if (!started_) return false;  // nothing was seen: no pulse at all
  if (!finished_) {
    scan_.Add(std::span(batch_.data(), inBatch_));
    inBatch_ = 0;
    scan_.Finish();
    finished_ = true;
  }
  return scan_.PhaseDoubtful();
}

bool PellinoReadsBetterInverted() {
  std::vector<Score> readings;
  for (const bool inverted : {false, true}) {
    const std::vector<std::string> arguments = StartUpAndShutDown_ns::gProgramOptions->Arguments();
    ReadingTally tally;
    {
      StartUpAndShutDown_ns::TrialEngine trial;
      StartUpAndShutDown_ns::gProgramOptions->EvaluateSettings(arguments);
      if (inverted) wi::gPolarity->SetInverted();
      StartPellinoTrialReading();
      struct Tallying {
        explicit Tallying(ReadingTally& t) { gReadingTally = &t; }
        ~Tallying() { gReadingTally = nullptr; }
      } tallying(tally);
      gInputSourceProcessing->Process();
    }
    // The whole recording is one stretch: the expected phase holds for a whole run.
    readings.push_back(Scores(tally, {}).front());
    // A recording that +0 reads whole, without a defective block or a dropout, keeps +0
    // whatever +180 would read, so it is not read a third time.
    const Score& asIs = readings.front();
    if (!inverted && asIs.good > 0 && asIs.defective == 0 && asIs.dropouts == 0) return false;
  }
  return Better(readings[1], readings[0]);
}

namespace {

// A few candidates at most: each is one more reading of the whole recording.
constexpr std::size_t kMostAdviceTrials = 3;

bool HasSettingStartingWith(const Results_ns::TapeFindings& findings, const std::string& start) {
  return std::any_of(findings.Settings().begin(), findings.Settings().end(),
                     [&](const Results_ns::Setting& setting) {
                       return setting.origin == "option" && setting.name.starts_with(start);
                     });
}

/// The good blocks of a trial reading with the command line's options and these beside them.
int GoodBlocksWith(const std::vector<std::string>& moreOptions, std::int16_t meanRate) {
  std::vector<std::string> arguments = StartUpAndShutDown_ns::gProgramOptions->Arguments();
  arguments.insert(arguments.end(), moreOptions.begin(), moreOptions.end());
  StartUpAndShutDown_ns::TrialEngine trial;
  Results_ns::gTapeFindings->KeepBlocksOnly();
  OutputFiles_ns::gUEF->Writer(false).LetGoOfEarlierBlocks();
  StartUpAndShutDown_ns::gProgramOptions->EvaluateSettings(arguments);
  if (Globals_ns::IsPellino()) {
    StartPellinoTrialReading();
  } else {
    if (meanRate != 0 && !wi::gBaudRateChanges->Contains(wi::kFirstFile)) {
      wi::gBaudRateChanges->Add(wi::kFirstFile, meanRate);
    }
    StartTrialReading();
  }
  gInputSourceProcessing->Process();
  // The good blocks are counted from the blocks as read; the trial's findings are not
  // concluded, which on a badly read tape would list hundreds of thousands of warnings while
  // the reading's own findings are still held.
  return Results_ns::gTapeFindings->Totals().goodBlocks;
}

/// The mean rate the reading measured for file 1, as the findings recorded it; 0 when none.
std::int16_t MeanRateOf(const Results_ns::TapeFindings& findings) {
  for (const Results_ns::Setting& setting : findings.Settings()) {
    if (setting.name == "wavelength calibration from file 1" && setting.origin == "automatic") {
      try {
        return static_cast<std::int16_t>(std::stoi(setting.value));
      } catch (const std::exception&) {
        return 0;
      }
    }
  }
  return 0;
}

/// The phase in force at a sample: the last change at or before it.
int PhaseAt(const Results_ns::TapeFindings& findings, std::uint64_t sample) {
  int degrees = 0;
  for (const Results_ns::PhaseChangeFound& change : findings.PhaseChanges()) {
    if (change.sample <= sample) degrees = change.degrees;
  }
  return degrees;
}

/// The other phase from the middle of the gap before each stretch of defective blocks that no
/// good block follows within, with the automatic changes elsewhere kept as options.
std::vector<std::vector<std::string>> PhaseCandidates(const Results_ns::TapeFindings& findings) {
  std::vector<std::vector<std::string>> candidates;
  const auto& blocks = findings.Blocks();
  std::vector<std::uint64_t> tried;
  for (const Results_ns::BlockFound& block : blocks) {
    if (block.state != Results_ns::BlockState::kDefective) continue;
    const Results_ns::GapFound* gap = nullptr;
    for (const Results_ns::GapFound& candidate : findings.Gaps()) {
      if (candidate.endSample <= block.startSample) gap = &candidate;
    }
    const std::uint64_t from =
        gap != nullptr ? gap->startSample + (gap->endSample - gap->startSample) / 2 : 0;
    const bool goodBetween = std::any_of(blocks.begin(), blocks.end(), [&](const auto& other) {
      return other.state == Results_ns::BlockState::kGood && other.startSample >= from &&
             other.endSample <= block.startSample;
    });
    if (goodBetween || std::find(tried.begin(), tried.end(), from) != tried.end()) continue;
    tried.push_back(from);
    const int other = PhaseAt(findings, from) == kPhase180 ? 0 : kPhase180;
    std::vector<std::string> options;
    for (const Results_ns::PhaseChangeFound& change : findings.PhaseChanges()) {
      if (change.origin == "automatic" && change.sample != from) {
        options.insert(options.end(),
                       {"-w", std::to_string(change.sample), std::to_string(change.degrees)});
      }
    }
    options.insert(options.end(), {"-w", std::to_string(from), std::to_string(other)});
    candidates.push_back(options);
    if (candidates.size() == kMostAdviceTrials) break;
  }
  return candidates;
}

}  // namespace

std::vector<TriedAdvice> TryAdvice() {
  const Results_ns::TapeFindings& findings = *Results_ns::gTapeFindings;
  const Results_ns::Counts counts = findings.Totals();
  const bool phaseGiven = HasSettingStartingWith(findings, "phase shift from sample");
  const bool baudGiven = HasSettingStartingWith(findings, "baud rate from block");
  std::vector<std::vector<std::string>> candidates;
  if (Globals_ns::IsPellino()) {
    candidates = PellinoAdviceCandidates(findings);
  } else if (counts.blocks == 0) {
    if (!phaseGiven) candidates.push_back({"-w", "0", "180"});
    if (!baudGiven) candidates.push_back({"-y", "1", "300"});
  } else if (counts.defectiveBlocks > 0 && !phaseGiven) {
    candidates = PhaseCandidates(findings);
  }
  const std::int16_t meanRate = MeanRateOf(findings);
  std::vector<TriedAdvice> advice;
  for (const std::vector<std::string>& options : candidates) {
    const int good = GoodBlocksWith(options, meanRate);
    if (good <= counts.goodBlocks) continue;
    std::string text;
    for (const std::string& word : options) text += (text.empty() ? "" : " ") + word;
    advice.push_back({text, good - counts.goodBlocks});
  }
  return advice;
}

}  // namespace InputSourceProcessing_ns
