// The layers every input source shares: the common state (rate, samples, end of input, sample
// position), the checked setters, the file stream with its read check, the sample and pulse
// views, the clone output used by the DC-offset fixing, and the open wrapper. Input stage; the
// readers build on these layers.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <utility>

#include "engine/common/Noncopyable.h"

namespace Input_ns {

/// Rate, length, end of input and position of any source.
class SamplesEssentialsLayer : Common_ns::noncopyable {
 public:
  static constexpr std::uint32_t kMaxSamplingRate = 2'000'000'000;
  // 0xFFFFFFFF itself is refused, so a position can always move one sample on.
  static constexpr std::uint64_t kMaxNumberOfSamples = 0xFFFF'FFFEull;

  virtual ~SamplesEssentialsLayer() = default;
  /// Rate 1, duration 0, number of samples 0 (derived layers clear their own fields too).
  virtual void Reset();
  /// Back to the start: clears end of input and the sample position.
  virtual void Restart();

  /// Throws "Sampling rate is 0" / "Sampling rate is greater than the allowed maximum".
  void SetSamplingRate(std::uint32_t samplesPerSecond);
  std::uint32_t SamplingRate() const { return samplingRate_; }
  /// Takes the count at its exact value; throws "Number of samples is outwith the valid range"
  /// above 0xFFFFFFFE.
  void SetNumberOfSamples(std::uint64_t count);
  std::uint32_t NumberOfSamples() const { return numberOfSamples_; }
  double DurationSeconds() const { return durationSeconds_; }
  void SetDurationSeconds(double seconds) { durationSeconds_ = seconds; }
  bool EndOfInput() const { return endOfInput_; }
  void SetEndOfInput() { endOfInput_ = true; }
  std::uint32_t SamplePosition() const { return samplePosition_; }
  /// Moves the position on by the given samples, checked like SetNumberOfSamples.
  void AdvanceSamplePosition(std::uint64_t samples) {
    // The new position is checked at its exact value: it may not wrap to 32 bits.
    if (samples > kMaxNumberOfSamples || samplePosition_ + samples > kMaxNumberOfSamples)
        [[unlikely]] {
      ThrowSamplesOutOfRange();
    }
    samplePosition_ = static_cast<std::uint32_t>(samplePosition_ + samples);
  }

 protected:
  [[noreturn]] static void ThrowSamplesOutOfRange();

  std::uint32_t samplingRate_ = 1;
  double durationSeconds_ = 0.0;
  std::uint32_t numberOfSamples_ = 0;
  bool endOfInput_ = false;
  std::uint32_t samplePosition_ = 0;
};

/// What every source offers to its owner: open, close, rewind.
class SoundInterface : public SamplesEssentialsLayer {
 public:
  /// Seeks to the first sample or pulse (unless the stream failed), then AfterGoToDataStart.
  virtual void GoToDataStart() = 0;
  virtual void ClearErrors() = 0;
  /// Closes the file if open, then Reset and Restart.
  virtual void Close() = 0;
  /// Opens the named file (or device) and reads its header; throws the reader's messages.
  virtual void Open(const std::string& name) = 0;
};

/// Owns the binary input stream of a file source and applies the read check after every read.
/// Tests and fuzzers hand in a string stream instead of a file. The end-of-file handler sets
/// the owning layer's end of input.
class FileStreamMixin {
 public:
  bool StreamIsOpen() const { return stream_ != nullptr; }

 protected:
  explicit FileStreamMixin(SamplesEssentialsLayer& owner) : owner_(owner) {}
  ~FileStreamMixin() = default;
  FileStreamMixin(const FileStreamMixin&) = delete;
  FileStreamMixin& operator=(const FileStreamMixin&) = delete;

  void AttachStream(std::unique_ptr<std::istream> stream);
  void DetachStream();

  /// One byte (0 to 255), or EOF when the end of the file was met (then end of input is set).
  /// Reads straight from the stream buffer while the stream is good.
  int ReadByte();
  /// The next byte without consuming it, or EOF.
  int PeekByte();
  /// Up to count bytes; returns how many arrived.
  std::streamsize ReadBlock(char* bytes, std::streamsize count);
  void SkipBytes(std::streamsize count);
  /// The stream position, or -1 when it cannot be told.
  std::int64_t Position();

