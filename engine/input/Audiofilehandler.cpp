// Audio files through libsndfile: opened on the reader's own byte stream (libsndfile's virtual
// I/O), decoded a block of frames at a time into one fixed buffer, reduced to the channel that
// carries the tape, and then either cut into pulses (standard edition) or scaled into signed
// 8-bit samples (Pellino edition). Nothing is allocated per sample or per pulse, and the file
// is never loaded whole. Input stage.
#include "engine/input/Audiofilehandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>

#ifdef KASPREL_AUDIO_FILES
#include <sndfile.h>
#endif

#include "engine/common/Interruption.h"
#include "engine/input/Declareddatasize.h"

namespace unspecified_ns {

namespace {

constexpr const char* kAlreadyOpen = "An audio input file is already open";
constexpr const char* kCouldNotRead = "Could not read ";
constexpr const char* kAsAudioFile = " as an audio file: ";
#ifndef KASPREL_AUDIO_FILES
constexpr const char* kNoAudioInThisBuild =
    " is an audio file, and this build reads no audio files: convert it to a CSW file, or to an "
    "8-bit mono WAV file for the Pellino edition";
#endif

// The channel is picked from the first minute: long enough to hold a carrier tone and a block,
// short enough to cost little beside the passes of decoding.
constexpr double kPickSeconds = 60.0;
// A channel that scores fewer pulses of tape length than this in its first minute carries no
// tape signal; a second channel carries one too when it scores at least this part of the best
// channel's score.
constexpr std::int64_t kMinTapePulses = 50;
constexpr std::int64_t kCarryingShareDivisor = 4;
// A half wave of tape length: within a quarter of a 2400 Hz or 1200 Hz half wave.
constexpr double kShortHalfHz = 4800.0;
constexpr double kLongHalfHz = 2400.0;
constexpr double kHalfWaveTolerance = 0.25;

// Pellino edition: the peak of the recording becomes the largest 8-bit sample; a recording
// quieter than -60 dBFS is raised no further than that (its noise would fill the range).
constexpr float kEightBitFullScale = 127.0f;
constexpr float kQuietestScaledPeak = 1.0e-3f;
constexpr std::size_t kCentre = 75;

constexpr std::array<int, AudioSampleSound::kWindowSamples> MakeWeights() {
  std::array<int, AudioSampleSound::kWindowSamples> weights{};
  for (std::size_t i = 0; i < weights.size(); ++i) {
    weights[i] = static_cast<int>(i <= kCentre ? i + 1 : weights.size() - i);
  }
  return weights;
}
constexpr std::array<int, AudioSampleSound::kWindowSamples> kWeights = MakeWeights();

const char* ChannelName(int channel, int channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return channel == 0 ? "left" : "right";
  return nullptr;
}

std::string NameOf(int channel, int channels) {
  if (channel < 0) return "mix";
  if (const char* name = ChannelName(channel, channels)) return name;
  return "channel " + std::to_string(channel + 1);
}

bool IsHalfWave(std::uint32_t length, double samplesPerSecond) {
  for (const double hz : {kShortHalfHz, kLongHalfHz}) {
    const double nominal = samplesPerSecond / hz;
    if (std::abs(length - nominal) <= nominal * kHalfWaveTolerance) return true;
  }
  return false;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

bool IsAudioFileExtension(const std::string& lowerCaseExtension) {
  static const char* const kExtensions[] = {".wav",  ".wave", ".w64", ".rf64", ".aif",
                                            ".aiff", ".aifc", ".caf", ".flac", ".ogg",
                                            ".oga",  ".opus", ".mp3"};
  const std::string extension = Lower(lowerCaseExtension);
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](const char* known) { return extension == known; });
}

bool IsPlainEightBitMonoWav(const std::string& name) {
  std::ifstream file(name, std::ios_base::in | std::ios_base::binary);
  // A header whose data size was never written (0, or 0xFFFFFFFF) is read past by the audio
  // reader; the WAV reader would find no sound in it, or refuse it.
  if (file.is_open()) {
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
  if (std::memcmp(riff.data() + 8, "WAVE", 4) != 0) return true;
  std::array<unsigned char, 8> chunk{};
  while (file.read(reinterpret_cast<char*>(chunk.data()), chunk.size())) {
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
      return tag == 1 && channels == 1 && bits == 8;
    }
    file.seekg(length + (length & 1u), std::ios_base::cur);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// AudioFile

#ifdef KASPREL_AUDIO_FILES

struct AudioFile::Handle {
  SNDFILE* file = nullptr;
  std::streambuf* bytes = nullptr;
  SF_VIRTUAL_IO io{};
  // Bytes that libsndfile reads in place of the file's own: the data size of a header that
  // declares 0 (patchBytes 0: none).
  std::int64_t patchAt = 0;
  int patchBytes = 0;
  std::array<unsigned char, 8> patch{};

  static std::streambuf& Bytes(void* self) { return *static_cast<Handle*>(self)->bytes; }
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
  static sf_count_t Read(void* target, sf_count_t count, void* self) {
    Handle& handle = *static_cast<Handle*>(self);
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
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* self) {
    return static_cast<sf_count_t>(
        Bytes(self).pubseekoff(0, std::ios_base::cur, std::ios_base::in));
  }
};

namespace {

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
  handle_->io = {&Handle::Length, &Handle::Seek, &Handle::Read, &Handle::Write, &Handle::Tell};
}

AudioFile::~AudioFile() {
  Close();
}

void AudioFile::Open(std::istream& stream, const std::string& name) {
  Close();
  handle_->bytes = stream.rdbuf();
  handle_->patchBytes = 0;
  warnings_.clear();
  cutShort_ = false;
  const DeclaredDataSize declared = CheckDeclaredDataSize(*handle_->bytes);
  if (declared.verdict == DeclaredDataSize::Verdict::kZero) {
    // A recorder that stopped before it wrote the size: libsndfile would read no sound at all.
    handle_->patchAt = declared.fieldOffset;
    handle_->patchBytes = declared.fieldBytes;
    for (int i = 0; i < declared.fieldBytes; ++i) {
      handle_->patch[static_cast<std::size_t>(i)] =
          static_cast<unsigned char>(declared.wholeFieldValue >> (8 * i));
    }
  }
  SF_INFO info{};
  handle_->file = sf_open_virtual(&handle_->io, SFM_READ, &info, handle_.get());
  if (handle_->file == nullptr) {
    throw std::runtime_error(kCouldNotRead + name + kAsAudioFile + sf_strerror(nullptr));
  }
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
  block_.assign(kBlockFrames * static_cast<std::size_t>(channels_), 0.0f);
  const int sampleFormat = info.format & SF_FORMAT_SUBMASK;
  readsIntegers_ = sampleFormat == SF_FORMAT_PCM_16 || sampleFormat == SF_FORMAT_PCM_U8;
  floatSamples_ = sampleFormat == SF_FORMAT_FLOAT || sampleFormat == SF_FORMAT_DOUBLE;
  wholeBlock_.assign(readsIntegers_ ? block_.size() : 0, 0);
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
    Interruption_ns::CheckForInterruption();
  }
  sf_seek(handle_->file, 0, SEEK_SET);
  frames_ = counted;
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
  const sf_count_t from = sf_seek(handle_->file, 0, SEEK_CUR);
  if (from < 0) return 0;
  const std::uint64_t left =
      frames_ > static_cast<std::uint64_t>(from) ? frames_ - static_cast<std::uint64_t>(from) : 0;
  const std::uint64_t skipped = std::min(count, left);
  if (sf_seek(handle_->file, static_cast<sf_count_t>(skipped), SEEK_CUR) < 0) return 0;
  return skipped;
}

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
      if (!std::isfinite(sample)) {
        block_[i] = 0.0f;
      } else if (std::fabs(sample) > kWildSample) {
        block_[i] = std::copysign(1.0f, sample);
      }
    }
  }
  return static_cast<std::size_t>(frames);
}

