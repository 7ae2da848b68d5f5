// Audio files as people record tapes today (WAV in any sample format, W64, RF64, AIFF, CAF,
// FLAC, Ogg Vorbis and Opus, MP3), read through libsndfile and streamed block by block.
// The standard edition sees them as pulses, cut from the signal as a CSW file at the file's own
// rate would hold them; the Pellino edition sees them as signed 8-bit samples. Input stage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "engine/input/Inputfacts.h"
#include "engine/input/Soundinterface.h"

namespace unspecified_ns {

/// The extensions read as audio files (lower case, with the full stop).
bool IsAudioFileExtension(const std::string& lowerCaseExtension);

/// Whether the named file is a RIFF WAV file whose format chunk says 8-bit mono PCM with the
/// plain header: the Pellino edition reads those with its own WAV reader, exactly as always.
/// A file that cannot be told apart (unreadable, no format chunk, not RIFF/WAVE either) counts
/// as plain too, so that the WAV reader gives its own reason for refusing it.
bool IsPlainEightBitMonoWav(const std::string& name);

/// One audio file open through libsndfile on a byte stream: its description and its frames as
/// floating-point samples (full scale 1.0), one channel or the mix of all, a block at a time.
class AudioFile {
 public:
  static constexpr std::size_t kBlockFrames = 4096;

  AudioFile();
  ~AudioFile();
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  /// Opens the stream as an audio file. Throws "Could not read " + name + " as an audio file: "
  /// + libsndfile's reason, or, in a build without audio files, a refusal that names the kinds
  /// that build reads.
  void Open(std::istream& stream, const std::string& name);
  void Close();
  bool IsOpen() const;

  std::uint32_t SamplesPerSecond() const { return samplesPerSecond_; }
  int Channels() const { return channels_; }
  std::uint64_t Frames() const { return frames_; }
  /// "WAV", "FLAC", "AIFF", ... and the sample format ("16-bit PCM", "32-bit float", ...).
  const std::string& Kind() const { return kind_; }
  const std::string& SampleFormat() const { return sampleFormat_; }
  bool Lossy() const { return lossy_; }
  /// Where the file is not what its header says and is read all the same ("input cut short:
  /// ..."), and whether it holds less than it declares.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  bool CutShort() const { return cutShort_; }

  /// Reads from the first frame again.
  void Rewind();
  /// Moves on by up to count frames without reading them; returns how many it moved.
  std::uint64_t SkipFrames(std::uint64_t count);
  /// Reads up to kBlockFrames frames and reduces them to one value each: channel `channel`
  /// (counted from 0), or the mean of all channels when `channel` is negative. Returns the
  /// frames read; 0 at the end.
  std::size_t ReadMono(int channel, float* mono);
  /// Reads up to kBlockFrames frames with every channel (interleaved) into the block buffer.
  /// A float sample that is not a number or infinite reads as 0, and one beyond full scale as
  /// full scale: one bad sample must not blind the level measurements for the rest of the tape.
  std::size_t ReadBlock();
  const float* Block() const { return block_.data(); }

 private:
  /// Reads up to kBlockFrames frames as 16-bit integers into wholeBlock_.
  std::size_t ReadIntegers();
  /// The header's data size against the file: a size of 0 is read past, a wrong one is said.
  void CheckDataSize();
  /// A file that does not tell its length (an Ogg stream cut before its last page) is counted.
  void CountFrames();

  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::vector<float> block_;
  // 16-bit and 8-bit unsigned PCM files come as 16-bit integers, the way they are stored:
  // libsndfile's own float of such a sample is the integer over 32768, exactly, and only the
  // channel read is turned into floats.
  std::vector<std::int16_t> wholeBlock_;
  bool readsIntegers_ = false;
  bool floatSamples_ = false;
  std::vector<std::string> warnings_;
  bool cutShort_ = false;
  std::uint32_t samplesPerSecond_ = 0;
  int channels_ = 0;
  std::uint64_t frames_ = 0;
  std::string kind_;
  std::string sampleFormat_;
  bool lossy_ = false;
};

/// Cuts a stream of samples into pulses at its zero crossings. The samples first pass a
/// band-pass: a second-order high-pass far below the tape's 1200 Hz (DC offset, rumble and
/// mains hum go) and a second-order low-pass well above its 2400 Hz (most of the hiss goes),
/// both gentle enough that the tape's two frequencies keep their half-wave lengths; a level
/// change then needs the filtered signal to
/// pass a threshold on the other side of zero (hysteresis), and the pulse ends at the last zero
/// crossing before that, so noise around zero makes no pulses of its own. The threshold follows
/// the signal's envelope, so a recording at -30 dBFS reads as well as one at full scale.
class PulseCutter {
 public:
  /// The corners of the band-pass. Measured on recordings with hum louder than a -30 dBFS
  /// tape signal, 10 dB signal-to-noise, 22050 samples/s and square waves: a high-pass at
  /// 100 Hz lets such hum through, one at 300 Hz and above starts to shift the half waves at
  /// the changes between 1200 and 2400 Hz (600 Hz misreads clean tapes); without the low-pass
  /// a tape at 10 dB signal-to-noise reads no block, with it every one.
  static constexpr double kHighPassHz = 150.0;
  static constexpr double kLowPassHz = 6000.0;
  /// The threshold as a part of the envelope, and the envelope's decay time. Without
  /// hysteresis the noise of a silent channel and of a noisy tape makes pulses of its own; at
  /// a third of the envelope and above, the low halves of a tape under loud hum are lost.
  static constexpr double kThresholdOfEnvelope = 0.2;
  static constexpr double kEnvelopeSeconds = 0.02;
  /// Below this (about -80 dBFS) a signal is taken as silence: no pulses from the last bits.
  static constexpr double kThresholdFloor = 1.0e-4;
  /// The threshold never falls below this part of the tape's level, which decays only slowly
  /// (over seconds), so that the hiss of a gap, 40 dB or so below the tape, cuts into no
  /// pulses that the decoder would take for waves; the level starts at the peak of the
  /// recording's first minute.
  static constexpr double kThresholdOfLevel = 0.06;
  static constexpr double kLevelSeconds = 5.0;