  /// The read check after a read: bad -> "File reading error"; end of file -> end of input;
  /// any other failure -> "File reading error".
  void CheckRead();
  [[noreturn]] static void ThrowFileReadingError();

  std::unique_ptr<std::istream> stream_;
  std::streambuf* buffer_ = nullptr;

 private:
  SamplesEssentialsLayer& owner_;
};

inline int FileStreamMixin::ReadByte() {
  if (stream_->rdstate() == std::ios_base::goodbit) {
    const int byte = buffer_->sbumpc();
    if (byte != std::char_traits<char>::eof()) {
      return byte;
    }
    stream_->setstate(std::ios_base::eofbit | std::ios_base::failbit);
  } else {
    // What a formatted read does on a stream that is not good: it fails without reading.
    stream_->setstate(std::ios_base::failbit);
  }
  CheckRead();
  return std::char_traits<char>::eof();
}

/// Default Restart and Close on the file stream, and the Open that opens the file by name.
class DoCloseDefaultLayer : public SoundInterface, public FileStreamMixin {
 public:
  DoCloseDefaultLayer() : FileStreamMixin(static_cast<SamplesEssentialsLayer&>(*this)) {}

  /// Clears the stream's error state, seeks to byte 0, then clears end of input and position.
  void Restart() override;
  void ClearErrors() override;
  void Close() override;
  /// Opens the source on an already opened byte stream (used by Open, tests and fuzzers).
  /// Throws the reader's "already open" message when a stream is attached.
  virtual void OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) = 0;
  /// Throws the reader's "already open" message, or "Could not open " + name; otherwise opens
  /// the file for binary reading and hands it to OpenStream.
  void Open(const std::string& name) override;

 protected:
  /// The message for opening a source that is open already.
  virtual const char* AlreadyOpenMessage() const = 0;
  /// Throws AlreadyOpenMessage when a stream is attached.
  void CheckNotOpen() const;
};

/// A source of signed 8-bit samples (WAV, RAW, sound card).
class SamplesInputLayer : public DoCloseDefaultLayer {
 public:
  void Reset() override;
  void GoToDataStart() override;
  /// The next sample and whether the end was met (then the sample is 0).
  virtual std::pair<std::int8_t, bool> ReadSample() = 0;
  /// The next sample without consuming it; 0 at the end of input.
  virtual std::int8_t PeekSample() = 0;
  /// Moves on by up to count samples without delivering them (and the sample position with
  /// them); returns how many there were. Stops at the end of the input. This reads them one
  /// by one; a file reader seeks.
  virtual std::uint64_t SkipSamples(std::uint64_t count);
  virtual void AfterGoToDataStart() {}
  std::uint8_t BitsPerSample() const { return bitsPerSample_; }
  std::uint8_t Channels() const { return channels_; }

 protected:
  std::int64_t dataStart_ = 0;
  std::int64_t dataEnd_ = 0;
  std::uint8_t bitsPerSample_ = 0;
  std::uint8_t channels_ = 0;
};

class SamplesInputInterface : public SamplesInputLayer {};

/// The clone output of the DC-offset fixing: the corrected samples in the source's own format.
class CloningMixIn {
 public:
  virtual ~CloningMixIn() = default;
  /// Writes one sample (default: unsigned, sample + 128). Throws "File writing error".
  virtual void CloneSample(std::int8_t sample);
  virtual void CloneFreshHeader() {}
  virtual void CloneHeader() {}
  virtual void CloneTrailer() {}
  /// Throws "An output file is already open" / "Could not open an output file".
  void OpenClone(const std::string& name);
  /// Takes an already opened byte stream as the clone (tests and fuzzers keep it in memory).
  /// Throws "An output file is already open".
  void OpenCloneStream(std::unique_ptr<std::ostream> stream);
  /// Flushes and closes the clone file if open. Throws "File writing error" when its last bytes
  /// could not be written (the file is closed all the same).
  void CloseClone();
  std::uint32_t ClonedSamples() const { return clonedSamples_; }

 protected:
  /// Throws "File writing error" when the byte cannot be written.
  void WriteCloneByte(std::uint8_t byte);
  std::unique_ptr<std::ostream> clone_;
  std::uint32_t clonedSamples_ = 0;
};

