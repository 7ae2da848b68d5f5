// The recovery reading of stretches of the input file: an audio file read as samples, or a CSW
// file whose pulses are rendered as samples. Recovery stage.
#include "engine/recovery/Recoveryreading.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <memory>
#include <string_view>
#include <utility>

#include "engine/common/Interruption.h"
#include "engine/input/Audiofile.h"
#include "engine/input/Cswfilehandler.h"
#include "engine/input/Cswlayout.h"

namespace Recovery_ns {

namespace {

// The sync byte is looked for from this far before the stretch, so that the carrier tone in
// front of it is read too (the deck's speed is measured on it).
constexpr double kLeadSeconds = 0.5;
// A block's bytes reach at most this far behind its sync byte: 300 bytes of 10 bits at the
// slowest deck that is still read.
constexpr double kBlockBits = 300.0 * 10.0 * 1.25;
// Long stretches are read in parts of this length, so that memory stays small.
constexpr double kWindowSeconds = 20.0;
// The level a pulse of a CSW file is rendered at: the decoder compares energies only.
constexpr float kPulseLevel = 0.5F;

/// The recording as consecutive samples, read forward only.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  virtual std::uint32_t Rate() const = 0;
  virtual std::uint64_t Frames() const = 0;
  /// Passes over up to count samples; returns how many there were.
  virtual std::uint64_t Skip(std::uint64_t count) = 0;
  /// Appends up to count samples; returns how many there were.
  virtual std::size_t Append(std::vector<float>& samples, std::size_t count) = 0;
};

/// An audio file (WAV in any form, FLAC, ...), one channel or the mix of all.
class AudioSource final : public SampleSource {
 public:
  AudioSource(std::istream& stream, const std::string& name, int channel) {
    file_.Open(stream, name);
    channel_ = channel < file_.Channels() ? channel : -1;
  }
  std::uint32_t Rate() const override { return file_.SamplesPerSecond(); }
  std::uint64_t Frames() const override { return file_.Frames(); }
  std::uint64_t Skip(std::uint64_t count) override {
    const std::uint64_t held = std::min<std::uint64_t>(count, held_.size() - used_);
    used_ += static_cast<std::size_t>(held);
    return held + file_.SkipFrames(count - held);
  }
  std::size_t Append(std::vector<float>& samples, std::size_t count) override {
    std::size_t appended = 0;
    while (appended < count) {
      if (used_ == held_.size()) {
        Interruption_ns::CheckForInterruption();
        held_.resize(Input_ns::AudioFile::kBlockFrames);
        held_.resize(file_.ReadMono(channel_, held_.data()));
        used_ = 0;
        if (held_.empty()) break;
      }
      const std::size_t taken = std::min(count - appended, held_.size() - used_);
      samples.insert(samples.end(), held_.begin() + static_cast<std::ptrdiff_t>(used_),
                     held_.begin() + static_cast<std::ptrdiff_t>(used_ + taken));
      used_ += taken;
      appended += taken;
    }
    return appended;
  }

 private:
  Input_ns::AudioFile file_;
  int channel_ = 0;
  std::vector<float> held_;
  std::size_t used_ = 0;
};

/// A CSW file: its pulses rendered as the square wave they describe, one level per pulse, at
/// the file's own rate, so that positions are the pulse reader's sample positions. A tool that
/// cuts a worn recording at its zero crossings keeps the sign of the signal and hiss in every
/// cycle; a square wave of that sign still carries the tones' energies, which is all the
/// decoder compares.
class PulseSource final : public SampleSource {
 public:
  PulseSource(std::unique_ptr<std::istream> stream, const std::string& name) {
    csw_.OpenStream(std::move(stream), name);
    level_ =
        csw_.Level() == Input_ns::PulsesInputLayer::InitialLevel::High ? kPulseLevel : -kPulseLevel;
  }
  std::uint32_t Rate() const override { return csw_.SamplingRate(); }
  std::uint64_t Frames() const override { return csw_.NumberOfSamples(); }
  std::uint64_t Skip(std::uint64_t count) override {
    std::uint64_t skipped = 0;
    while (skipped < count && Refill()) {
      const std::uint64_t taken = std::min<std::uint64_t>(count - skipped, left_);
      left_ -= taken;
      skipped += taken;
    }
    return skipped;
  }
  std::size_t Append(std::vector<float>& samples, std::size_t count) override {
    std::size_t appended = 0;
    while (appended < count && Refill()) {
      const std::size_t taken =
          static_cast<std::size_t>(std::min<std::uint64_t>(count - appended, left_));
      samples.insert(samples.end(), taken, level_);
      left_ -= taken;
      appended += taken;
    }
    return appended;
  }

 private:
  /// Whether samples of a pulse are left, reading the next pulse where the last is done.
  bool Refill() {
    if (left_ > 0) return true;
    if (started_) level_ = -level_;
    Interruption_ns::CheckForInterruption();
    left_ = Input_ns::ReadCheckedPulse(csw_);
    started_ = true;
    return left_ > 0;
  }