  enum class Level : std::uint8_t { Unknown, Low, High };

  void Configure(std::uint32_t samplesPerSecond);
  /// Back to the first sample: filter, envelope and level start afresh.
  void Reset();
  /// Takes the next sample; returns the length of the pulse that it ended, else 0.
  std::uint32_t Take(float sample) {
    std::uint32_t length = 0;
    TakeUntilPulse(&sample, 1, length);
    return length;
  }
  /// Takes samples from `samples` (at most `count`) until one ends a pulse, whose length goes
  /// to `length` (0 when none ended); returns how many samples were taken. The state lives in
  /// registers for the whole run of samples, and the threshold is worked out only for a sample
  /// on the other side of zero from the level, the only kind that can change it.
  std::size_t TakeUntilPulse(const float* samples, std::size_t count, std::uint32_t& length) {
    double z1 = z1_, z2 = z2_, lz1 = lz1_, lz2 = lz2_;
    double envelope = envelope_, tapeLevel = tapeLevel_, filteredPeak = filteredPeak_;
    bool wasNegative = wasNegative_;
    std::uint64_t position = position_, lastCrossing = lastCrossing_;
    const double b0 = b0_, b1 = b1_, b2 = b2_, a1 = a1_, a2 = a2_;
    const double lb0 = lb0_, lb1 = lb1_, lb2 = lb2_, la1 = la1_, la2 = la2_;
    const double decay = decay_, longDecay = longDecay_;
    Level level = level_;
    std::size_t taken = 0;
    length = 0;
    while (taken < count) {
      const float sample = samples[taken++];
      const double highPassed = b0 * sample + z1;
      z1 = b1 * sample - a1 * highPassed + z2;
      z2 = b2 * sample - a2 * highPassed;
      const double filtered = lb0 * highPassed + lz1;
      lz1 = lb1 * highPassed - la1 * filtered + lz2;
      lz2 = lb2 * highPassed - la2 * filtered;
      const double magnitude = filtered < 0 ? -filtered : filtered;
      envelope = magnitude > envelope ? magnitude : envelope * decay;
      tapeLevel = magnitude > tapeLevel ? magnitude : tapeLevel * longDecay;
      if (magnitude > filteredPeak) filteredPeak = magnitude;
      const bool negative = filtered < 0;
      if (negative != wasNegative) {
        lastCrossing = position;
        wasNegative = negative;
      }
      ++position;
      // The threshold is never below the floor, so only a sample on the far side of zero
      // from the level can pass it.
      const bool towardsHigh = level != Level::High && filtered > 0;
      const bool towardsLow = level != Level::Low && filtered < 0;
      if (!towardsHigh && !towardsLow) continue;
      double threshold = envelope * kThresholdOfEnvelope;
      const double gapThreshold = tapeLevel * kThresholdOfLevel;
      if (threshold < gapThreshold) threshold = gapThreshold;
      if (threshold < kThresholdFloor) threshold = kThresholdFloor;
      Level next = Level::Unknown;
      if (towardsHigh && filtered > threshold) next = Level::High;
      if (towardsLow && filtered < -threshold) next = Level::Low;
      if (next == Level::Unknown) continue;
      lastCrossing_ = lastCrossing;
      length = Switch(next);
      level = next;
      if (length != 0) break;
    }
    z1_ = z1, z2_ = z2, lz1_ = lz1, lz2_ = lz2;
    envelope_ = envelope, tapeLevel_ = tapeLevel, filteredPeak_ = filteredPeak;
    wasNegative_ = wasNegative;
    position_ = position, lastCrossing_ = lastCrossing;
    return taken;
  }
  /// The pulse that runs to the end of the recording (0 when none is left).
  std::uint32_t Finish();
  /// The level of the first pulse, once a level was first taken.
  Level FirstLevel() const { return firstLevel_; }
  /// The tape's level to start from (kept by Reset), and the highest filtered sample so far.
  void SetStartingLevel(double peak) {
    startingLevel_ = peak;
    tapeLevel_ = peak;
  }
  double FilteredPeak() const { return filteredPeak_; }

