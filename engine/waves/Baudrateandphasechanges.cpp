// The per-run schedules that fit the wave identification to one recording: the wavelength
// calibration per file (option -s, or the mean rate measured over the whole recording) and
// the changes of phase (option -w, and the initial pairing from the CSW file's first level).
// Waves stage.
#include "engine/waves/Baudrateandphasechanges.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <span>
#include <type_traits>

#include "engine/common/Globals.h"
#include "engine/datablocks/Blockform.h"
#include "engine/found/Foundsequences.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"

#include "engine/results/Pulsewindows.h"
#include "engine/results/Tapefindings.h"
#include "engine/waves/Pulsescan.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"

namespace WavesInput_ns {

BaudRateChanges* gBaudRateChanges = nullptr;
PhaseChanges* gPhaseChanges = nullptr;

namespace {

constexpr char kCalculatingMeanRate[] = "Calculating the mean baud rate ...";
constexpr char kExpectedBaudRate[] = "Expected baud rate is ";
constexpr char kPhaseShiftChanged[] = "Phase shift changed to +";
// Where a phase change came from, as the tape as found records it.
constexpr const char* kOptionOrigin = "option";
constexpr const char* kAutomaticOrigin = "automatic";
constexpr const char* kDefaultOrigin = "default";

// Only runs of at least this many recognised waves in a row are measured, so that odd waves
// in noise do not pull the mean.
constexpr std::uint64_t kMinimumRunWaves = 7;
// Measured rates from here up are raised by half a percent before rounding.
constexpr long double kRaisedRateThresholdHz = 1250.0L;
constexpr long double kRaiseFactor = 1.005L;

// A short wave is half a cycle of the base frequency, a long wave a whole one; durations are
// counted in quarter cycles.
constexpr std::int64_t kShortWaveQuarterCycles = 2;
constexpr std::int64_t kLongWaveQuarterCycles = 4;

/// The whole recording's measured runs: wider than a data run, since it may span hours.
struct MeasuredTotal {
  std::int64_t quarterCycles = 0;
  std::int64_t samples = 0;
};

struct BaudRateAndFlagUserData {
  std::int16_t rate = 0;
  bool applied = false;
};

class BaudRateChangesImplementation final : public BaudRateChanges {
 public:
  void Add(std::int16_t fileNumber, std::int16_t rate) override {
    changes_.try_emplace(fileNumber, BaudRateAndFlagUserData{rate, false});
  }

  void MeasureMeanRate() override {
    if (Globals_ns::IsPellino()) {
      Add(kFirstFile, kNominalRateHz);
      return;
    }
    // Option -q keeps the console to the summary and errors.
    const bool shown = !Globals_ns::ConsoleQuiet();
    std::ostream& console = Globals_ns::ConsoleOut();
    if (shown) console << kCalculatingMeanRate << std::flush;
    const std::int16_t rate = MeasuredMeanRate();
    if (shown) console << '\n' << std::flush;
    Add(kFirstFile, rate);
  }

  void ReportMeasurement() const override {
    if (Globals_ns::ConsoleQuiet()) return;
    Globals_ns::ConsoleOut() << kCalculatingMeanRate << '\n' << std::flush;
  }

  bool Contains(std::int16_t fileNumber) const override {
    return changes_.find(fileNumber) != changes_.end();
  }

  bool PendingForCurrentFile() const override {
    const auto entry = changes_.find(CurrentFile());
    return entry != changes_.end() && !entry->second.applied;
  }

  std::int16_t RateForCurrentFile() const override { return changes_.at(CurrentFile()).rate; }

  void MarkApplied() override {
    changes_.at(CurrentFile()).applied = true;
    OutputFiles_ns::gLog->Stream() << kExpectedBaudRate << RateForCurrentFile() << ".\n"
                                   << std::flush;
  }

 private:
  static std::int16_t CurrentFile() { return InputSourceProcessing_ns::gBlockForm->FileNumber(); }

  // Walks the whole recording through the waves buffer, adding up every run of at least seven
  // recognised waves, then rewinds the input. The rate is the base frequency of those runs.
  std::int16_t MeasuredMeanRate() override {
    MeasuredTotal total;
    MeasuredTotal run;
    std::uint64_t runWaves = 0;
    WavesBuffer& buffer = *gWavesBuffer;
    WavesInput_ns::PulseScan* const scan = WavesInput_ns::gPulseScan;
    // The scan takes the waves a batch at a time.
    std::array<Wave, WavesInput_ns::PulseScan::kBatchWaves> batch;
    std::size_t held = 0;
    // Whether the scan rides along is decided once for the whole pass, not for every wave.
    const auto walk = [&](auto scanning) {
      while (!buffer.Empty()) {
        const Wave front = buffer.Front();
        if constexpr (scanning) {
          batch[held++] = front;
          if (held == batch.size()) {
            scan->Add(batch);
            held = 0;
          }
        }
        const PulseType type = gWaveIdentifying->Identify();
        const auto length = static_cast<std::int64_t>(front.Length());
        if (type == PulseType::Unrecognised) {
          AddRun(total, run, runWaves);
        } else {
          // Short or long, chosen without a branch: they alternate with the data bits.
          run.quarterCycles +=
              type == PulseType::Short ? kShortWaveQuarterCycles : kLongWaveQuarterCycles;
          run.samples += length;
          ++runWaves;
        }
        buffer.Advance();
      }
    };
    if (scan != nullptr) {
      walk(std::true_type{});
    } else {
      walk(std::false_type{});
    }
    AddRun(total, run, runWaves);
    if (scan != nullptr) {
      scan->Add(std::span(batch.data(), held));
      scan->Finish();
    }

    Input_ns::SoundInterface& layer = gInputSource->Sound();
    layer.Restart();
    layer.GoToDataStart();
    if (Results_ns::gPulseWindows != nullptr) Results_ns::gPulseWindows->Restart();

    if (total.samples == 0) {
      return kNominalRateHz;
    }
    long double rateHz = FoundSequences_ns::MeasuredBaseFrequency(
        static_cast<long double>(total.quarterCycles), static_cast<long double>(total.samples));
    if (rateHz >= kRaisedRateThresholdHz) {
      rateHz *= kRaiseFactor;
    }
    return static_cast<std::int16_t>(rateHz + 0.5L);
  }