#else  // a build without libsndfile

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

std::size_t AudioFile::ReadMono(int channel, float* mono) {
  if (readsIntegers_) {
    const std::size_t frames = ReadIntegers();
    const std::int16_t* samples = wholeBlock_.data();
    const auto width = static_cast<std::size_t>(channels_);
    constexpr float kFullScale = 1.0f / 32768.0f;
    if (channel >= 0 || width == 1) {
      const std::size_t at = channel >= 0 ? static_cast<std::size_t>(channel) : 0;
      for (std::size_t frame = 0; frame < frames; ++frame) {
        mono[frame] = static_cast<float>(samples[frame * width + at]) * kFullScale;
      }
    } else {
      const float share = 1.0f / static_cast<float>(width);
      for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < width; ++c) {
          sum += static_cast<float>(samples[frame * width + c]) * kFullScale;
        }
        mono[frame] = sum * share;
      }
    }
    return frames;
  }
  const std::size_t frames = ReadBlock();
  const float* samples = block_.data();
  const auto width = static_cast<std::size_t>(channels_);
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

// ---------------------------------------------------------------------------------------------
// PulseCutter

void PulseCutter::Configure(std::uint32_t samplesPerSecond) {
  // A Butterworth high-pass (quality 1/sqrt 2), from the bilinear transform.
  const double rate = static_cast<double>(samplesPerSecond);
  const double corner = std::min(kHighPassHz, rate / 8.0);
  const double w0 = 2.0 * std::numbers::pi * corner / rate;
  const double alpha = std::sin(w0) / std::numbers::sqrt2;
  const double cosine = std::cos(w0);
  const double a0 = 1.0 + alpha;
  b0_ = (1.0 + cosine) / 2.0 / a0;
  b1_ = -(1.0 + cosine) / a0;
  b2_ = b0_;
  a1_ = -2.0 * cosine / a0;
  a2_ = (1.0 - alpha) / a0;
  // The Butterworth low-pass above the tape's 2400 Hz, the same way; at a low rate it stays
  // clear of the highest frequency the file holds.
  const double top = std::min(kLowPassHz, rate / 2.5);
  const double lw0 = 2.0 * std::numbers::pi * top / rate;
  const double lalpha = std::sin(lw0) / std::numbers::sqrt2;
  const double lcosine = std::cos(lw0);
  const double la0 = 1.0 + lalpha;
  lb0_ = (1.0 - lcosine) / 2.0 / la0;
  lb1_ = (1.0 - lcosine) / la0;
  lb2_ = lb0_;
  la1_ = -2.0 * lcosine / la0;
  la2_ = (1.0 - lalpha) / la0;
  decay_ = std::exp(-1.0 / (kEnvelopeSeconds * rate));
  longDecay_ = std::exp(-1.0 / (kLevelSeconds * rate));
  startingLevel_ = 0.0;
  Reset();
}

