// Audio files through libsndfile: opened on the reader's own byte stream (libsndfile's virtual
// I/O) and decoded a block of frames at a time into one fixed buffer, reduced to one channel or
// the mix where asked. Nothing is allocated per sample, and the file is never loaded whole.
// Input stage.
#include "engine/input/Audiofile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

#ifdef KASPREL_AUDIO_FILES
#include <sndfile.h>
#endif

#include "engine/common/Interruption.h"
#include "engine/input/Declareddatasize.h"

namespace Input_ns {

namespace {

constexpr const char* kCouldNotRead = "Could not read ";
constexpr const char* kAsAudioFile = " as an audio file: ";
#ifndef KASPREL_AUDIO_FILES
constexpr const char* kNoAudioInThisBuild =
    " is an audio file, and this build reads no audio files: convert it to a CSW file, or to an "
    "8-bit mono WAV file for the Pellino edition";
#endif

}  // namespace

// Walks the RIFF chunks until it meets the format chunk, whose first fields decide the answer. An
// early return of true means the walk could not decide, and it also covers a file that did not
// open, because the first read then fails.
bool IsPlainEightBitMonoWav(const std::string& name) {
  std::ifstream file(name, std::ios_base::in | std::ios_base::binary);
  // A header whose data size was never written (0, or 0xFFFFFFFF) is read past by the audio
  // reader; the WAV reader would find no sound in it, or refuse it.
  if (file.is_open()) {
    // This check works on the same stream buffer as the reads below, which do not seek to the
    // start themselves and so depend on the position it leaves.
    const DeclaredDataSize::Verdict size = CheckDeclaredDataSize(*file.rdbuf()).verdict;
    if (size == DeclaredDataSize::Verdict::kZero || size == DeclaredDataSize::Verdict::kUnknown) {
      return false;
    }
  }
  std::array<unsigned char, 12> riff{};
  if (!file.read(reinterpret_cast<char*>(riff.data()), riff.size())) return true;
  if (std::memcmp(riff.data(), "RIFF", 4) != 0) {
    // RF64 and Sony's 64-bit WAV are audio files; anything else is the WAV reader's to refuse.
    return std::memcmp(riff.data(), "RF64", 4) != 0 && std::memcmp(riff.data(), "BW64", 4) != 0 &&
           std::memcmp(riff.data(), "riff", 4) != 0;
  }
  // Bytes 8 to 11 name the RIFF form, after the four-byte id and the four-byte size.
  if (std::memcmp(riff.data() + 8, "WAVE", 4) != 0) return true;
  std::array<unsigned char, 8> chunk{};
  while (file.read(reinterpret_cast<char*>(chunk.data()), chunk.size())) {
    // The size is stored low byte first, so 10 00 00 00 in hex gives 16. Each byte is widened to
    // unsigned before its shift, as a top byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    const std::uint32_t length = std::uint32_t{chunk[4]} | std::uint32_t{chunk[5]} << 8 |
                                 std::uint32_t{chunk[6]} << 16 | std::uint32_t{chunk[7]} << 24;
    if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
      std::array<unsigned char, 16> format{};
      if (length < format.size() ||
          !file.read(reinterpret_cast<char*>(format.data()), format.size())) {
        return true;
      }
      const unsigned tag = format[0] | unsigned{format[1]} << 8;
      const unsigned channels = format[2] | unsigned{format[3]} << 8;
      const unsigned bits = format[14] | unsigned{format[15]} << 8;
      // Tag 1 is plain integer PCM. An extensible header carries another tag and gives false even
      // when its samples are 8-bit mono.
      return tag == 1 && channels == 1 && bits == 8;
    }
    // RIFF pads a chunk of odd length with one byte that its size leaves out, so a length of 5
    // moves on by 6. Without the pad, later chunk headers would be read one byte off.
    file.seekg(length + (length & 1u), std::ios_base::cur);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// AudioFile

#ifdef KASPREL_AUDIO_FILES

struct AudioFile::Handle {
  SNDFILE* file = nullptr;
  // Borrowed from the stream given to Open, so that stream must outlive the open file.
  std::streambuf* bytes = nullptr;
  SF_VIRTUAL_IO io{};
  // Bytes that libsndfile reads in place of the file's own: the data size of a header that
  // declares 0 (patchBytes 0: none).
  std::int64_t patchAt = 0;
  int patchBytes = 0;
  std::array<unsigned char, 8> patch{};

  static std::streambuf& Bytes(void* self) { return *static_cast<Handle*>(self)->bytes; }
  // Finds the length by seeking to the end, then puts the position back, since libsndfile does not
  // expect a length query to move its place in the file.
  static sf_count_t Length(void* self) {
    std::streambuf& bytes = Bytes(self);
    const auto here = bytes.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    const auto end = bytes.pubseekoff(0, std::ios_base::end, std::ios_base::in);
    bytes.pubseekpos(here, std::ios_base::in);
    return static_cast<sf_count_t>(end);
  }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    const std::ios_base::seekdir from = whence == SEEK_SET   ? std::ios_base::beg
                                        : whence == SEEK_END ? std::ios_base::end
                                                             : std::ios_base::cur;
    return static_cast<sf_count_t>(Bytes(self).pubseekoff(offset, from, std::ios_base::in));
  }
  // Reads the real bytes first, then lays the patch over whatever part of it falls in this read.
  // With patchAt 40 and four patch bytes, a read from 12 changes target[28] to target[31], while a
  // read from 42 changes only target[0] and target[1], using the last two patch bytes.
  static sf_count_t Read(void* target, sf_count_t count, void* self) {
    Handle& handle = *static_cast<Handle*>(self);
    // Taken before sgetn moves the position, because the patch offsets count from where the read
    // began.
    const sf_count_t from = handle.patchBytes == 0 ? 0 : Tell(self);
    const auto arrived =
        static_cast<sf_count_t>(Bytes(self).sgetn(static_cast<char*>(target), count));
    for (int i = 0; i < handle.patchBytes; ++i) {
      const sf_count_t at = handle.patchAt + i - from;
      if (at >= 0 && at < arrived) {
        static_cast<unsigned char*>(target)[at] = handle.patch[static_cast<std::size_t>(i)];
      }
    }
    return arrived;
  }
  // The callback table has a slot for writing, but the file is opened with SFM_READ, so this only
  // fills the slot.
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* self) {
    return static_cast<sf_count_t>(
        Bytes(self).pubseekoff(0, std::ios_base::cur, std::ios_base::in));
  }
};

