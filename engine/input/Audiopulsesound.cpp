// The standard edition's audio file: the channel picked, then its samples a block at a time
// through the pulse cutter. Input stage.
#include "engine/input/Audiopulsesound.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/common/Interruption.h"

namespace Input_ns {

AudioPulseSound::AudioPulseSound() = default;

AudioPulseSound::~AudioPulseSound() {
  file_.Close();
}

const char* AudioPulseSound::AlreadyOpenMessage() const {
  return kAudioFileAlreadyOpen;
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
  InputFacts facts = AudioFileFacts(file_, pick_, DurationSeconds());
  if (peakComplete_) facts.peakDbfs = PeakDbfs(peak_);
  return facts;
}

}  // namespace Input_ns
