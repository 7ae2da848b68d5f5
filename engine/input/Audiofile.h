// Audio files as people record tapes today (WAV in any sample format, W64, RF64, AIFF, CAF,
// FLAC, Ogg Vorbis and Opus, MP3), read through libsndfile and streamed block by block: the
// file's description and its frames as floating-point samples. The edition adapters
// (Audiopulsesound.h, Audiosamplesound.h) build on it. Input stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace Input_ns {

/// What both edition adapters say when asked to open a second file.
inline constexpr const char* kAudioFileAlreadyOpen = "An audio input file is already open";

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

}  // namespace Input_ns