namespace {

// A libsndfile format number packs the container and the sample encoding together, so each is
// masked out before it is compared. CountFrames tests the result for the prefix "Ogg", so both Ogg
// names must keep it.
std::string KindOf(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
      return "WAV";
    case SF_FORMAT_W64:
      return "W64";
    case SF_FORMAT_RF64:
      return "RF64";
    case SF_FORMAT_AIFF:
      return "AIFF";
    case SF_FORMAT_CAF:
      return "CAF";
    case SF_FORMAT_FLAC:
      return "FLAC";
    case SF_FORMAT_OGG:
      return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "Ogg Opus" : "Ogg Vorbis";
    case SF_FORMAT_MPEG:
      return "MP3";
    default:
      return "audio";
  }
}

std::string SampleFormatOf(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
      return "8-bit unsigned PCM";
    case SF_FORMAT_PCM_S8:
      return "8-bit PCM";
    case SF_FORMAT_PCM_16:
      return "16-bit PCM";
    case SF_FORMAT_PCM_24:
      return "24-bit PCM";
    case SF_FORMAT_PCM_32:
      return "32-bit PCM";
    case SF_FORMAT_FLOAT:
      return "32-bit float";
    case SF_FORMAT_DOUBLE:
      return "64-bit float";
    case SF_FORMAT_VORBIS:
      return "Vorbis";
    case SF_FORMAT_OPUS:
      return "Opus";
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return "MPEG audio";
    default:
      return "compressed";
  }
}

// Judges the encoding and not the container: libsndfile reports FLAC with a PCM subformat, so FLAC
// counts as lossless here, while an encoding not listed counts as lossy.
bool IsLossless(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
      return true;
    default:
      return false;
  }
}

}  // namespace

