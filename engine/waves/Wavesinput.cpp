// Wave identification: the input source that stands in front of the readers, the nominal
// lengths of 1200 Hz and 2400 Hz waves at the input's sample rate, and the classifiers of half
// waves, whole waves and bits. Waves stage.
#include "engine/waves/Wavesinput.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/common/Globals.h"
#include "engine/input/Cswfilehandler.h"
#include "engine/input/Rawfilehandler.h"
#include "engine/input/Sounddeviceimplementations.h"
#include "engine/input/Wavefilehandler.h"
#include "engine/processing/Blockform.h"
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

constexpr char kFormatCSW[] = "CSW";
constexpr char kFormatWAV[] = "WAV";
constexpr char kFormatRAW[] = "RAW";
constexpr char kFormatSoundCard[] = "sound card";
constexpr char kNotAPulseSource[] = "The current input delivers samples, not pulses";
constexpr char kNotASampleSource[] = "The current input delivers pulses, not samples";
constexpr char kNoCloning[] = "The current input cannot be cloned";
constexpr char kNoSampleSources[] = "The standard edition reads CSW files only";

// The base frequency of the tape: a long wave is one cycle of it, a short wave one cycle of
// twice it. Calibrations replace it for a file whose tape ran fast or slow.
constexpr std::int16_t kNominalRateHz = 1200;
// Waves of one bit at 300 baud: four cycles of the base frequency, as long or as short waves.
constexpr int kLongWavesPer300BaudBit = 4;
constexpr int kShortWavesPer300BaudBit = 8;
constexpr int kShortWavesPer1200BaudBit = 2;

/// |length - nominal| <= tolerance; a difference equal to the tolerance is inside.
inline bool Inside(double lengthSamples, double nominalSamples, double toleranceSamples) {
  return std::fabs(lengthSamples - nominalSamples) <= toleranceSamples;
}

inline bool IsLongWave(const Wave& wave, const WaveMean& mean) {
  return Inside(static_cast<double>(wave.Length()), mean.LongWaveLength(),
                mean.LongWaveTolerance());
}

inline bool IsShortWave(const Wave& wave, const WaveMean& mean) {
  return Inside(static_cast<double>(wave.Length()), mean.ShortWaveLength(),
                mean.ShortWaveTolerance());
}

PulseType ClassifyHalf(std::uint32_t halfSamples, const WaveMean& mean) {
  const double length = static_cast<double>(halfSamples);
  if (Inside(length, mean.LongPulseLength(), mean.LongPulseTolerance())) {
    return PulseType::Long;
  }
  if (Inside(length, mean.ShortPulseLength(), mean.ShortPulseTolerance())) {
    return PulseType::Short;
  }
  return PulseType::Unrecognised;
}

class InputSourceImplementation final : public InputSource {
 public:
  InputSourceImplementation() : isPellino_(Globals_ns::IsPellino()) {
    if (isPellino_) {
      raw_ = std::make_unique<unspecified_ns::RAWSound>();
      wav_ = std::make_unique<unspecified_ns::WAVSound>();
      card_ = std::make_unique<unspecified_ns::CardSound>();
      // The sound card is the input until the input file's extension chooses another.
      MakeCurrent(card_.get(), card_.get(), nullptr);
    }
  }

  unspecified_ns::SoundInterface& Sound() override { return *current_; }

  unspecified_ns::PulsesInputInterface& Pulses() override {
    if (current_ != &csw_) {
      throw std::logic_error(kNotAPulseSource);
    }
    return csw_;
  }

  unspecified_ns::SamplesInputInterface& Samples() override {
    if (currentSamples_ == nullptr) {
      throw std::logic_error(kNotASampleSource);
    }
    return *currentSamples_;
  }

  unspecified_ns::SamplesInputWithCloningInterface& SamplesWithCloning() override {
    if (currentCloning_ == nullptr) {
      throw std::logic_error(kNoCloning);
    }
    return *currentCloning_;
  }

  bool AtEnd() const override { return current_->EndOfInput(); }

