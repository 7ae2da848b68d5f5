// The recovery reading of stretches of the input file. Recovery stage.
#include "engine/recovery/Recoveryreading.h"

#include <algorithm>
#include <exception>
#include <fstream>

#include "engine/common/Interruption.h"
#include "engine/input/Audiofile.h"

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

class RecoveryReadingImplementation final : public RecoveryReading {
 public:
  void Use(const std::string& fileName, const std::string& channel) override {
    fileName_ = fileName;
    channel_ = ChannelIndex(channel);
  }
  bool Available() const override { return !fileName_.empty(); }
  std::vector<RecoveredBlock> Read(std::uint64_t from, std::uint64_t to, int baudRate) override;

 private:
  std::string fileName_;
  int channel_ = 0;
};

std::vector<RecoveredBlock> RecoveryReadingImplementation::Read(std::uint64_t from,
                                                                std::uint64_t to, int baudRate) {
  std::vector<RecoveredBlock> good;
  if (!Available() || to <= from || baudRate <= 0) return good;
  std::ifstream stream(fileName_, std::ios::binary);
  if (!stream) return good;
  unspecified_ns::AudioFile file;
  try {
    file.Open(stream, fileName_);
  } catch (const std::exception&) {
    return good;  // a build without audio files, or a file it does not read
  }
  const std::uint32_t rate = file.SamplesPerSecond();
  const int channel = channel_ < file.Channels() ? channel_ : -1;
  const auto lead = static_cast<std::uint64_t>(kLeadSeconds * rate);
  const auto blockSpan = static_cast<std::uint64_t>(kBlockBits * rate / baudRate);
  const auto window = static_cast<std::uint64_t>(kWindowSeconds * rate);
  const std::uint64_t first = from > lead ? from - lead : 0;
  const std::uint64_t end = std::min<std::uint64_t>(file.Frames(), to + blockSpan);
  std::vector<float> samples;
  std::vector<float> block(unspecified_ns::AudioFile::kBlockFrames);
  // Long stretches go in windows that overlap by a block, each window keeping the blocks
  // whose sync byte lies in its own part.
  for (std::uint64_t part = first; part < std::min(end, to); part += window) {
    const std::uint64_t readFrom = part > lead ? part - lead : 0;
    const std::uint64_t readTo = std::min(end, part + window + blockSpan);
    file.Rewind();
    if (readTo <= readFrom || file.SkipFrames(readFrom) != readFrom) break;
    samples.clear();
    while (samples.size() < readTo - readFrom) {
      Interruption_ns::CheckForInterruption();
      const std::size_t frames = file.ReadMono(channel, block.data());
      if (frames == 0) break;
      const std::size_t wanted = std::min<std::size_t>(
          frames, static_cast<std::size_t>(readTo - readFrom) - samples.size());
      samples.insert(samples.end(), block.begin(),
                     block.begin() + static_cast<std::ptrdiff_t>(wanted));
    }
    RecoveryDecoder decoder(rate, baudRate);
    for (RecoveredBlock& found : decoder.Decode(samples, readFrom)) {
      const bool ownPart = found.startSample >= part && found.startSample < part + window;
      if (found.good && ownPart && found.startSample + lead / 2 >= from && found.startSample < to) {
        good.push_back(std::move(found));
      }
    }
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
