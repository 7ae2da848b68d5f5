// Wave identification: the input source that stands in front of the readers, the nominal
// lengths of 1200 Hz and 2400 Hz waves at the input's sample rate, and the classifiers of half
// waves, whole waves and bits. Waves stage.
#include "engine/waves/Wavesinput.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/common/Globals.h"
#include "engine/datablocks/Blockform.h"
#include "engine/input/Inputformats.h"
#include "engine/sequences/Wavesequenceprocessing.h"
#include "engine/waves/Baudrateandphasechanges.h"
#include "engine/waves/Wavesbuffer.h"

namespace WavesInput_ns {

InputSource* gInputSource = nullptr;
WaveMean* gWaveMean = nullptr;
PulseIdentifying* gPulseIdentifying = nullptr;
WaveIdentifying* gWaveIdentifying = nullptr;
BitIdentifying* gBitIdentifying = nullptr;
Polarity* gPolarity = nullptr;

namespace {

constexpr char kNotAPulseSource[] = "The current input delivers samples, not pulses";
constexpr char kNotASampleSource[] = "The current input delivers pulses, not samples";
constexpr char kNoCloning[] = "The current input cannot be cloned";
constexpr char kNotThisEdition[] = "This edition does not read that input format";

// Waves of one bit at 300 baud: four cycles of the base frequency, as long or as short waves.
constexpr int kLongWavesPer300BaudBit = 4;
constexpr int kShortWavesPer300BaudBit = 8;
constexpr int kShortWavesPer1200BaudBit = 2;

/// |length - nominal| <= tolerance; a difference equal to the tolerance is inside.
inline bool Inside(double lengthSamples, double nominalSamples, double toleranceSamples) {
  return std::fabs(lengthSamples - nominalSamples) <= toleranceSamples;
}

/// The whole numbers of samples that Inside accepts for one nominal length and tolerance. Every
/// wave is classified, in the mean-rate walk and again while decoding, so the comparison in
/// double precision is made once per calibration instead: its result only grows worse with the
/// distance from the nominal length (rounding is monotonic), so the lengths it accepts are
/// consecutive, and the ends found by asking Inside itself make the range agree with it at
/// every length.
class AcceptedLengths {
 public:
  AcceptedLengths() = default;
  AcceptedLengths(double nominalSamples, double toleranceSamples) {
    const auto accepted = [&](std::uint64_t length) {
      return Inside(static_cast<double>(length), nominalSamples, toleranceSamples);
    };
    if (!(toleranceSamples >= 0.0) || !(nominalSamples + toleranceSamples >= 0.0)) {
      return;  // no length is accepted
    }
    // Within a sample of the ends; then moved onto them.
    auto lowest =
        static_cast<std::uint64_t>(std::max(0.0, std::ceil(nominalSamples - toleranceSamples)));
    auto highest = static_cast<std::uint64_t>(std::floor(nominalSamples + toleranceSamples));
    while (lowest > 0 && accepted(lowest - 1)) --lowest;
    while (lowest <= highest && !accepted(lowest)) ++lowest;
    while (accepted(highest + 1)) ++highest;
    while (highest >= lowest && highest > 0 && !accepted(highest)) --highest;
    if (lowest <= highest && accepted(lowest)) {
      lowest_ = lowest;
      span_ = highest - lowest;
    }
  }
  /// One unsigned comparison: a length below the range wraps round to far above it.
  bool Holds(std::uint64_t lengthSamples) const { return lengthSamples - lowest_ <= span_; }

 private:
  // Empty until set: only the greatest 64-bit number would be held, and no wave (two 32-bit
  // halves) is that long.
  std::uint64_t lowest_ = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t span_ = 0;
};

/// The class of a length from the long and short ranges that hold it; the long range wins (only
/// before any calculation do both hold a length, 0). Worked out without a branch: long and short
/// waves alternate with the data bits, which no branch predictor can foresee.
inline PulseType Classified(bool isLong, bool isShort) {
  const int shortOnly = static_cast<int>(isShort && !isLong);
  return static_cast<PulseType>(PulseType::Unrecognised - static_cast<int>(isLong) - 2 * shortOnly);
}

inline bool IsLongWave(const Wave& wave, const WaveMean& mean) {
  return mean.WaveType(wave.Length()) == PulseType::Long;
}

inline bool IsShortWave(const Wave& wave, const WaveMean& mean) {
  return mean.WaveType(wave.Length()) == PulseType::Short;
}

class InputSourceImplementation final : public InputSource {
 public:
  InputSourceImplementation() {
    // The standard edition reads a CSW file until the input file's extension chooses another;
    // the Pellino edition the sound card.
    Select(Input_ns::Format(Globals_ns::IsPellino() ? Input_ns::InputFormatId::SoundCard
                                                    : Input_ns::InputFormatId::CSW));
  }

  Input_ns::SoundInterface& Sound() override { return *reader_.sound; }