AudioFile::AudioFile() : handle_(std::make_unique<Handle>()) {
  // The initialiser goes by position, so the order must stay that of SF_VIRTUAL_IO: length, seek,
  // read, write, tell.
  handle_->io = {&Handle::Length, &Handle::Seek, &Handle::Read, &Handle::Write, &Handle::Tell};
}

AudioFile::~AudioFile() {
  Close();
}

// Prepares the header patch, opens the file, then fills in the description, the buffers and the
// warnings. A failed open throws and leaves IsOpen false. Reading starts at the first frame.
void AudioFile::Open(std::istream& stream, const std::string& name) {
  Close();
  handle_->bytes = stream.rdbuf();
  handle_->patchBytes = 0;
  warnings_.clear();
  cutShort_ = false;
  // Must come before sf_open_virtual, which already reads the header through Handle::Read and so
  // needs the patch in place.
  const DeclaredDataSize declared = CheckDeclaredDataSize(*handle_->bytes);
  if (declared.verdict == DeclaredDataSize::Verdict::kZero) {
    // A recorder that stopped before it wrote the size: libsndfile would read no sound at all.
    handle_->patchAt = declared.fieldOffset;
    handle_->patchBytes = declared.fieldBytes;
    for (int i = 0; i < declared.fieldBytes; ++i) {
      // Stores the value low byte first, as the header does: 0x00012345 in a four-byte field
      // becomes 45 23 01 00. The patch array has room for a field of up to eight bytes.
      handle_->patch[static_cast<std::size_t>(i)] =
          static_cast<unsigned char>(declared.wholeFieldValue >> (8 * i));
    }
  }
  // Zeroed because libsndfile looks at the format field on opening for reading, and 0 lets it
  // detect the format from the file.
  SF_INFO info{};
  // The last argument comes back as self in each callback, so the Handle must keep its address
  // while the file is open; holding it by unique_ptr ensures that.
  handle_->file = sf_open_virtual(&handle_->io, SFM_READ, &info, handle_.get());
  if (handle_->file == nullptr) {
    // With no file handle to ask, sf_strerror takes a null pointer and gives the reason for the
    // failed open.
    throw std::runtime_error(kCouldNotRead + name + kAsAudioFile + sf_strerror(nullptr));
  }
  // The channel count sizes the buffers and is the divisor of the mix, so a count below 1 is
  // refused before either use. Closing first keeps IsOpen false after the throw.
  if (info.channels < 1 || info.samplerate < 1) {
    Close();
    throw std::runtime_error(kCouldNotRead + name + kAsAudioFile +
                             "it declares no channel or no sampling rate");
  }
  samplesPerSecond_ = static_cast<std::uint32_t>(info.samplerate);
  channels_ = info.channels;
  frames_ = info.frames < 0 ? 0 : static_cast<std::uint64_t>(info.frames);
  kind_ = KindOf(info.format);
  sampleFormat_ = SampleFormatOf(info.format);
  lossy_ = !IsLossless(info.format);
  // Room for one block with every channel interleaved: a stereo file needs 4096 x 2 = 8192 floats.
  block_.assign(kBlockFrames * static_cast<std::size_t>(channels_), 0.0f);
  const int sampleFormat = info.format & SF_FORMAT_SUBMASK;
  // Only these two encodings fit a 16-bit integer without loss; 24-bit samples, for example, would
  // lose their low eight bits, so they go through floats.
  readsIntegers_ = sampleFormat == SF_FORMAT_PCM_16 || sampleFormat == SF_FORMAT_PCM_U8;
  floatSamples_ = sampleFormat == SF_FORMAT_FLOAT || sampleFormat == SF_FORMAT_DOUBLE;
  wholeBlock_.assign(readsIntegers_ ? block_.size() : 0, 0);
  // The warnings wait until here because their text needs kind_, and because they matter only once
  // the file has opened.
  switch (declared.verdict) {
    case DeclaredDataSize::Verdict::kZero:
      warnings_.push_back("the " + kind_ + " header declares 0 bytes of sound; the " +
                          std::to_string(declared.held) +
                          " bytes after it are read to the end of the file");
      break;
    case DeclaredDataSize::Verdict::kUnknown:
      warnings_.push_back("the " + kind_ +
                          " header gives no size for its sound (0xFFFFFFFF); it is read to the "
                          "end of the file");
      break;
    case DeclaredDataSize::Verdict::kPastEnd:
      warnings_.push_back("input cut short: the " + kind_ + " header declares " +
                          std::to_string(declared.declared) + " bytes of sound, the file holds " +
                          std::to_string(declared.held));
      cutShort_ = true;
      break;
    case DeclaredDataSize::Verdict::kNotFound:
    case DeclaredDataSize::Verdict::kAsDeclared:
      break;
  }
  // Comes last because CountFrames decodes into block_, reads kind_ and replaces frames_, all of
  // which are set above.
  if (info.frames < 0 || info.frames == SF_COUNT_MAX) CountFrames();
}