void PulseCutter::Reset() {
  z1_ = z2_ = 0.0;
  lz1_ = lz2_ = 0.0;
  envelope_ = 0.0;
  tapeLevel_ = startingLevel_;
  filteredPeak_ = 0.0;
  wasNegative_ = false;
  level_ = Level::Unknown;
  firstLevel_ = Level::Unknown;
  position_ = 0;
  lastCrossing_ = 0;
  pulseStart_ = 0;
}

std::uint32_t PulseCutter::Switch(Level next) {
  const Level previous = level_;
  level_ = next;
  if (previous == Level::Unknown) {
    // The first pulse runs from the first sample to the first crossing after this one.
    firstLevel_ = next;
    return 0;
  }
  const std::uint64_t length = lastCrossing_ - pulseStart_;
  pulseStart_ = lastCrossing_;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(length, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t PulseCutter::Finish() {
  const std::uint64_t length = position_ - pulseStart_;
  pulseStart_ = position_;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(length, std::numeric_limits<std::uint32_t>::max()));
}

// ---------------------------------------------------------------------------------------------
// Picking the channel

ChannelPick PickChannel(AudioFile& file, ChannelChoice choice) {
  const int channels = file.Channels();
  ChannelPick pick;
  if (channels == 1) {
    pick = {0, "mono", "the only channel"};
    return pick;
  }
  switch (choice) {
    case ChannelChoice::Left:
      return {0, NameOf(0, channels), "chosen with -a"};
    case ChannelChoice::Right:
      return {1, NameOf(1, channels), "chosen with -a"};
    case ChannelChoice::Mix:
      return {-1, "mix", "chosen with -a"};
    case ChannelChoice::Automatic:
      break;
  }

  // A channel's score: its pulses of tape length less all its other pulses. Noise cuts into
  // pulses of every length, most of them not of tape length, so a channel of noise scores
  // below zero however loud it is. Every channel is compared: a recorder of many channels may
  // hold the tape in its last one.
  const int compared = channels;
  std::vector<PulseCutter> cutters(static_cast<std::size_t>(channels));
  std::vector<std::int64_t> scores(static_cast<std::size_t>(channels), 0);
  std::vector<float> peaks(static_cast<std::size_t>(channels), 0.0f);
  for (PulseCutter& cutter : cutters) cutter.Configure(file.SamplesPerSecond());
  const double rate = file.SamplesPerSecond();
  const auto framesToScan = static_cast<std::uint64_t>(kPickSeconds * rate);
  std::uint64_t scanned = 0;
  std::array<float, AudioFile::kBlockFrames> channel{};
  file.Rewind();
  while (scanned < framesToScan) {
    const std::size_t frames = file.ReadBlock();
    if (frames == 0) break;
    const float* samples = file.Block();
    // One channel at a time through its own cutter: the channels never meet.
    for (int c = 0; c < compared; ++c) {
      const auto at = static_cast<std::size_t>(c);
      for (std::size_t frame = 0; frame < frames; ++frame) {
        const float sample = samples[frame * static_cast<std::size_t>(channels) + at];
        channel[frame] = sample;
        peaks[at] = std::max(peaks[at], std::abs(sample));
      }
      for (std::size_t i = 0; i < frames;) {
        std::uint32_t length = 0;
        i += cutters[at].TakeUntilPulse(&channel[i], frames - i, length);
        if (length != 0) scores[at] += IsHalfWave(length, rate) ? 1 : -1;
      }
    }
    scanned += frames;
    Interruption_ns::CheckForInterruption();
  }
  file.Rewind();

  int best = 0;
  for (int c = 1; c < compared; ++c) {
    if (scores[static_cast<std::size_t>(c)] > scores[static_cast<std::size_t>(best)]) best = c;
  }
  const std::int64_t bestScore = scores[static_cast<std::size_t>(best)];
  if (bestScore < kMinTapePulses) {
    int loudest = 0;
    for (int c = 1; c < compared; ++c) {
      if (peaks[static_cast<std::size_t>(c)] > peaks[static_cast<std::size_t>(loudest)]) {
        loudest = c;
      }
    }
    return {loudest, NameOf(loudest, channels),
            "no channel shows a clear tape signal in the first minute: the loudest one"};
  }
  int carrying = 0;
  for (int c = 0; c < compared; ++c) {
    const std::int64_t score = scores[static_cast<std::size_t>(c)];
    if (score >= kMinTapePulses && score >= bestScore / kCarryingShareDivisor) ++carrying;
  }
  return {best, NameOf(best, channels),
          carrying == 1 ? "the only channel that carries the tape signal"
                        : "the channel with the tape signal that reads best"};
}

namespace {

InputFacts FactsOf(const AudioFile& file, const ChannelPick& pick, double lengthSeconds) {
  InputFacts facts;
  facts.kind = file.Kind();
  facts.sampleFormat = file.SampleFormat();
  facts.samplesPerSecond = file.SamplesPerSecond();
  facts.channels = file.Channels();
  facts.channelRead = pick.name;
  facts.channelReason = pick.reason;
  facts.lengthSeconds = lengthSeconds;
  facts.lossy = file.Lossy();
  facts.warnings = file.Warnings();
  facts.cutShort = file.CutShort();
  return facts;
}

double Dbfs(float peak) {
  return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak))
                     : -std::numeric_limits<double>::infinity();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// AudioPulseSound

AudioPulseSound::AudioPulseSound() = default;

AudioPulseSound::~AudioPulseSound() {
  file_.Close();
}

const char* AudioPulseSound::AlreadyOpenMessage() const {
  return kAlreadyOpen;
}

void AudioPulseSound::OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) {
  CheckNotOpen();
  AttachStream(std::move(stream));
  file_.Open(*stream_, name);
  SetSamplingRate(file_.SamplesPerSecond());
  SetNumberOfSamples(file_.Frames());
  pick_ = PickChannel(file_, choice_);
  cutter_.Configure(file_.SamplesPerSecond());

  // The tape's level to start from: the peak of the filtered signal in the first minute, the
  // same for every pass.
  {
    PulseCutter scan;
    scan.Configure(file_.SamplesPerSecond());
    const auto framesToScan = static_cast<std::uint64_t>(kPickSeconds * file_.SamplesPerSecond());
    std::uint64_t scanned = 0;
    file_.Rewind();
    while (scanned < framesToScan) {
      const std::size_t frames = file_.ReadMono(pick_.channel, mono_.data());
      if (frames == 0) break;
      std::uint32_t length = 0;
      for (std::size_t i = 0; i < frames;) i += scan.TakeUntilPulse(&mono_[i], frames - i, length);
      scanned += frames;
    }
    cutter_.SetStartingLevel(scan.FilteredPeak());
  }

  // The level of the first pulse is the side of zero that the signal first clearly reaches.
  GoToDataStart();
  while (cutter_.FirstLevel() == PulseCutter::Level::Unknown && Refill()) {
    while (next_ < filled_ && cutter_.FirstLevel() == PulseCutter::Level::Unknown) {
      cutter_.Take(mono_[next_++]);
    }
  }
  initialLevel_ =
      cutter_.FirstLevel() == PulseCutter::Level::High ? InitialLevel::High : InitialLevel::Low;
  Restart();
  GoToDataStart();
}