  Input_ns::PulsesInputInterface& Pulses() override {
    if (reader_.pulses == nullptr) [[unlikely]] {
      throw std::logic_error(kNotAPulseSource);
    }
    return *reader_.pulses;
  }

  Input_ns::SamplesInputInterface& Samples() override {
    if (reader_.samples == nullptr) {
      throw std::logic_error(kNotASampleSource);
    }
    return *reader_.samples;
  }

  Input_ns::SamplesInputWithCloningInterface& SamplesWithCloning() override {
    if (reader_.cloning == nullptr) {
      throw std::logic_error(kNoCloning);
    }
    return *reader_.cloning;
  }

  bool AtEnd() const override { return reader_.sound->EndOfInput(); }

  std::string InputFormatName() const override {
    return format_->audioFile ? Facts().kind : format_->name;
  }

  bool FirstPulseHigh() const override {
    return reader_.pulses != nullptr &&
           reader_.pulses->Level() == Input_ns::PulsesInputLayer::InitialLevel::High;
  }
  bool FirstPulseLow() const override {
    return reader_.pulses != nullptr &&
           reader_.pulses->Level() == Input_ns::PulsesInputLayer::InitialLevel::Low;
  }

  void Select(const Input_ns::InputFormat& format) override {
    if (!format.ReadBy(Input_ns::CurrentEditionSet())) {
      throw std::logic_error(kNotThisEdition);
    }
    reader_ = format.create(settings_);
    format_ = &format;
  }
  const Input_ns::InputFormat& Format() const override { return *format_; }

  void SetRAWRate(std::uint32_t samplesPerSecond) override {
    settings_.rawRate = samplesPerSecond;
    Configure();
  }
  void SetRAWSignedness(bool isSigned) override {
    settings_.rawSigned = isSigned;
    Configure();
  }
  void SetChannelChoice(Input_ns::ChannelChoice choice) override {
    settings_.channel = choice;
    Configure();
  }
  void RemoveDCOffsetInMemory() override {
    if (format_->removeDCOffset != nullptr) format_->removeDCOffset(*reader_.sound);
  }

  Input_ns::InputFacts Facts() const override { return format_->facts(*format_, *reader_.sound); }

 private:
  void Configure() {
    if (format_->configure != nullptr) format_->configure(*reader_.sound, settings_);
  }

  Input_ns::ReaderSettings settings_;
  Input_ns::Reader reader_;
  const Input_ns::InputFormat* format_ = nullptr;
};

class WaveMeanImplementation final : public WaveMean {
 public:
  void CalibrateForFile() override {
    if (gBaudRateChanges->PendingForCurrentFile()) {
      Calculate(gBaudRateChanges->RateForCurrentFile());
      gBaudRateChanges->MarkApplied();
    }
  }
  void SetNominal() override { Calculate(kNominalRateHz); }

  double LongWaveTolerance() const override { return longWaveTolerance_; }
  double ShortWaveTolerance() const override { return shortWaveTolerance_; }
  double LongPulseTolerance() const override { return longPulseTolerance_; }
  double ShortPulseTolerance() const override { return shortPulseTolerance_; }
  double LongWaveLength() const override { return longWaveLength_; }
  double ShortWaveLength() const override { return shortWaveLength_; }
  double LongPulseLength() const override { return longPulseLength_; }
  double ShortPulseLength() const override { return shortPulseLength_; }
  std::int16_t CalculatedRate() const override { return calculatedRate_; }

  PulseType WaveType(std::uint64_t lengthSamples) const override {
    return Classified(longWaves_.Holds(lengthSamples), shortWaves_.Holds(lengthSamples));
  }
  PulseType HalfType(std::uint32_t lengthSamples) const override {
    return Classified(longPulses_.Holds(lengthSamples), shortPulses_.Holds(lengthSamples));
  }

 private:
  void Calculate(std::int16_t rateHz) {
    // Option -s accepts a rate of 0, which names no wavelength: keep the nominal one.
    if (rateHz == 0) {
      rateHz = kNominalRateHz;
    }
    const long double samplesPerSecond = gInputSource->Sound().SamplingRate();
    longWaveLength_ = static_cast<double>(samplesPerSecond / static_cast<long double>(rateHz));
    shortWaveLength_ = longWaveLength_ * 0.5;
    longPulseLength_ = longWaveLength_ * 0.5;
    shortPulseLength_ = longWaveLength_ * 0.25;
    longWaveTolerance_ = longWaveLength_ * kLongFactor;
    shortWaveTolerance_ = shortWaveLength_ * kShortFactor;
    longPulseTolerance_ = longWaveTolerance_ * 0.5;
    shortPulseTolerance_ = shortWaveTolerance_ * 0.5;
    calculatedRate_ = rateHz;
    SetAcceptedLengths();
  }

