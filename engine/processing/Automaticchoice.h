// The automatic choice of phase shift and baud rate for a recording converted without -w or
// -y. A recording chain may invert the signal (so every wave is paired from the halves of two
// real waves), and a tape may hold 300-baud files among 1200-baud ones; read with the default
// settings such stretches give no block at all.
//
// How it decides: the mean-rate pass, which reads every wave anyway, also looks at the pulses
// (a cheap scan: how often a wave pairs a short half with a long one under each pairing, and
// whether the runs of long halves come in eights as 300-baud zero bits do). Where the scan sees
// nothing doubtful, the default stays and nothing more is read. Otherwise the recording is
// read again in trial readings with fresh decoding components (they write nothing and print
// nothing), once for each candidate setting, and each stretch of the recording between two gaps
// takes the setting under which its blocks read best. All of this happens before the reading
// that writes the UEF and the LOG. Input source processing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/input/Soundinterface.h"
#include "engine/waves/Wavesinput.h"

namespace InputSourceProcessing_ns {

/// Where the front of the waves buffer lies in the recording, in samples of the input.
std::uint64_t FrontPosition();

/// What one trial reading found, in the order it found it.
struct ReadingTally {
  struct Block {
    std::uint64_t end = 0;  // front position right after the block's bytes
    std::uint32_t bytes = 0;
    bool good = false;  // written as a standard block (read whole or completed from fragments)
    bool atom = false;  // read as an Atom block: good only once its check byte matched
  };
  struct Gap {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
  };
  std::vector<Block> blocks;
  /// Only the gaps long enough to part two stretches of the recording.
  std::vector<Gap> gaps;
  /// Where each gap with a dropout warning starts.
  std::vector<std::uint64_t> dropouts;

  /// The Atom header and data block that wait for their check byte (indexes into blocks), and
  /// how many check bytes had matched when they were read.
  static constexpr std::size_t kNoBlock = static_cast<std::size_t>(-1);
  std::size_t atomHeader = kNoBlock;
  std::size_t atomData = kNoBlock;
  std::uint32_t atomChecksMatched = 0;

  /// Atom data blocks that follow a check byte without a carrier tone (read as -u reads them)
  /// are counted only in the readings that look for them: one such block is good when the
  /// check byte after it is the sum of its own bytes.
  bool countBlocksWithoutCarrier = false;
  struct WithoutCarrier {
    std::uint64_t afterCheckByte = 0;  // front right after the check byte before the block
    std::uint64_t blockEnd = 0;
  };
  /// Those whose check byte matched, in the order of the recording.
  std::vector<WithoutCarrier> withoutCarrier;
  /// The one that waits for its check byte, and the sum of its bytes.
  std::size_t blockWithoutCarrier = kNoBlock;
  std::uint8_t sumWithoutCarrier = 0;
  WithoutCarrier pendingWithoutCarrier;
  /// The front right after the last check byte.
  std::uint64_t afterCheckByte = 0;
};

/// The tally of the trial reading under way, or null: the ordinary reading tallies nothing.
extern ReadingTally* gReadingTally;
/// The driver's note of a block it has just handled (the data queue still holds it).
void TallyBlock(bool good);
/// The driver's look, after fetching a block, at the Atom check byte that may have come
/// before it: a matching one makes the header and data block it closes good.
void TallyAtomCheckBytes();
/// The Atom checksum's note of every check byte it is handed inside an Atom run, as it is
/// read (the front of the waves buffer lies right after it).
void TallyAtomCheckByte(std::uint8_t byte);
/// A gap as it is written; its start lies its own length and the data counted since before
/// the front of the waves buffer.
void TallyGap(std::uint64_t lengthSamples, bool dropout);

/// The cheap look at the pulses during the mean-rate pass. It is fed every wave that the pass
/// reads, in order, and splits the recording into parts at silences. Every wave of a recording
/// comes through it, so it takes them a batch at a time (its counts stay in registers),
/// classifies a half by one look into a table made at the start, and lets the waves of a
/// carrier tone or of a run of alike data bits through loops of their own.
class PulseScan {
 public:
  /// Waves handed over at once by the mean-rate pass.
  static constexpr std::size_t kBatchWaves = 256;