 private:
  std::uint32_t Switch(Level next);

  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double z1_ = 0, z2_ = 0;
  double lb0_ = 1, lb1_ = 0, lb2_ = 0, la1_ = 0, la2_ = 0, lz1_ = 0, lz2_ = 0;
  double decay_ = 0;
  double envelope_ = 0;
  double longDecay_ = 0;
  double tapeLevel_ = 0;
  double startingLevel_ = 0;
  double filteredPeak_ = 0;
  bool wasNegative_ = false;
  Level level_ = Level::Unknown;
  Level firstLevel_ = Level::Unknown;
  std::uint64_t position_ = 0;
  std::uint64_t lastCrossing_ = 0;
  std::uint64_t pulseStart_ = 0;
};

/// The channel to read and why, from the first minute of the recording: the one channel
/// whose signal cuts into the most pulses of tape length (a silent or noisy channel cuts into
/// few), the mix, or the one asked for.
struct ChannelPick {
  int channel = 0;  // negative: the mix of all channels
  std::string name;
  std::string reason;
};
ChannelPick PickChannel(AudioFile& file, ChannelChoice choice);

/// Standard edition: an audio file delivered as pulses.
class AudioPulseSound final : public PulsesInputInterface {
 public:
  AudioPulseSound();
  ~AudioPulseSound() override;

  void SetChannelChoice(ChannelChoice choice) { choice_ = choice; }
  /// Opens the file through libsndfile, picks the channel, finds the level of the first pulse
  /// and leaves the reader at the first sample. Throws libsndfile's reason beside the name,
  /// and "Number of samples is outwith the valid range" for a recording over 4294967294
  /// samples.
  void OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) override;
  std::uint32_t ReadPulse() override;
  void Restart() override;
  void GoToDataStart() override;
  void Reset() override;
  void Close() override;

  /// What is known of the file; the peak level once the reader has been to the end.
  InputFacts Facts() const;

 protected:
  const char* AlreadyOpenMessage() const override;

 private:
  bool Refill();

  ChannelChoice choice_ = ChannelChoice::Automatic;
  AudioFile file_;
  ChannelPick pick_;
  PulseCutter cutter_;
  std::array<float, AudioFile::kBlockFrames> mono_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool finished_ = false;
  float peak_ = 0.0f;
  bool peakComplete_ = false;
};

/// Pellino edition: an audio file delivered as signed 8-bit samples, scaled so that its peak
/// reaches full scale (a quiet recording keeps its shape). Option -d removes the DC offset here,
/// in memory, with the same weighted window as the fixing of an 8-bit file, and the file stays
/// as it is.
class AudioSampleSound final : public SamplesInputInterface {
 public:
  static constexpr std::size_t kWindowSamples = 151;

  AudioSampleSound();
  ~AudioSampleSound() override;

  void SetChannelChoice(ChannelChoice choice) { choice_ = choice; }
  /// Removing the DC offset on the way; the reader goes back to the first sample.
  void RemoveDCOffset();
  void OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) override;
  std::pair<std::int8_t, bool> ReadSample() override;
  std::int8_t PeekSample() override;
  /// Seeks over the samples where no DC offset is removed (the removal needs every sample).
  std::uint64_t SkipSamples(std::uint64_t count) override;
  void Restart() override;
  void GoToDataStart() override;
  void Reset() override;
  void Close() override;

  InputFacts Facts() const;

 protected:
  const char* AlreadyOpenMessage() const override;

 private:
  /// The next 8-bit sample of the scaled recording; false at its end.
  bool NextScaled(std::int8_t& sample);
  /// The next delivered sample (corrected when -d asks for it); false at the end.
  bool Produce(std::int8_t& sample);
  void Rewind();

  ChannelChoice choice_ = ChannelChoice::Automatic;
  AudioFile file_;
  ChannelPick pick_;
  std::array<float, AudioFile::kBlockFrames> mono_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  float peak_ = 0.0f;
  float gain_ = 1.0f;
  bool removeDCOffset_ = false;
  // The window of the DC-offset removal: samples from 75 before to 75 after the one delivered.
  std::array<std::int8_t, kWindowSamples> window_{};
  std::uint64_t produced_ = 0;
  std::uint64_t scaledTaken_ = 0;
  bool peeked_ = false;
  std::int8_t peekedSample_ = 0;
  bool peekedEnd_ = false;
};

}  // namespace unspecified_ns
