// The automatic choice of phase shift and baud rate: the pulse scan of the mean-rate pass, the
// trial readings and the choice per stretch of the recording. Input source processing.
#include "engine/startup/Automaticchoice.h"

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
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datablockprocessing.h"
#include "engine/datablocks/Datafound.h"
#include "engine/found/Foundsequences.h"
#include "engine/input/Inputformats.h"
#include "engine/input/Soundinterface.h"
#include "engine/output/Uef.h"
#include "engine/processing/Inputsourceprocessing.h"
#include "engine/processing/Pellinoadvice.h"
#include "engine/results/Tapefindings.h"
#include "engine/sequences/Datablockfetching.h"
#include "engine/startup/Engine.h"
#include "engine/startup/Initialisationfinalisation.h"
#include "engine/startup/Options.h"
#include "engine/startup/Programoptions.h"
#include "engine/waves/Baudrateandphasechanges.h"
#include "engine/waves/Wavefetching.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"

namespace InputSourceProcessing_ns {

namespace {

namespace wi = WavesInput_ns;

constexpr std::int16_t kPhase0 = 0;
constexpr std::int16_t kPhase180 = 180;

// When the totals of bytes read in blocks differ by less than this, they count as equal: a
// reading at the wrong phase often yields a few stray bytes.
constexpr std::uint64_t kByteTotalMargin = 64;

// The data format that a trial reads Atom blocks with, from the first block on.
constexpr const char* kAtomFormat = "ATM";

// The reading that writes meets the check byte before a block without a carrier tone where the
// trial reading met it; it is looked for this far around that place (a hundredth of a second: a
// few waves, while two check bytes lie three Atom bytes apart at least).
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
  // The run's options, with the candidate's entries after the user's own.
  StartUpAndShutDown_ns::Options options = StartUpAndShutDown_ns::gProgramOptions->Current();
  if (choosePhase) options.phaseChanges.push_back({0, candidate.phase});
  if (chooseBaud && candidate.baud == kBaudRate300) {
    options.baudRateFormats.push_back({kFirstBlock, kBaudRate300});
  }
  if (candidate.atom) options.dataFormats.push_back({kFirstBlock, kAtomFormat});
  if (meanRate != 0) options.calibrations.push_back({wi::kFirstFile, meanRate});
  ReadingTally tally;
  StartUpAndShutDown_ns::TrialEngine trial;
  Results_ns::gTapeFindings->KeepBlocksOnly();
  OutputFiles_ns::gUEF->Writer(false).LetGoOfEarlierBlocks();
  StartUpAndShutDown_ns::ApplyOptions(options);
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

  Tallying tallying(tally);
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
  WavesInput_ns::gPulseScan = scan;
  struct Unhook {
    ~Unhook() { WavesInput_ns::gPulseScan = nullptr; }
  } unhook;
  return wi::gBaudRateChanges->MeasuredMeanRate();
}

}  // namespace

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