bool AudioPulseSound::Refill() {
  next_ = 0;
  filled_ = file_.ReadMono(pick_.channel, mono_.data());
  // The peak counts once the whole recording has passed, so a whole block at a time will do.
  for (std::size_t i = 0; i < filled_; ++i) {
    const float magnitude = std::abs(mono_[i]);
    if (magnitude > peak_) peak_ = magnitude;
  }
  return filled_ != 0;
}

std::uint32_t AudioPulseSound::ReadPulse() {
  for (;;) {
    while (next_ < filled_) {
      std::uint32_t length = 0;
      next_ += cutter_.TakeUntilPulse(mono_.data() + next_, filled_ - next_, length);
      if (length != 0) return length;
    }
    if (finished_) {
      SetEndOfInput();
      return 0;
    }
    if (!Refill()) {
      finished_ = true;
      peakComplete_ = true;
      if (const std::uint32_t length = cutter_.Finish()) return length;
      SetEndOfInput();
      return 0;
    }
  }
}

void AudioPulseSound::Restart() {
  // libsndfile keeps its own place in the file: only GoToDataStart moves it.
  pulsesRead_ = 0;
  SamplesEssentialsLayer::Restart();
}

void AudioPulseSound::GoToDataStart() {
  file_.Rewind();
  cutter_.Reset();
  next_ = filled_ = 0;
  finished_ = false;
}