  void SetAcceptedLengths() {
    longWaves_ = AcceptedLengths(longWaveLength_, longWaveTolerance_);
    shortWaves_ = AcceptedLengths(shortWaveLength_, shortWaveTolerance_);
    longPulses_ = AcceptedLengths(longPulseLength_, longPulseTolerance_);
    shortPulses_ = AcceptedLengths(shortPulseLength_, shortPulseTolerance_);
  }

  double longWaveLength_ = 0.0;
  double shortWaveLength_ = 0.0;
  double longPulseLength_ = 0.0;
  double shortPulseLength_ = 0.0;
  double longWaveTolerance_ = 0.0;
  double shortWaveTolerance_ = 0.0;
  double longPulseTolerance_ = 0.0;
  double shortPulseTolerance_ = 0.0;
  std::int16_t calculatedRate_ = kNominalRateHz;
  // Before any calculation every length and tolerance is 0, which accepts a length of 0.
  AcceptedLengths longWaves_{0.0, 0.0};
  AcceptedLengths shortWaves_{0.0, 0.0};
  AcceptedLengths longPulses_{0.0, 0.0};
  AcceptedLengths shortPulses_{0.0, 0.0};
};

class PulseIdentifyingImplementation final : public PulseIdentifying {
 public:
  PulseType FirstHalfType() const override {
    return gWaveMean->HalfType(gWavesBuffer->Front().firstHalf);
  }
  PulseType SecondHalfType() const override {
    return gWaveMean->HalfType(gWavesBuffer->Front().secondHalf);
  }
};

class BitIdentifyingImplementation final : public BitIdentifying {
 public:
  bool Identify() override {
    const WaveMean& mean = *gWaveMean;
    // Any rate other than 1200 baud reads as 300 baud.
    const bool at1200Baud = InputSourceProcessing_ns::gBlockForm->BaudRate() == 1200;
    const PulseType first = mean.WaveType(WaveAtCount().Length());
    if (first == PulseType::Long) {
      // A 0 bit: one long wave at 1200 baud, four in a row at 300 baud.
      const int waves = at1200Baud ? 1 : kLongWavesPer300BaudBit;
      for (int i = 1; i < waves; ++i) {
        ++wavesUsed_;
        if (!IsLongWave(WaveAtCount(), mean)) {
          return Invalid();
        }
      }
      ++wavesUsed_;
      state_ = BitState::Zero;
      return false;
    }
    if (first == PulseType::Short) {
      // A 1 bit: two short waves at 1200 baud, eight in a row at 300 baud.
      const int waves = at1200Baud ? kShortWavesPer1200BaudBit : kShortWavesPer300BaudBit;
      for (int i = 1; i < waves; ++i) {
        ++wavesUsed_;
        if (!IsShortWave(WaveAtCount(), mean)) {
          return Invalid();
        }
      }
      ++wavesUsed_;
      state_ = BitState::One;
      return false;
    }
    return Invalid();
  }

  bool NextIsShort() override {
    if (!IsShortWave(WaveAtCount(), *gWaveMean)) {
      return false;
    }
    ++wavesUsed_;
    return true;
  }

  bool IsOne() const override { return state_ == BitState::One; }
  bool IsZero() const override { return state_ == BitState::Zero; }
  std::uint8_t WavesUsed() const override { return wavesUsed_; }
  void Reset() override {
    state_ = BitState::None;
    wavesUsed_ = 0;
  }

 private:
  Wave WaveAtCount() const { return gWavesBuffer->At(static_cast<std::int8_t>(wavesUsed_)); }
  bool Invalid() {
    state_ = BitState::Invalid;
    return true;
  }

  BitState state_ = BitState::None;
  std::uint8_t wavesUsed_ = 0;
};

class PolarityImplementation final : public Polarity {
 public:
  bool FirstHalfPositive() const override { return firstHalfPositive_; }
  void SetInverted() override { firstHalfPositive_ = false; }

 private:
  bool firstHalfPositive_ = true;
};

}  // namespace

PulseType WaveIdentifying::Identify() {
  const PulseType type = gWaveMean->WaveType(gWavesBuffer->Front().Length());
  WaveSequenceProcessing_ns::gWaveSequences->SetType(type);
  return type;
}

std::unique_ptr<InputSource> CreateInputSource() {
  return std::make_unique<InputSourceImplementation>();
}
std::unique_ptr<WaveMean> CreateWaveMean() {
  return std::make_unique<WaveMeanImplementation>();
}
std::unique_ptr<PulseIdentifying> CreatePulseIdentifying() {
  return std::make_unique<PulseIdentifyingImplementation>();
}
std::unique_ptr<BitIdentifying> CreateBitIdentifying() {
  return std::make_unique<BitIdentifyingImplementation>();
}
std::unique_ptr<Polarity> CreatePolarity() {
  return std::make_unique<PolarityImplementation>();
}

}  // namespace WavesInput_ns