std::uint32_t PellinoPhaseLook::Take(const Input_ns::PulsesInputLayer& source,
                                     std::span<const std::uint32_t> pulses) {
  if (!started_) {
    // The rate is known once the header has been read: the nominal lengths follow from it.
    wi::gWaveMean->SetNominal();
    scan_.Start();
    started_ = true;
    nextHigh_ = source.Level() == Input_ns::PulsesInputLayer::InitialLevel::High;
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
  Input_ns::SamplesInputInterface& layer = wi::gInputSource->Samples();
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
    StartUpAndShutDown_ns::Options options = StartUpAndShutDown_ns::gProgramOptions->Current();
    if (inverted) options.inverted = true;
    ReadingTally tally;
    {
      StartUpAndShutDown_ns::TrialEngine trial;
      StartUpAndShutDown_ns::ApplyOptions(options);
      StartPellinoTrialReading();
      Tallying tallying(tally);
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

/// Options a user might add, as the advice names them: -w entries, or one -y entry (standard
/// edition); -p, -l or both (Pellino edition).
struct AdviceCandidate {
  std::vector<StartUpAndShutDown_ns::PhaseChange> phaseChanges;
  std::optional<StartUpAndShutDown_ns::BaudRateFrom> baudRate;
  bool inverted = false;
  bool measureByPeak = false;

  std::string Text() const {
    std::string text;
    if (inverted) text += "-p";
    if (measureByPeak) text += text.empty() ? "-l" : " -l";
    for (const StartUpAndShutDown_ns::PhaseChange& change : phaseChanges) {
      text += (text.empty() ? "-w " : " -w ") + std::to_string(change.sample) + ' ' +
              std::to_string(change.degrees);
    }
    if (baudRate) {
      text += (text.empty() ? "-y " : " -y ") + std::to_string(baudRate->block) + ' ' +
              std::to_string(baudRate->rate);
    }
    return text;
  }
};

/// The good blocks of a trial reading with the command line's options and the candidate's
/// entries after them.
int GoodBlocksWith(const AdviceCandidate& candidate, std::int16_t meanRate) {
  StartUpAndShutDown_ns::Options options = StartUpAndShutDown_ns::gProgramOptions->Current();
  options.phaseChanges.insert(options.phaseChanges.end(), candidate.phaseChanges.begin(),
                              candidate.phaseChanges.end());
  if (candidate.baudRate) options.baudRateFormats.push_back(*candidate.baudRate);
  const bool calibrated = std::any_of(
      options.calibrations.begin(), options.calibrations.end(),
      [](const StartUpAndShutDown_ns::Calibration& entry) { return entry.file == wi::kFirstFile; });
  options.inverted = options.inverted || candidate.inverted;
  options.measureByPeak = options.measureByPeak || candidate.measureByPeak;
  const bool pellino = Globals_ns::IsPellino();
  if (meanRate != 0 && !calibrated && !pellino) {
    options.calibrations.push_back({wi::kFirstFile, meanRate});
  }
  StartUpAndShutDown_ns::TrialEngine trial;
  Results_ns::gTapeFindings->KeepBlocksOnly();
  OutputFiles_ns::gUEF->Writer(false).LetGoOfEarlierBlocks();
  StartUpAndShutDown_ns::ApplyOptions(options);
  if (pellino) {
    StartPellinoTrialReading();
  } else {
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

/// A -w entry as a user would type it: a sample number and 0 or 180 degrees.
StartUpAndShutDown_ns::PhaseChange PhaseEntry(std::uint64_t sample, int degrees) {
  return {static_cast<std::int32_t>(sample), static_cast<std::int16_t>(degrees)};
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
std::vector<AdviceCandidate> PhaseCandidates(const Results_ns::TapeFindings& findings) {
  std::vector<AdviceCandidate> candidates;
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
    AdviceCandidate candidate;
    for (const Results_ns::PhaseChangeFound& change : findings.PhaseChanges()) {
      if (change.origin == "automatic" && change.sample != from) {
        candidate.phaseChanges.push_back(PhaseEntry(change.sample, change.degrees));
      }
    }
    candidate.phaseChanges.push_back(PhaseEntry(from, other));
    candidates.push_back(candidate);
    if (candidates.size() == kMostAdviceTrials) break;
  }
  return candidates;
}

}  // namespace

std::vector<TriedAdvice> TryAdvice() {
  // A trial reading reads the input again; a recording from the sound card is gone by now (its
  // kept file has a final reading of its own).
  if (wi::gInputSource->Format().id == Input_ns::InputFormatId::SoundCard) return {};
  const Results_ns::TapeFindings& findings = *Results_ns::gTapeFindings;
  const Results_ns::Counts counts = findings.Totals();
  const bool phaseGiven = HasSettingStartingWith(findings, "phase shift from sample");
  const bool baudGiven = HasSettingStartingWith(findings, "baud rate from block");
  std::vector<AdviceCandidate> candidates;
  if (Globals_ns::IsPellino()) {
    for (const PellinoAdvice& advice : PellinoAdviceCandidates(findings)) {
      AdviceCandidate candidate;
      candidate.inverted = advice.inverted;
      candidate.measureByPeak = advice.measureByPeak;
      candidates.push_back(candidate);
    }
  } else if (counts.blocks == 0) {
    if (!phaseGiven) candidates.push_back({{PhaseEntry(0, kPhase180)}, std::nullopt});
    if (!baudGiven) candidates.push_back({{}, StartUpAndShutDown_ns::BaudRateFrom{1, 300}});
  } else if (counts.defectiveBlocks > 0 && !phaseGiven) {
    candidates = PhaseCandidates(findings);
  }
  const std::int16_t meanRate = MeanRateOf(findings);
  std::vector<TriedAdvice> advice;
  for (const AdviceCandidate& candidate : candidates) {
    const int good = GoodBlocksWith(candidate, meanRate);
    if (good <= counts.goodBlocks) continue;
    advice.push_back({candidate.Text(), good - counts.goodBlocks});
  }
  return advice;
}

}  // namespace InputSourceProcessing_ns