void AudioFile::CountFrames() {
  // libsndfile learns the length of an Ogg stream from its last page; a stream cut short has
  // none, and what it holds is counted by decoding it once.
  std::uint64_t counted = 0;
  for (;;) {
    const sf_count_t frames =
        sf_readf_float(handle_->file, block_.data(), static_cast<sf_count_t>(kBlockFrames));
    if (frames <= 0) break;
    counted += static_cast<std::uint64_t>(frames);
    // Decoding a long recording takes time, so each block gives an interruption the chance to be
    // noticed.
    Interruption_ns::CheckForInterruption();
  }
  // Counting has used up the stream, so it goes back to the first frame for the reads that follow.
  sf_seek(handle_->file, 0, SEEK_SET);
  frames_ = counted;
  // For other kinds an unknown length is only counted, without a warning or the cut-short mark.
  if (kind_.starts_with("Ogg")) {
    warnings_.push_back("input cut short: the " + kind_ +
                        " stream ends without its last page; the " + std::to_string(counted) +
                        " samples it holds are read");
    cutShort_ = true;
  }
}

void AudioFile::Close() {
  if (handle_ && handle_->file != nullptr) {
    sf_close(handle_->file);
    // The null pointer is what IsOpen tests, and it keeps a second Close, such as the
    // destructor's, from closing the same handle twice.
    handle_->file = nullptr;
  }
}

bool AudioFile::IsOpen() const {
  return handle_->file != nullptr;
}

void AudioFile::Rewind() {
  if (IsOpen()) sf_seek(handle_->file, 0, SEEK_SET);
}

std::uint64_t AudioFile::SkipFrames(std::uint64_t count) {
  if (!IsOpen() || count == 0) return 0;
  // A seek by 0 from the current place moves nothing and returns the current frame.
  const sf_count_t from = sf_seek(handle_->file, 0, SEEK_CUR);
  if (from < 0) return 0;
  // Limits the skip to what remains: with 10000 frames, at frame 8192, a request for 4096 moves
  // 1808. The comparison comes first because the unsigned subtraction would wrap if the position
  // were past the end.
  const std::uint64_t left =
      frames_ > static_cast<std::uint64_t>(from) ? frames_ - static_cast<std::uint64_t>(from) : 0;
  const std::uint64_t skipped = std::min(count, left);
  if (sf_seek(handle_->file, static_cast<sf_count_t>(skipped), SEEK_CUR) < 0) return 0;
  return skipped;
}

// Moves the same file position as ReadBlock, so frames taken by one are not seen by the other. An
// 8-bit unsigned sample arrives centred and scaled to 16 bits: 192 becomes (192 - 128) x 256 =
// 16384.
std::size_t AudioFile::ReadIntegers() {
  if (!IsOpen()) return 0;
  const sf_count_t frames =
      sf_readf_short(handle_->file, wholeBlock_.data(), static_cast<sf_count_t>(kBlockFrames));
  return frames < 0 ? 0 : static_cast<std::size_t>(frames);
}

