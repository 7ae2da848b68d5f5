// Picking the channel of an audio file that carries the tape: each channel's first minute
// through a pulse cutter of its own, scored by its pulses of tape length. Input stage.
#include "engine/input/Channelchoice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/common/Interruption.h"
#include "engine/input/Pulsecutter.h"

namespace Input_ns {

namespace {

// A channel that scores fewer pulses of tape length than this in its first minute carries no
// tape signal; a second channel carries one too when it scores at least this part of the best
// channel's score.
constexpr std::int64_t kMinTapePulses = 50;
constexpr std::int64_t kCarryingShareDivisor = 4;
// A half wave of tape length: within a quarter of a 2400 Hz or 1200 Hz half wave.
constexpr double kShortHalfHz = 4800.0;
constexpr double kLongHalfHz = 2400.0;
constexpr double kHalfWaveTolerance = 0.25;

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

}  // namespace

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

InputFacts AudioFileFacts(const AudioFile& file, const ChannelPick& pick, double lengthSeconds) {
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

double PeakDbfs(float peak) {
  return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak))
                     : -std::numeric_limits<double>::infinity();
}

}  // namespace Input_ns