  /// Called once before the first wave, with the nominal half-wave lengths in force.
  void Start();
  void Add(std::span<const WavesInput_ns::Wave> waves);
  void Add(const WavesInput_ns::Wave& wave) { Add(std::span(&wave, 1)); }
  /// The recording jumps on: the part so far ends, and no wave pairs across the jump.
  void Break();
  /// Called once after the last wave.
  void Finish();
  /// Some part of the recording may read better at the other pairing.
  bool PhaseDoubtful() const { return phaseDoubtful_; }
  /// Some part of the recording looks like 300-baud data.
  bool SlowDataSeen() const { return slowDataSeen_; }
  /// Some part of the recording looks like Acorn Atom bytes: 300-baud bytes each followed by
  /// one extra short wave.
  bool AtomFramingSeen() const { return atomFramingSeen_; }

 private:
  // A half's code: its kind in the low bits (neither, short, long: a short and a long differ
  // in both), and whether it is as long as a silence.
  static constexpr std::uint8_t kOther = 0;
  static constexpr std::uint8_t kShort = 1;
  static constexpr std::uint8_t kLong = 2;
  static constexpr std::uint8_t kKindBits = 3;
  static constexpr std::uint8_t kSilenceBit = 4;
  // This many unrecognised waves in a row end a part as a silence does.
  static constexpr std::uint32_t kUnrecognisedRun = 64;
  // At 300 baud a zero bit is four long waves, eight long halves.
  static constexpr std::uint64_t kHalvesPerSlowZero = 8;
  // Halves longer than this are classified without the table (a recording at a rate so high
  // that a silence is longer than this).
  static constexpr std::uint32_t kLongestTabled = 1u << 16;

  // What one wave does to the counts, by the codes of its two halves (first * 8 + second):
  // made once for all pairs, so that the loop over the waves only adds and multiplies.
  struct WaveStep {
    std::uint8_t mixed;    // 1: a short half with a long one
    std::uint8_t foreign;  // 1: a half that fits nowhere
    std::uint8_t silent;   // 1: a half as long as a silence
    // A run of long halves after the wave is the run before it times longGoesOn plus
    // longAfter; one that the wave ends holds the run before it plus firstLong.
    std::uint8_t firstLong;   // 1: the first half is long
    std::uint8_t longGoesOn;  // 1: both halves long, the run goes on through the wave
    std::uint8_t longAfter;   // the wave's own long halves in the run after it (0 to 2)
    // A run of short halves that a long half of the wave ends is counted: the run before it
    // times shortEnded plus shortAdded (the first half, a short one); the run goes on as the
    // long one does.
    std::uint8_t shortEnded;
    std::uint8_t shortAdded;
    std::uint8_t shortGoesOn;
    std::uint8_t shortAfter;
  };
  static constexpr std::size_t kCodes = 8;
  static const std::array<WaveStep, kCodes * kCodes> kWaveSteps;
  static constexpr std::array<WaveStep, kCodes * kCodes> WaveSteps();

  std::uint8_t CodeOfLong(std::uint32_t length) const;
  void CountSlowRun(std::uint64_t run);
  void EndPart();
  void EndAtomPart();