void AudioPulseSound::Reset() {
  PulsesInputInterface::Reset();
  pick_ = {};
  peak_ = 0.0f;
  peakComplete_ = false;
}

void AudioPulseSound::Close() {
  file_.Close();
  PulsesInputInterface::Close();
}

InputFacts AudioPulseSound::Facts() const {
  InputFacts facts = FactsOf(file_, pick_, DurationSeconds());
  if (peakComplete_) facts.peakDbfs = Dbfs(peak_);
  return facts;
}

// ---------------------------------------------------------------------------------------------
// AudioSampleSound

namespace {

// The level that sets the scale of the 8-bit samples: the peak of the recording, unless it
// stands far above the loudest samples that are not a handful (a click, a sample written
// wrong): then the level of those. A tape holds thousands of samples near its peak, so for a
// clean recording this is the peak itself.
class ScaleLevel {
 public:
  static constexpr std::size_t kLoudest = 64;
  static constexpr float kOutlierRatio = 2.0f;  // 6 dB above the 64th loudest sample

  void Take(float magnitude) {
    if (magnitude > peak_) peak_ = magnitude;
    // A heap with the quietest of the loudest samples on top.
    if (held_ < kLoudest) {
      loudest_[held_++] = magnitude;
      std::push_heap(loudest_.begin(), loudest_.begin() + static_cast<std::ptrdiff_t>(held_),
                     std::greater<>());
    } else if (magnitude > loudest_[0]) {
      std::pop_heap(loudest_.begin(), loudest_.end(), std::greater<>());
      loudest_.back() = magnitude;
      std::push_heap(loudest_.begin(), loudest_.end(), std::greater<>());
    }
  }
  float Peak() const { return peak_; }
  float Level() const {
    if (held_ < kLoudest) return peak_;
    const float loud = loudest_[0];
    return peak_ > loud * kOutlierRatio ? loud : peak_;
  }

 private:
  std::array<float, kLoudest> loudest_{};
  std::size_t held_ = 0;
  float peak_ = 0.0f;
};

}  // namespace

AudioSampleSound::AudioSampleSound() = default;

AudioSampleSound::~AudioSampleSound() {
  file_.Close();
}

const char* AudioSampleSound::AlreadyOpenMessage() const {
  return kAlreadyOpen;
}

void AudioSampleSound::OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) {
  CheckNotOpen();
  AttachStream(std::move(stream));
  file_.Open(*stream_, name);
  SetSamplingRate(file_.SamplesPerSecond());
  SetNumberOfSamples(file_.Frames());
  bitsPerSample_ = 8;
  channels_ = 1;
  pick_ = PickChannel(file_, choice_);

  // The level of the channel read sets the scale of the 8-bit samples; samples above it are
  // held at the largest 8-bit sample.
  ScaleLevel level;
  file_.Rewind();
  while (const std::size_t frames = file_.ReadMono(pick_.channel, mono_.data())) {
    for (std::size_t i = 0; i < frames; ++i) level.Take(std::abs(mono_[i]));
    Interruption_ns::CheckForInterruption();
  }
  peak_ = level.Peak();
  gain_ = kEightBitFullScale / std::max(level.Level(), kQuietestScaledPeak);
  Rewind();
}