class SamplesInputWithCloningInterface : public SamplesInputInterface, public CloningMixIn {
 public:
  /// The default restart; the count of cloned samples starts again from 0.
  void Restart() override;
};

/// The three classes of a pulse or wave: a 2400 Hz half or wave, a 1200 Hz one, or neither.
class PulseTypeMixIn {
 public:
  enum PulseType : std::uint8_t { Short = 1, Long = 2, Unrecognised = 3 };
};

class PulsesInputLayer;

/// Sees the pulses of the pass that opens a pulse source, in order, a batch at a time: a look
/// at the recording that costs no pass of its own.
class OpeningPulseWatcher {
 public:
  virtual ~OpeningPulseWatcher() = default;
  /// The source is the one being opened: its rate and initial level are known by then.
  /// Returns how many pulses to pass by before the next batch.
  virtual std::uint32_t Take(const PulsesInputLayer& source,
                             std::span<const std::uint32_t> pulses) = 0;
};

/// A source of pulses: runs of samples at one level (CSW).
class PulsesInputLayer : public DoCloseDefaultLayer, public PulseTypeMixIn {
 public:
  enum class InitialLevel : std::uint8_t { None, Low, High };
  static constexpr std::uint32_t kMaxNumberOfPulses = 2'000'000'000;
  static constexpr std::uint32_t kMaxPulseLengthSamples = 1'000'000'000;

  void Reset() override;
  /// The default restart; pulses read starts again from 0.
  void Restart() override;
  void GoToDataStart() override;
  /// The next pulse length in samples; 0 when there is none.
  virtual std::uint32_t ReadPulse() = 0;
  virtual void AfterGoToDataStart() {}

  /// Throws "Number of pulses is outwith the valid range" above 2,000,000,000.
  void SetNumberOfPulses(std::uint32_t count);
  std::uint32_t NumberOfPulses() const { return numberOfPulses_; }
  InitialLevel Level() const { return initialLevel_; }
  std::uint32_t PulsesRead() const { return pulsesRead_; }
  /// The watcher of the pulses of the next opening, or null; kept until changed.
  void WatchOpening(OpeningPulseWatcher* watcher) { openingWatcher_ = watcher; }
  /// Counts one more pulse read; throws the length error "The maximum number of pulses has
  /// been exceeded" when 2,000,000,000 were read already.
  void CountPulse() {
    if (pulsesRead_ == kMaxNumberOfPulses) [[unlikely]] {
      ThrowTooManyPulses();
    }
    ++pulsesRead_;
  }

 protected:
  [[noreturn]] static void ThrowTooManyPulses();

  std::uint32_t numberOfPulses_ = 0;
  InitialLevel initialLevel_ = InitialLevel::None;
  std::int64_t dataStart_ = 0;
  std::uint32_t pulsesRead_ = 0;
  OpeningPulseWatcher* openingWatcher_ = nullptr;
};

class PulsesInputInterface : public PulsesInputLayer {};

/// Throws the length error "A pulse is longer than the allowed maximum".
[[noreturn]] void ThrowPulseTooLong();

/// The pulse reader with the input limits: 0 at the end of input; throws the length errors "A
/// pulse is longer than the allowed maximum" (over 1,000,000,000 samples) and "The maximum
/// number of pulses has been exceeded" (the 2,000,000,001st); counts the pulse and advances the
/// sample position by its length. Inline: every pulse of every pass over a recording comes
/// through here.
inline std::uint32_t ReadCheckedPulse(PulsesInputLayer& layer) {
  if (layer.EndOfInput()) {
    return 0;
  }
  const std::uint32_t lengthSamples = layer.ReadPulse();
  if (lengthSamples == 0) {
    return 0;
  }
  if (lengthSamples > PulsesInputLayer::kMaxPulseLengthSamples) [[unlikely]] {
    ThrowPulseTooLong();
  }
  layer.CountPulse();
  layer.AdvanceSamplePosition(lengthSamples);
  return lengthSamples;
}

/// Opens the source, then sets its duration; on a standard error closes it and rethrows.
void OpenInput(SoundInterface& source, const std::string& name);

}  // namespace Input_ns
