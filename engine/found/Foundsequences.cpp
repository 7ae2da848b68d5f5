// Found sequences: what the wave sequence processing recognised between and around the data
// blocks (carrier tones, carrier tones with a dummy byte, gaps, security waves), kept until
// each stretch ends and then written to the UEF file and reported; the byte most recently
// framed; and the measured base frequency of every run of data. Found stage.
#include "engine/found/Foundsequences.h"

#include <cstdint>
#include <ostream>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/common/Readingobserver.h"
#include "engine/datablocks/Bbcdatafound.h"
#include "engine/found/Hissdetector.h"
#include "engine/input/Typeconversions.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"

#include "engine/results/Tapefindings.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"

namespace FoundSequences_ns {

CarrierToneData* gCarrierToneData = nullptr;
Gap* gGap = nullptr;
SecurityWavesData* gSecurityWavesData = nullptr;
CurrentByte* gCurrentByte = nullptr;
DataDurations* gDataDurations = nullptr;

namespace {

constexpr char kCarrierWritten[] = "Carrier tone written, length ";
constexpr char kWavesLineEnd[] = " waves.\n";
constexpr char kDummyByteCarrierWritten[] =
    "Carrier tone with standard dummy byte written.\nLength before dummy byte is ";
constexpr char kLengthAfterDummyByte[] = " waves.\nLength after dummy byte is ";
constexpr char kGapWritten[] = "\nGap written, length ";
constexpr char kGapLineEnd[] = " seconds.\n";
constexpr char kPossibleDropout[] = "POSSIBLE DROPOUT - THE GAP IS LESS THAN 0.02 SECONDS.\n";
constexpr char kSecurityWavesWritten[] = "Security waves written, length ";
constexpr char kSecurityWavesAsFollows[] = " waves, as follows:\n";
constexpr char kSecurityWavesStart[] = "The security waves start with a ";
constexpr char kSecurityWavesEnd[] = "The security waves end with a ";
constexpr char kPulse[] = "pulse";
constexpr char kWave[] = "wave";
constexpr char kBaudRateOfPrecedingData[] = "Baud rate of the preceding data was ";

// A carrier chunk counts its cycles in 16 bits; longer tones take several chunks.
constexpr std::int32_t kMaxCarrierChunkWaves = 65535;
// The chunk with a dummy byte holds the waves before it in its low 16 bits, those after it in
// its high 16 bits.
constexpr std::uint32_t kWavesAfterDummyByteUnit = 65536;
// A tone of more than this many waves is a real carrier tone, which separates blocks; a few
// short waves may be the tail of a damaged block.
constexpr std::int32_t kMaxWavesWithinBlock = 4;
// A gap shorter than this, in seconds, is more likely a dropout in the recording.
constexpr float kDropoutLimitSeconds = 0.02f;
// The security-cycles chunk marks a run that starts or ends with a single pulse (half wave)
// by 'P', otherwise by 'W'.
constexpr std::uint8_t kMarkPulse = 'P';
constexpr std::uint8_t kMarkWave = 'W';
constexpr int kSecurityCountBytes = 3;
constexpr int kBitsPerByte = 8;
constexpr long double kQuartersPerCycle = 0.25L;
constexpr float kQuarterCyclesPerBaseCycle = 4.0f;

/// Data durations grow with every byte and wave of a run; their arithmetic wraps at 32 bits
/// instead of overflowing.
inline std::int32_t Wrapped(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

std::ostream& Report() {
  return OutputFiles_ns::gLog->Stream();
}
bool Verbose() {
  return OutputFiles_ns::gLog->Verbose();
}

class CarrierToneDataImplementation final : public CarrierToneData {
 public:
  void ClearCarrier() override {
    lengthBeforeDummyByte_ = 0;
    length_ = 0;
    dummyByte_ = false;
    toneSamples_ = 0;
    continuesAfterDummyByte_ = false;
  }
  void SetDummyByteFlag() override { dummyByte_ = true; }
  void StartAfterDummyByte() override {
    lengthBeforeDummyByte_ = length_;
    dummyByte_ = true;
    length_ = 0;
    // The tone goes on after its dummy byte: it spans the byte's waves too, up to the wave now
    // at the front.
    const std::uint64_t front = Results_ns::FrontSample();
    toneSamples_ = front > toneStart_ ? front - toneStart_ : toneSamples_;
    continuesAfterDummyByte_ = true;
  }
  void SetCarrierLength(std::int32_t waves) override { length_ = waves; }
  void StartCarrier(std::int32_t waves, std::uint64_t samples) override {
    if (ToneEmpty()) BeginTone();
    continuesAfterDummyByte_ = false;
    length_ = waves;
    toneSamples_ += samples;
  }
  void AddCarrierWave(std::uint64_t samples) override {
    if (ToneEmpty()) BeginTone();
    continuesAfterDummyByte_ = false;
    length_ = Wrapped(std::int64_t{length_} + 1);
    toneSamples_ += samples;
  }
  void SubtractCarrierWaves(std::int32_t waves) override {
    // The waves given back were the tone's last ones; they are as long as its others.
    if (length_ > 0 && waves > 0) {
      const std::uint64_t given =
          toneSamples_ * static_cast<std::uint64_t>(waves) / static_cast<std::uint64_t>(length_);
      toneSamples_ = given < toneSamples_ ? toneSamples_ - given : 0;
    }
    length_ = Wrapped(std::int64_t{length_} - waves);
  }
  void ClearCarrierLength() override {
    length_ = 0;
    if (!dummyByte_) toneSamples_ = 0;
    continuesAfterDummyByte_ = false;
  }
  void SubtractWavesBeforeDummyByte(std::int32_t waves) override {
    lengthBeforeDummyByte_ = Wrapped(std::int64_t{lengthBeforeDummyByte_} - waves);
  }

  void WriteCarrier() override {
    WritePlainCarrier(true);
    ClearCarrierLength();
  }

  void WriteCarrierWithDummyByte() override {
    const bool isPellino = Globals_ns::IsPellino();
    Results_ns::NoteCarrier(lengthBeforeDummyByte_ + length_, true, toneStart_,
                            toneStart_ + toneSamples_);
    if (Verbose()) {
      Report() << kDummyByteCarrierWritten << lengthBeforeDummyByte_ << kLengthAfterDummyByte
               << length_ << kWavesLineEnd << std::flush;
    }
    std::int32_t before = lengthBeforeDummyByte_;
    while (before > kMaxCarrierChunkWaves) {
      if (!isPellino) {
        WriteCarrierChunk(kMaxCarrierChunkWaves);
      }
      before -= kMaxCarrierChunkWaves;
    }
    if (length_ <= kMaxCarrierChunkWaves) {
      if (!isPellino) {
        WriteDummyByteChunk(before, length_);
      }
    } else {
      if (!isPellino) {
        WriteDummyByteChunk(before, kMaxCarrierChunkWaves);
      }
      length_ -= kMaxCarrierChunkWaves;
      WritePlainCarrier(false);
    }
    ClearCarrier();
    FoundSequences_ns::gHiss->NoteCarrierOrBlock();
  }

  bool HasDummyByte() const override { return dummyByte_; }
  std::int32_t CarrierLength() const override { return length_; }
  std::int32_t LengthBeforeDummyByte() const override { return lengthBeforeDummyByte_; }

 private:
  /// noted: the tone is a stretch of its own (not the rest of one with a dummy byte).
  void WritePlainCarrier(bool noted) {
    std::int32_t waves = length_;
    if (waves == 0) {
      return;
    }
    if (noted) {
      Results_ns::NoteCarrier(waves, false, toneStart_, toneStart_ + toneSamples_);
    }
    if (waves > kMaxWavesWithinBlock) {
      DataBlockProcessing_ns::gBBCDataFragmentsFound->ClearFragments();
    }
    if (!Globals_ns::IsPellino()) {
      while (waves > kMaxCarrierChunkWaves) {
        WriteCarrierChunk(kMaxCarrierChunkWaves);
        waves -= kMaxCarrierChunkWaves;
      }
      if (waves > 0) {
        WriteCarrierChunk(waves);
      }
      if (Verbose()) {
        Report() << kCarrierWritten << length_ << kWavesLineEnd << std::flush;
      }
    }
    FoundSequences_ns::gHiss->NoteCarrierOrBlock();
  }

  static void WriteCarrierChunk(std::int32_t waves) {
    OutputFiles_ns::gUEF->Writer(true).WriteUInt16Chunk(UEFFormat_ns::kCarrierChunk,
                                                        static_cast<std::uint16_t>(waves));
  }

  static void WriteDummyByteChunk(std::int32_t wavesBefore, std::int32_t wavesAfter) {
    const std::uint32_t value = static_cast<std::uint32_t>(wavesBefore) +
                                static_cast<std::uint32_t>(wavesAfter) * kWavesAfterDummyByteUnit;
    OutputFiles_ns::gUEF->Writer(true).WriteUInt32Chunk(UEFFormat_ns::kCarrierDummyByteChunk,
                                                        value);
  }

  /// No wave of a tone counted yet, and no dummy byte just read inside one.
  bool ToneEmpty() const { return length_ == 0 && !continuesAfterDummyByte_; }
  /// The tone's first wave is the one at the front of the waves buffer.
  void BeginTone() {
    toneStart_ = Results_ns::FrontSample();
    toneSamples_ = 0;
  }

  std::int32_t lengthBeforeDummyByte_ = 0;
  std::int32_t length_ = 0;
  bool dummyByte_ = false;
  // Where on the recording the tone began, and how many samples it has spanned since.
  std::uint64_t toneStart_ = 0;
  std::uint64_t toneSamples_ = 0;
  bool continuesAfterDummyByte_ = false;
};

class GapImplementation final : public Gap {
 public:
  std::uint32_t GapLength() const override { return lengthSamples_; }
  void AddToGap(std::uint64_t samples) override {
    lengthSamples_ = static_cast<std::uint32_t>(lengthSamples_ + samples);
  }
  void ClearGap() override { lengthSamples_ = 0; }
  void SetGapToDataDuration() override {
    lengthSamples_ = static_cast<std::uint32_t>(CurrentDuration().samples);
  }
  void SubtractDataDuration() override {
    lengthSamples_ -= static_cast<std::uint32_t>(CurrentDuration().samples);
  }
  void WriteAndClearGap() override {
    WriteGap();
    ClearGap();
  }

  void WriteGap() override {
    Results_ns::NoteGap(lengthSamples_);
    if (Globals_ns::IsPellino()) {
      return;
    }
    const double rate = WavesInput_ns::gInputSource->Sound().SamplingRate();
    const float seconds =
        TypeConversion_ns::DoubleToFloat(static_cast<double>(lengthSamples_) / rate);
    OutputFiles_ns::gUEF->Writer(false).WriteFloatChunk(UEFFormat_ns::kFloatGapChunk, seconds);
    if (Verbose()) {
      Report() << kGapWritten << seconds << kGapLineEnd << std::flush;
    }
    if (seconds < kDropoutLimitSeconds) {
      Report() << kPossibleDropout << std::flush;
    }
    if (Common_ns::ReadingObserver* observer = Common_ns::gReadingObserver) {
      observer->GapWritten(lengthSamples_, seconds < kDropoutLimitSeconds);
    }
    if (Verbose()) {
      Report() << "\n\n" << std::flush;
    }
    FoundSequences_ns::gHiss->NoteGap();
  }

 private:
  std::uint32_t lengthSamples_ = 0;
};

class SecurityWavesDataImplementation final : public SecurityWavesData {
 public:
  enum WaveTypes : std::uint8_t { ShortWave = 0, LongWave = 1 };

  // Every gap may start a run, so the list keeps its room between runs.
  SecurityWavesDataImplementation() { waves_.reserve(kInitialRoomWaves); }

  void AddLongWave() override { waves_.push_back(LongWave); }
  void AddShortWave() override { waves_.push_back(ShortWave); }
  void RemoveCarrierStart() override {
    const std::int32_t carrier = gCarrierToneData->CarrierLength();
    if (carrier <= 0) {
      return;
    }
    const auto remove = static_cast<std::size_t>(carrier);
    waves_.resize(remove < waves_.size() ? waves_.size() - remove : 0);
  }
  void ClearSecurityWaves() override {
    startsWithPulse_ = false;
    endsWithPulse_ = false;
    waves_.clear();
  }

  void WriteSecurityWaves() override {
    Results_ns::NoteSecurityWaves(SecurityWaveCount());
    if (Globals_ns::IsPellino()) {
      ClearSecurityWaves();
      FoundSequences_ns::gHiss->NoteSecurityWaves();
      return;
    }
    if (Verbose()) {
      ReportWaves();
    }
    const std::vector<std::uint8_t> payload = Payload();
    ClearSecurityWaves();
    OutputFiles_ns::gUEF->Writer(true).WriteChunk(UEFFormat_ns::kSecurityCyclesChunk, payload);
    FoundSequences_ns::gHiss->NoteSecurityWaves();
  }

  void SetStartsWithPulse() override { startsWithPulse_ = true; }
  void SetEndsWithPulse() override { endsWithPulse_ = true; }
  std::int32_t SecurityWaveCount() const override {
    return static_cast<std::int32_t>(waves_.size());
  }
  bool NoSecurityWaves() const override { return waves_.empty(); }

 private:
  static constexpr std::size_t kInitialRoomWaves = 256;

  void ReportWaves() const {
    std::ostream& report = Report();
    const std::int32_t count = SecurityWaveCount();
    report << kSecurityWavesWritten << count << kSecurityWavesAsFollows;
    for (const WaveTypes wave : waves_) {
      report << (wave == LongWave ? "L," : "S,");
    }
    report << '\n';
    // A single wave is the start of a run while no tape data was written, its end afterwards.
    const bool dataWritten = OutputFiles_ns::gUEF->DataWritten();
    if (count > 1 || (count == 1 && !dataWritten)) {
      report << kSecurityWavesStart << (startsWithPulse_ ? kPulse : kWave) << ".\n";
    }
    if (count > 1 || (count == 1 && dataWritten)) {
      report << kSecurityWavesEnd << (endsWithPulse_ ? kPulse : kWave) << ".\n";
    }
    report << std::flush;
  }

  // The count in three bytes, least significant first; the start and end marks; then the
  // waves eight to a byte, the first of each group in bit 0, a long wave as a 1 bit.
  std::vector<std::uint8_t> Payload() const {
    std::vector<std::uint8_t> payload;
    payload.reserve(kSecurityCountBytes + 2 + (waves_.size() + kBitsPerByte - 1) / kBitsPerByte);
    const auto count = static_cast<std::uint32_t>(waves_.size());
    for (int i = 0; i < kSecurityCountBytes; ++i) {
      payload.push_back(static_cast<std::uint8_t>(count >> (kBitsPerByte * i)));
    }
    payload.push_back(startsWithPulse_ ? kMarkPulse : kMarkWave);
    payload.push_back(endsWithPulse_ ? kMarkPulse : kMarkWave);
    for (std::size_t i = 0; i < waves_.size(); ++i) {
      if (i % kBitsPerByte == 0) {
        payload.push_back(0);
      }
      if (waves_[i] == LongWave) {
        payload.back() = static_cast<std::uint8_t>(payload.back() | (1u << (i % kBitsPerByte)));
      }
    }
    return payload;
  }

  std::vector<WaveTypes> waves_;
  bool startsWithPulse_ = false;
  bool endsWithPulse_ = false;
};

class CurrentByteImplementation final : public CurrentByte {
 public:
  void ClearByte() override {
    value_ = 0;
    waves_ = 0;
    baseCycles_ = 0.0f;
    invalidWave_ = false;
    unreadable_ = false;
  }
  void SetByteValue(std::uint8_t value) override { value_ = value; }
  std::uint8_t ByteValue() const override { return value_; }
  void SetByteLength(std::uint8_t waves, float baseCycles) override {
    waves_ = waves;
    baseCycles_ = baseCycles;
  }
  std::uint8_t ByteWaves() const override { return waves_; }
  float ByteBaseCycles() const override { return baseCycles_; }
  void SetInvalidWave() override { invalidWave_ = true; }
  bool InvalidWave() const override { return invalidWave_; }
  void SetUnreadable() override { unreadable_ = true; }
  bool Unreadable() const override { return unreadable_; }

 private:
  std::uint8_t value_ = 0;
  std::uint8_t waves_ = 0;
  float baseCycles_ = 0.0f;
  bool invalidWave_ = false;
  bool unreadable_ = false;
};

}  // namespace

void Subtract(DataDuration& a, const DataDuration& b) {
  a.quarterCycles = Wrapped(std::int64_t{a.quarterCycles} - b.quarterCycles);
  a.samples = Wrapped(std::int64_t{a.samples} - b.samples);
}

void Add(DataDuration& a, const DataDuration& b) {
  a.quarterCycles = Wrapped(std::int64_t{a.quarterCycles} + b.quarterCycles);
  a.samples = Wrapped(std::int64_t{a.samples} + b.samples);
}

void AddCurrentByte(DataDuration& d) {
  const CurrentByte& byte = *gCurrentByte;
  const auto quarterCycles =
      static_cast<std::int32_t>(byte.ByteBaseCycles() * kQuarterCyclesPerBaseCycle);
  const std::uint64_t samples =
      WavesInput_ns::gWavesBuffer->LengthOfFirst(static_cast<std::int8_t>(byte.ByteWaves()));
  Add(d, DataDuration{quarterCycles, Wrapped(static_cast<std::int64_t>(samples))});
}

void Clear(DataDuration& d) {
  d = DataDuration{};
}

std::int32_t Samples(const DataDuration& d) {
  return d.samples;
}

bool IsEmpty(const DataDuration& d) {
  return d.samples == 0;
}

long double MeasuredBaseFrequency(long double quarterCycles, long double samples) {
  const long double samplesPerSecond = WavesInput_ns::gInputSource->Sound().SamplingRate();
  return samplesPerSecond / (samples / (quarterCycles * kQuartersPerCycle));
}

long double MeasuredBaseFrequency(const DataDuration& d) {
  return MeasuredBaseFrequency(static_cast<long double>(d.quarterCycles),
                               static_cast<long double>(d.samples));
}

void WriteBaseFrequency(const DataDuration& d) {
  if (Globals_ns::IsPellino()) {
    return;
  }
  // A run that holds no samples (or no cycles) has no measurable frequency; it is written at
  // the rate the wavelengths are calibrated for, never as 0, infinity or NaN.
  const long double hertz =
      d.samples > 0 && d.quarterCycles > 0
          ? MeasuredBaseFrequency(d)
          : static_cast<long double>(WavesInput_ns::gWaveMean->CalculatedRate());
  OutputFiles_ns::gUEF->Writer(false).SetBaseFrequency(
      TypeConversion_ns::DoubleToFloat(static_cast<double>(hertz)));
  if (Verbose()) {
    Report() << kBaudRateOfPrecedingData << hertz << "\n\n" << std::flush;
  }
}

void EndDataRun(DataDuration& d) {
  WriteBaseFrequency(d);
  Clear(d);
  OutputFiles_ns::gUEF->Writer(false).BeginBaseFrequency();
}

std::unique_ptr<CarrierToneData> CreateCarrierToneData() {
  return std::make_unique<CarrierToneDataImplementation>();
}
std::unique_ptr<Gap> CreateGap() {
  return std::make_unique<GapImplementation>();
}
std::unique_ptr<SecurityWavesData> CreateSecurityWavesData() {
  return std::make_unique<SecurityWavesDataImplementation>();
}
std::unique_ptr<CurrentByte> CreateCurrentByte() {
  return std::make_unique<CurrentByteImplementation>();
}

}  // namespace FoundSequences_ns