void AudioSampleSound::RemoveDCOffset() {
  removeDCOffset_ = true;
  Restart();
  GoToDataStart();
}

bool AudioSampleSound::NextScaled(std::int8_t& sample) {
  if (next_ == filled_) {
    next_ = 0;
    filled_ = file_.ReadMono(pick_.channel, mono_.data());
    if (filled_ == 0) return false;
  }
  const float scaled = std::nearbyint(mono_[next_++] * gain_);
  sample = static_cast<std::int8_t>(std::clamp(scaled, -128.0f, 127.0f));
  return true;
}

bool AudioSampleSound::Produce(std::int8_t& sample) {
  if (!removeDCOffset_) return NextScaled(sample);
  // Keep the window filled up to 75 samples after the one delivered.
  const std::uint64_t wanted = produced_ + kCentre + 1;
  std::int8_t taken = 0;
  while (scaledTaken_ < wanted && NextScaled(taken)) {
    window_[scaledTaken_ % kWindowSamples] = taken;
    ++scaledTaken_;
  }
  if (produced_ >= scaledTaken_) return false;
  // The weighted mean of the samples around this one; at the ends of the recording only the
  // weights that fall on samples count, so the sample stays under the peak weight.
  const std::uint64_t first = produced_ >= kCentre ? produced_ - kCentre : 0;
  const std::uint64_t last = std::min(produced_ + kCentre, scaledTaken_ - 1);
  long total = 0;
  long divisor = 0;
  for (std::uint64_t at = first; at <= last; ++at) {
    const int weight = kWeights[static_cast<std::size_t>(at + kCentre - produced_)];
    total += weight * window_[at % kWindowSamples];
    divisor += weight;
  }
  const auto offset =
      static_cast<int>(static_cast<double>(total) / static_cast<double>(divisor) + 0.5);
  sample = static_cast<std::int8_t>(
      static_cast<std::uint8_t>(window_[produced_ % kWindowSamples] - offset));
  ++produced_;
  return true;
}

std::pair<std::int8_t, bool> AudioSampleSound::ReadSample() {
  if (peeked_) {
    peeked_ = false;
    if (peekedEnd_) {
      SetEndOfInput();
      return {0, true};
    }
    return {peekedSample_, false};
  }
  std::int8_t sample = 0;
  if (!Produce(sample)) {
    SetEndOfInput();
    return {0, true};
  }
  return {sample, false};
}

std::int8_t AudioSampleSound::PeekSample() {
  if (EndOfInput()) return 0;
  if (!peeked_) {
    peeked_ = true;
    peekedEnd_ = !Produce(peekedSample_);
  }
  if (peekedEnd_) {
    SetEndOfInput();
    return 0;
  }
  return peekedSample_;
}

std::uint64_t AudioSampleSound::SkipSamples(std::uint64_t count) {
  if (removeDCOffset_ || peeked_) return SamplesInputInterface::SkipSamples(count);
  // First what is left of the block read, then the file.
  const std::uint64_t inBlock = std::min<std::uint64_t>(count, filled_ - next_);
  next_ += static_cast<std::size_t>(inBlock);
  std::uint64_t skipped = inBlock;
  if (skipped < count) skipped += file_.SkipFrames(count - skipped);
  AdvanceSamplePosition(skipped);
  return skipped;
}

void AudioSampleSound::Rewind() {
  file_.Rewind();
  next_ = filled_ = 0;
  produced_ = 0;
  scaledTaken_ = 0;
  peeked_ = false;
  peekedEnd_ = false;
}

void AudioSampleSound::Restart() {
  SamplesEssentialsLayer::Restart();
}

void AudioSampleSound::GoToDataStart() {
  Rewind();
}

void AudioSampleSound::Reset() {
  SamplesInputInterface::Reset();
  pick_ = {};
  peak_ = 0.0f;
  gain_ = 1.0f;
}

void AudioSampleSound::Close() {
  file_.Close();
  SamplesInputInterface::Close();
}

InputFacts AudioSampleSound::Facts() const {
  InputFacts facts = FactsOf(file_, pick_, DurationSeconds());
  if (file_.Channels() > 0) facts.peakDbfs = Dbfs(peak_);
  return facts;
}

}  // namespace unspecified_ns
