// The pulse scan of the mean-rate pass. Waves stage.
#include "engine/waves/Pulsescan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "engine/waves/Wavesinput.h"

namespace WavesInput_ns {

PulseScan* gPulseScan = nullptr;

namespace {

namespace wi = WavesInput_ns;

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

}  // namespace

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

}  // namespace WavesInput_ns
