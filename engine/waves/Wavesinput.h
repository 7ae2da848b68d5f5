// Wave identification: the input source in front of the readers, the wave record, the nominal
// lengths and tolerances, and the classifiers of half waves, waves and bits. Waves stage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/common/Noncopyable.h"
#include "engine/input/Inputfacts.h"
#include "engine/input/Inputformats.h"
#include "engine/input/Soundinterface.h"

namespace WavesInput_ns {

using PulseType = Input_ns::PulseTypeMixIn::PulseType;

/// The base frequency of the tape: a long wave is one cycle of it, a short wave one cycle of
/// twice it. Calibrations replace it for a file whose tape ran fast or slow.
inline constexpr std::int16_t kNominalRateHz = 1200;

/// One wave: two half lengths in samples of the input. (0, 0) is never a real wave.
struct Wave : Input_ns::PulseTypeMixIn {
  std::uint32_t firstHalf = 0;
  std::uint32_t secondHalf = 0;

  Wave() = default;
  Wave(std::uint32_t first, std::uint32_t second) : firstHalf(first), secondHalf(second) {}
  std::uint64_t Length() const { return std::uint64_t{firstHalf} + secondHalf; }
  /// Waves compare by length only; the buffer relies on it to find zero-length waves.
  bool operator==(const Wave& other) const { return Length() == other.Length(); }
};

/// The one object through which the decoder reaches the recording: it holds the reader of the
/// input format chosen (a row of input/Inputformats.h), made afresh when a format is chosen.
class InputSource : Common_ns::noncopyable {
 public:
  virtual ~InputSource() = default;
  /// The current reader seen as the four views callers need (one object).
  virtual Input_ns::SoundInterface& Sound() = 0;
  virtual Input_ns::PulsesInputInterface& Pulses() = 0;
  virtual Input_ns::SamplesInputInterface& Samples() = 0;
  virtual Input_ns::SamplesInputWithCloningInterface& SamplesWithCloning() = 0;
  /// The current reader's end-of-input flag.
  virtual bool AtEnd() const = 0;
  /// "CSW", "WAV", "RAW", "sound card", or the kind an audio file names ("FLAC", ...).
  virtual std::string InputFormatName() const = 0;
  /// The level of the first pulse of a pulse source (a CSW file declares it, an audio file cut
  /// into pulses finds it); both false before one is open, and for a source of samples.
  virtual bool FirstPulseHigh() const = 0;
  virtual bool FirstPulseLow() const = 0;
  /// Makes a fresh reader of the format the current one, with the reader settings given so
  /// far. The standard edition starts with a CSW reader, the Pellino edition with the sound
  /// card.
  virtual void Select(const Input_ns::InputFormat& format) = 0;
  /// The format of the current reader.
  virtual const Input_ns::InputFormat& Format() const = 0;
  /// Options -f and -t (RAW files); a reader of another format takes no notice.
  virtual void SetRAWRate(std::uint32_t samplesPerSecond) = 0;
  virtual void SetRAWSignedness(bool isSigned) = 0;
  /// Option -a: the channel of an audio file to read.
  virtual void SetChannelChoice(Input_ns::ChannelChoice choice) = 0;
  /// Option -d on a format whose DC offset is removed in memory (the Pellino edition's audio
  /// files): the reader removes it from then on; the file stays as it is.
  virtual void RemoveDCOffsetInMemory() = 0;
  /// What is known about the recording being read (after it was opened).
  virtual Input_ns::InputFacts Facts() const = 0;
};
extern InputSource* gInputSource;
std::unique_ptr<InputSource> CreateInputSource();

/// Nominal lengths and tolerances in samples, from the sample rate and a reference rate.
class WaveMean : Common_ns::noncopyable {
 public:
  /// The decimal constant close to 2/13 that gives the long-wave tolerance.
  static constexpr double kLongFactor = 0.1538461538;
  static constexpr double kShortFactor = 0.25;

  virtual ~WaveMean() = default;
  /// Applies a pending calibration entry of the current file (option -s or measured).
  virtual void CalibrateForFile() = 0;
  /// The nominal lengths for 1200 Hz.
  virtual void SetNominal() = 0;
  virtual double LongWaveTolerance() const = 0;
  virtual double ShortWaveTolerance() const = 0;
  virtual double LongPulseTolerance() const = 0;
  virtual double ShortPulseTolerance() const = 0;
  virtual double LongWaveLength() const = 0;
  virtual double ShortWaveLength() const = 0;
  virtual double LongPulseLength() const = 0;
  virtual double ShortPulseLength() const = 0;
  /// The rate the nominal lengths were last calculated with (1200 before any calculation, and
  /// for a calibration rate of 0). Never 0: it stands in for the base frequency of a data run
  /// that could not be measured.
  virtual std::int16_t CalculatedRate() const = 0;
  /// The class of a whole wave of this length: Long when |length - LongWaveLength| <=
  /// LongWaveTolerance, otherwise Short when the same holds for the short wave, otherwise
  /// Unrecognised.
  virtual PulseType WaveType(std::uint64_t lengthSamples) const = 0;
  /// The class of a half wave, the same way against the long and short pulse lengths.
  virtual PulseType HalfType(std::uint32_t lengthSamples) const = 0;
};
extern WaveMean* gWaveMean;
std::unique_ptr<WaveMean> CreateWaveMean();

/// Classifies one half of the front wave of the waves buffer.
class PulseIdentifying : Common_ns::noncopyable {
 public:
  virtual ~PulseIdentifying() = default;
  virtual PulseType FirstHalfType() const = 0;
  virtual PulseType SecondHalfType() const = 0;
};
extern PulseIdentifying* gPulseIdentifying;
std::unique_ptr<PulseIdentifying> CreatePulseIdentifying();

/// Classifies the front wave and stores the type with WaveSequences::SetType.
class WaveIdentifying : Common_ns::noncopyable {
 public:
  /// Also returns the type stored, so that a loop over many waves need not ask for it again.
  PulseType Identify();
};
extern WaveIdentifying* gWaveIdentifying;

/// Reads one bit from the waves at the front of the buffer, counting the waves it used.
class BitIdentifying : Common_ns::noncopyable {
 public:
  enum class BitState : std::uint8_t { None = 0, Zero = 1, One = 2, Invalid = 3 };
  virtual ~BitIdentifying() = default;
  /// Reads the bit at the current count; true when no bit could be recognised.
  virtual bool Identify() = 0;
  /// True (and counts the wave) when the next wave is short.
  virtual bool NextIsShort() = 0;
  virtual bool IsOne() const = 0;
  virtual bool IsZero() const = 0;
  virtual std::uint8_t WavesUsed() const = 0;
  virtual void Reset() = 0;
};
extern BitIdentifying* gBitIdentifying;
std::unique_ptr<BitIdentifying> CreateBitIdentifying();

/// Which half of a wave comes first for the sample-measuring fetchers (option -p inverts).
class Polarity : Common_ns::noncopyable {
 public:
  virtual ~Polarity() = default;
  virtual bool FirstHalfPositive() const = 0;
  virtual void SetInverted() = 0;
};
extern Polarity* gPolarity;
std::unique_ptr<Polarity> CreatePolarity();

}  // namespace WavesInput_ns