  // The windows of a short and a long half, in whole samples (a half is a whole number of
  // samples, so these answer exactly as the wave mean's tolerances do), and a silence.
  std::uint32_t shortLow_ = 1, shortHigh_ = 0, longLow_ = 1, longHigh_ = 0;
  std::uint32_t silence_ = 0;
  std::vector<std::uint8_t> codes_;
  std::uint8_t previousSecond_ = kOther;
  std::uint64_t mixedAsPaired_ = 0;  // waves of one short and one long half
  std::uint64_t mixedShifted_ = 0;   // the same, pairing each second half with the next first
  std::uint64_t longRun_ = 0;        // long halves in a row
  std::uint64_t longRuns_ = 0;       // runs of at least eight long halves
  std::uint64_t longRunsInEights_ = 0;
  std::uint32_t unrecognisedInARow_ = 0;
  std::uint64_t shortRun_ = 0;       // short halves in a row
  std::uint64_t shortRuns_ = 0;      // runs of short halves that a long half ended
  std::uint64_t atomShortRuns_ = 0;  // those of whole 300-baud one bits (sixteen halves each)
                                     // and one short wave more: a stop bit, then the Atom's
                                     // extra wave
  bool phaseDoubtful_ = false;
  bool slowDataSeen_ = false;
  bool atomFramingSeen_ = false;
};

/// The scan of the mean-rate pass under way, or null.
extern PulseScan* gPulseScan;

/// Standard edition, at the start of a run, after the option evaluation: decides the phase
/// shift schedule (when no -w was given) and the baud rates (when no -y was given) and hands
/// them to the phase changes and the baud-rate formats, exactly as the options would. Reads
/// the whole input from the filled waves buffer (with it, when no -s entry for file 1 stops
/// it, the mean rate, which it registers for file 1: the caller must not measure again) and
/// rewinds it; afterwards the waves buffer must be filled again.
/// Returns the LOG line that says what was chosen for the phase ("" when the default stays).
std::string ChooseAutomatically(bool measureMeanRate);

/// An option (or a set of them) that a trial reading showed to read more good blocks.
struct TriedAdvice {
  std::string options;
  int gainedBlocks = 0;
};

/// After the reading that writes the UEF (its findings concluded): the options a user might add
/// where the tape read badly (standard edition: the other phase from the gap before a stretch
/// of defective blocks, with the phase changes chosen automatically elsewhere, and for a tape
/// where nothing was read the other phase or 300 baud; Pellino edition: see
/// PellinoAdviceCandidates), each tried in a trial reading
/// with the options of the command line. Only those that read more good blocks than the
/// reading did are returned, with what they gained: advice that was never tried is not given.
std::vector<TriedAdvice> TryAdvice();

/// Pellino edition, when neither -p nor -l was given: the look at the pulses that tells whether
/// the expected phase +0 is in doubt at all. For a CSW file it rides on the pass that opens the
/// file (hand it to the reader as the watcher of its opening); for samples it reads short
/// windows spread over the recording with the run's own wave fetching, then rewinds.
class PellinoPhaseLook final : public unspecified_ns::OpeningPulseWatcher {
 public:
  /// Looks at one batch in every sixteen (a sixteenth of the recording, as for samples).
  std::uint32_t Take(const unspecified_ns::PulsesInputLayer& source,
                     std::span<const std::uint32_t> pulses) override;
  /// Reads the windows of a recording of samples; the input source must be open, its samples
  /// as the run will read them, and nothing read yet.
  void LookAtSamples();
  /// Some part of what was seen may read better at +180.
  bool Doubtful();

 private:
  PulseScan scan_;
  bool started_ = false;
  bool finished_ = false;
  // A CSW file's pulses: whether the next one is at the high level, and a high one waiting
  // for its low partner (+0 pairs a high pulse with the low one after it).
  bool nextHigh_ = false;
  bool holding_ = false;
  std::uint32_t held_ = 0;
  std::array<WavesInput_ns::Wave, PulseScan::kBatchWaves> batch_{};
  std::size_t inBatch_ = 0;
};

/// Pellino edition, when the look is in doubt: reads the input with the expected phase +0 and
/// +180 and keeps the better; true when +180 reads better. The input source must be open and
/// its samples as the run will read them (a DC offset fixed on disk already).
bool PellinoReadsBetterInverted();

}  // namespace InputSourceProcessing_ns