std::size_t AudioFile::ReadBlock() {
  if (!IsOpen()) return 0;
  const sf_count_t frames =
      sf_readf_float(handle_->file, block_.data(), static_cast<sf_count_t>(kBlockFrames));
  if (frames <= 0) return 0;
  if (floatSamples_) {
    // Only a float file holds such samples: a NaN through the band-pass would stay in its
    // state for good, and one huge sample would set the tape's level far above the tape.
    const std::size_t count =
        static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
    // A float recording may run a little over full scale (a gain raised after the take, DC on
    // a loud signal: tests/data/realworld/quality/quality_dc_square.wav peaks at 1.17), and
    // such samples are read as they are. Only a sample far beyond anything a recorder writes
    // is held at full scale.
    constexpr float kWildSample = 4.0f;
    for (std::size_t i = 0; i < count; ++i) {
      const float sample = block_[i];
      // Tested before the size, because a NaN compares false with any limit and would slip through
      // the second test.
      if (!std::isfinite(sample)) {
        block_[i] = 0.0f;
      } else if (std::fabs(sample) > kWildSample) {
        // Keeps the sign: -50 becomes -1, while 1.17 and -3.9 stay as they are.
        block_[i] = std::copysign(1.0f, sample);
      }
    }
  }
  return static_cast<std::size_t>(frames);
}

#else  // a build without libsndfile

// Empty, but it must be a complete type here for make_unique and for the destructor of the
// unique_ptr.
struct AudioFile::Handle {};

AudioFile::AudioFile() : handle_(std::make_unique<Handle>()) {}

AudioFile::~AudioFile() = default;

void AudioFile::Open(std::istream& /*stream*/, const std::string& name) {
  throw std::runtime_error(name + kNoAudioInThisBuild);
}

void AudioFile::Close() {}

bool AudioFile::IsOpen() const {
  return false;
}

void AudioFile::Rewind() {}

std::uint64_t AudioFile::SkipFrames(std::uint64_t) {
  return 0;
}

std::size_t AudioFile::ReadBlock() {
  return 0;
}

std::size_t AudioFile::ReadIntegers() {
  return 0;
}

#endif

// Shared by both builds: without libsndfile readsIntegers_ stays false and ReadBlock returns 0.
// The caller provides room for kBlockFrames floats and a channel below Channels(); neither is
// checked. For integer files the samples go through wholeBlock_, so Block() does not show what was
// read here.
std::size_t AudioFile::ReadMono(int channel, float* mono) {
  if (readsIntegers_) {
    const std::size_t frames = ReadIntegers();
    const std::int16_t* samples = wholeBlock_.data();
    const auto width = static_cast<std::size_t>(channels_);
    constexpr float kFullScale = 1.0f / 32768.0f;
    // A single channel is its own mean, so a negative channel number reads channel 0 here and
    // skips the mixing loop.
    if (channel >= 0 || width == 1) {
      const std::size_t at = channel >= 0 ? static_cast<std::size_t>(channel) : 0;
      for (std::size_t frame = 0; frame < frames; ++frame) {
        // Frames lie one after another with their channels side by side, so channel 1 of stereo
        // frame 3 is at 3 x 2 + 1 = 7. The scaling maps -32768 to -1.0 and 16384 to 0.5.
        mono[frame] = static_cast<float>(samples[frame * width + at]) * kFullScale;
      }
    } else {
      const float share = 1.0f / static_cast<float>(width);
      for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < width; ++c) {
          sum += static_cast<float>(samples[frame * width + c]) * kFullScale;
        }
        // Dividing by the channel count keeps the mix within full scale: stereo samples 16384 and
        // -8192 give (0.5 - 0.25) x 0.5 = 0.125.
        mono[frame] = sum * share;
      }
    }
    return frames;
  }
  const std::size_t frames = ReadBlock();
  const float* samples = block_.data();
  const auto width = static_cast<std::size_t>(channels_);
  // With one channel the block is already in the form wanted, so it is copied whole and the
  // channel number is not looked at.
  if (width == 1) {
    std::copy(samples, samples + frames, mono);
  } else if (channel >= 0) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
      mono[frame] = samples[frame * width + static_cast<std::size_t>(channel)];
    }
  } else {
    const float share = 1.0f / static_cast<float>(width);
    for (std::size_t frame = 0; frame < frames; ++frame) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < width; ++c) sum += samples[frame * width + c];
      mono[frame] = sum * share;
    }
  }
  return frames;
}

}  // namespace Input_ns