  std::string InputFormatName() const override {
    if (IsCSW()) return kFormatCSW;
    if (IsWAV()) return kFormatWAV;
    if (IsRAW()) return kFormatRAW;
    return kFormatSoundCard;
  }

  bool CSWLevelHigh() const override {
    return csw_.Level() == unspecified_ns::PulsesInputLayer::InitialLevel::High;
  }
  bool CSWLevelLow() const override {
    return csw_.Level() == unspecified_ns::PulsesInputLayer::InitialLevel::Low;
  }
  unspecified_ns::PulsesInputInterface& CSWLayer() override { return csw_; }

  void SelectRAW() override {
    RequirePellino();
    MakeCurrent(raw_.get(), raw_.get(), raw_.get());
  }
  void SelectWAV() override {
    RequirePellino();
    MakeCurrent(wav_.get(), wav_.get(), wav_.get());
  }
  void SelectCSW() override { MakeCurrent(&csw_, nullptr, nullptr); }

  bool IsSoundCard() const override { return card_ != nullptr && current_ == card_.get(); }
  bool IsCSW() const override { return current_ == &csw_; }
  bool IsRAW() const override { return raw_ != nullptr && current_ == raw_.get(); }
  bool IsWAV() const override { return wav_ != nullptr && current_ == wav_.get(); }

  // The standard edition accepts option -t and has no RAW input: the setting has no effect.
  void SetRAWRate(std::uint32_t samplesPerSecond) override {
    if (raw_) raw_->SetRate(samplesPerSecond);
  }
  void SetRAWSignedness(bool isSigned) override {
    if (raw_) raw_->SetSigned(isSigned);
  }

 private:
  void RequirePellino() const {
    if (!isPellino_) {
      throw std::logic_error(kNoSampleSources);
    }
  }

  void MakeCurrent(unspecified_ns::SoundInterface* sound,
                   unspecified_ns::SamplesInputInterface* samples,
                   unspecified_ns::SamplesInputWithCloningInterface* cloning) {
    current_ = sound;
    currentSamples_ = samples;
    currentCloning_ = cloning;
  }

  bool isPellino_;
  // The standard edition owns the CSW layer only; the Pellino edition all four.
  unspecified_ns::CSWSound csw_;
  std::unique_ptr<unspecified_ns::RAWSound> raw_;
  std::unique_ptr<unspecified_ns::WAVSound> wav_;
  std::unique_ptr<unspecified_ns::CardSound> card_;
  unspecified_ns::SoundInterface* current_ = &csw_;
  unspecified_ns::SamplesInputInterface* currentSamples_ = nullptr;
  unspecified_ns::SamplesInputWithCloningInterface* currentCloning_ = nullptr;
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
};

class PulseIdentifyingImplementation final : public PulseIdentifying {
 public:
  PulseType FirstHalfType() const override {
    return ClassifyHalf(gWavesBuffer->Front().firstHalf, *gWaveMean);
  }
  PulseType SecondHalfType() const override {
    return ClassifyHalf(gWavesBuffer->Front().secondHalf, *gWaveMean);
  }
};

class BitIdentifyingImplementation final : public BitIdentifying {
 public:
  bool Identify() override {
    const WaveMean& mean = *gWaveMean;
    // Any rate other than 1200 baud reads as 300 baud.
    const bool at1200Baud = InputSourceProcessing_ns::gBlockForm->BaudRate() == 1200;
    if (IsLongWave(WaveAtCount(), mean)) {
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
    if (IsShortWave(WaveAtCount(), mean)) {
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

void WaveIdentifying::Identify() {
  const Wave front = gWavesBuffer->Front();
  const WaveMean& mean = *gWaveMean;
  PulseType type = PulseType::Unrecognised;
  if (IsLongWave(front, mean)) {
    type = PulseType::Long;
  } else if (IsShortWave(front, mean)) {
    type = PulseType::Short;
  }
  WaveSequenceProcessing_ns::gWaveSequences->SetType(type);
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