  static void AddRun(MeasuredTotal& total, MeasuredTotal& run, std::uint64_t& runWaves) {
    if (runWaves >= kMinimumRunWaves) {
      total.quarterCycles += run.quarterCycles;
      total.samples += run.samples;
    }
    run = MeasuredTotal{};
    runWaves = 0;
  }

  std::map<std::int16_t, BaudRateAndFlagUserData> changes_;
};

class PhaseChangesImplementation final : public PhaseChanges {
 public:
  void Add(std::int32_t sampleNumber, std::int16_t degrees) override {
    changes_.try_emplace(sampleNumber, degrees);
  }

  bool Contains(std::int32_t sampleNumber) const override {
    return changes_.find(sampleNumber) != changes_.end();
  }

  // The change is compared with the samples read from the input, which run the look-ahead
  // of the waves buffer ahead of its front.
  bool ChangeDue() const override {
    return nextChange_ != changes_.end() &&
           static_cast<std::int64_t>(gInputSource->Sound().SamplePosition()) >=
               static_cast<std::int64_t>(nextChange_->first);
  }

  void ApplyInitial() override { ApplyInitialPairing(false, entriesOrigin_); }

  bool HasEntries() const override { return !changes_.empty(); }

  std::int16_t StartPhase() const override {
    const auto entry = changes_.find(0);
    return entry == changes_.end() ? std::int16_t{0} : entry->second;
  }

  void PairAs(std::int16_t degrees) override {
    if (degrees == 0 ? gInputSource->FirstPulseLow() : gInputSource->FirstPulseHigh()) {
      gWavesBuffer->ShiftPhase();
    }
  }

  void ApplyInitialAndWrite() override {
    // Without an entry for sample 0 the reading starts at the default phase.
    const char* const origin = Contains(0) ? entriesOrigin_ : kDefaultOrigin;
    Add(0, 0);
    ApplyInitialPairing(true, origin);
  }

  void MarkChosenAutomatically() override { entriesOrigin_ = kAutomaticOrigin; }

  void ApplyNext() override {
    const std::int16_t degrees = nextChange_->second;
    if (degrees != currentPhase_) {
      Results_ns::NotePhaseChange(static_cast<std::uint64_t>(nextChange_->first), degrees,
                                  entriesOrigin_);
      WritePhase(degrees);
      gWavesBuffer->ShiftPhase();
      currentPhase_ = degrees;
    }
    ++nextChange_;
  }

 private:
  // Phase 0 expects the first half of every wave to be the high pulse; a recording whose
  // first pulse has the other level is re-paired by one pulse before decoding starts.
  void ApplyInitialPairing(bool write, const char* origin) {
    nextChange_ = changes_.begin();
    if (nextChange_ == changes_.end()) {
      return;
    }
    const std::int16_t degrees = nextChange_->second;
    if (write) {
      Results_ns::NotePhaseChange(0, degrees, origin);
    }
    if (degrees == 0) {
      if (gInputSource->FirstPulseLow()) {
        gWavesBuffer->ShiftPhase();
      }
      if (write) {
        WritePhase(0);
      }
    } else {
      if (gInputSource->FirstPulseHigh()) {
        gWavesBuffer->ShiftPhase();
      }
      currentPhase_ = degrees;
    }
    ++nextChange_;
  }

  static void WritePhase(std::int16_t degrees) {
    OutputFiles_ns::gUEF->Writer(false).WriteUInt16Chunk(UEFFormat_ns::kPhaseChangeChunk,
                                                         static_cast<std::uint16_t>(degrees));
    if (OutputFiles_ns::gLog->Verbose()) {
      OutputFiles_ns::gLog->Stream() << kPhaseShiftChanged << degrees << ".\n" << std::flush;
    }
  }

  std::map<std::int32_t, std::int16_t> changes_;
  std::map<std::int32_t, std::int16_t>::const_iterator nextChange_ = changes_.end();
  std::int16_t currentPhase_ = 0;
  const char* entriesOrigin_ = kOptionOrigin;
};

}  // namespace

std::unique_ptr<BaudRateChanges> CreateBaudRateChanges() {
  return std::make_unique<BaudRateChangesImplementation>();
}
std::unique_ptr<PhaseChanges> CreatePhaseChanges() {
  return std::make_unique<PhaseChangesImplementation>();
}

}  // namespace WavesInput_ns