  Input_ns::CSWSound csw_;
  float level_ = -kPulseLevel;
  std::uint64_t left_ = 0;
  bool started_ = false;
};

bool IsCSWFile(std::istream& stream) {
  namespace layout = Input_ns::Csw;
  char signature[layout::kSignatureBytes + 1] = {};
  stream.read(signature, sizeof(signature));
  const bool csw =
      stream.gcount() == static_cast<std::streamsize>(sizeof(signature)) &&
      std::string_view(signature, layout::kSignatureBytes) ==
          std::string_view(layout::kSignature, layout::kSignatureBytes) &&
      static_cast<std::uint8_t>(signature[layout::kSignatureBytes]) == layout::kSignatureEnd;
  stream.clear();
  stream.seekg(0);
  return csw;
}

std::unique_ptr<SampleSource> OpenSource(const std::string& fileName, int channel,
                                         std::ifstream& stream) {
  try {
    if (IsCSWFile(stream)) {
      return std::make_unique<PulseSource>(
          std::make_unique<std::ifstream>(fileName, std::ios::binary), fileName);
    }
    return std::make_unique<AudioSource>(stream, fileName, channel);
  } catch (const std::exception&) {
    return nullptr;  // a build without audio files, or a file it does not read
  }
}

class RecoveryReadingImplementation final : public RecoveryReading {
 public:
  void Use(const std::string& fileName, const std::string& channel) override {
    fileName_ = fileName;
    channel_ = ChannelIndex(channel);
  }
  bool Available() const override { return !fileName_.empty(); }
  void SetOptionsFixReading(bool fixed) override { optionsFixReading_ = fixed; }
  bool OptionsFixReading() const override { return optionsFixReading_; }
  std::vector<RecoveredBlock> Read(std::uint64_t from, std::uint64_t to, int baudRate) override;

 private:
  std::string fileName_;
  int channel_ = 0;
  bool optionsFixReading_ = false;
};

std::vector<RecoveredBlock> RecoveryReadingImplementation::Read(std::uint64_t from,
                                                                std::uint64_t to, int baudRate) {
  std::vector<RecoveredBlock> good;
  if (!Available() || to <= from || baudRate <= 0) return good;
  std::ifstream stream(fileName_, std::ios::binary);
  if (!stream) return good;
  const std::unique_ptr<SampleSource> source = OpenSource(fileName_, channel_, stream);
  if (source == nullptr) return good;
  const std::uint32_t rate = source->Rate();
  const auto lead = static_cast<std::uint64_t>(kLeadSeconds * rate);
  const auto blockSpan = static_cast<std::uint64_t>(kBlockBits * rate / baudRate);
  const auto window = static_cast<std::uint64_t>(kWindowSeconds * rate);
  const std::uint64_t first = from > lead ? from - lead : 0;
  const std::uint64_t end = std::min<std::uint64_t>(source->Frames(), to + blockSpan);
  std::vector<float> samples;
  std::vector<float> next;
  std::uint64_t heldFrom = 0;  // where samples[0] lies on the recording
  std::uint64_t position = 0;  // where the source stands
  // Long stretches go in windows that overlap by a block, each window keeping the blocks
  // whose sync byte lies in its own part. The source is read forward once: the overlap of a
  // window with the one before is taken from the samples held.
  for (std::uint64_t part = first; part < std::min(end, to); part += window) {
    const std::uint64_t readFrom = part > lead ? part - lead : 0;
    const std::uint64_t readTo = std::min(end, part + window + blockSpan);
    if (readTo <= readFrom) break;
    next.clear();
    if (readFrom >= heldFrom && readFrom < position) {
      next.assign(samples.begin() + static_cast<std::ptrdiff_t>(readFrom - heldFrom),
                  samples.end());
    } else if (readFrom > position) {
      position += source->Skip(readFrom - position);
      if (position != readFrom) break;
    }
    const std::uint64_t missing = readTo - (readFrom + next.size());
    position += source->Append(next, static_cast<std::size_t>(missing));
    std::swap(samples, next);
    heldFrom = readFrom;
    RecoveryDecoder decoder(rate, baudRate);
    for (RecoveredBlock& found : decoder.Decode(samples, readFrom)) {
      const bool ownPart = found.startSample >= part && found.startSample < part + window;
      if (found.good && ownPart && found.startSample + lead / 2 >= from && found.startSample < to) {
        good.push_back(std::move(found));
      }
    }
    if (samples.size() < readTo - readFrom) break;  // the recording ended early
  }
  return good;
}

}  // namespace

int ChannelIndex(const std::string& channel) {
  if (channel == "mix") return -1;
  if (channel == "right") return 1;
  constexpr std::string_view kNumbered = "channel ";
  if (channel.starts_with(kNumbered)) {
    try {
      return std::max(0, std::stoi(channel.substr(kNumbered.size())) - 1);
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;  // "mono", "left"
}

RecoveryReading* gRecoveryReading = nullptr;
std::unique_ptr<RecoveryReading> CreateRecoveryReading() {
  return std::make_unique<RecoveryReadingImplementation>();
}

}  // namespace Recovery_ns
