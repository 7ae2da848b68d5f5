// The Pellino edition's audio file: the channel picked, scaled to 8-bit samples, and where -d
// asks, the DC offset removed in memory. Input stage.
#include "engine/input/Audiosamplesound.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/common/Interruption.h"

namespace Input_ns {

namespace {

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

}  // namespace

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
  return kAudioFileAlreadyOpen;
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
  InputFacts facts = AudioFileFacts(file_, pick_, DurationSeconds());
  if (file_.Channels() > 0) facts.peakDbfs = PeakDbfs(peak_);
  return facts;
}

}  // namespace Input_ns
