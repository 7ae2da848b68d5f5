// The capture path of a recording from the sound card, apart from the device and the decoder:
// every buffer is measured for the meter and written to the kept FLAC file. One iteration is one
// second of audio, so the time per iteration is the share of one core that recording takes (it
// keeps up while that stays well below a second). The meter's own cost shows beside it: none
// when standard output is no terminal, one line per buffer when it is.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/input/Sounddevicerecording.h"

namespace {

constexpr std::size_t kBufferFrames = 16384;

/// One second of a tape signal: a 1200 Hz and 2400 Hz tone in turn at -6 dBFS with a little
/// hiss, interleaved over the channels.
std::vector<std::int16_t> OneSecond(std::uint32_t rate, unsigned channels) {
  std::vector<std::int16_t> samples(std::size_t{rate} * channels);
  std::uint32_t noise = 1;
  for (std::size_t frame = 0; frame < rate; ++frame) {
    const double hertz = (frame / (rate / 8)) % 2 == 0 ? 1200.0 : 2400.0;
    noise = noise * 1103515245u + 12345u;
    const double hiss = static_cast<double>(static_cast<int>(noise >> 16) % 200 - 100);
    const double value = 16384.0 * std::sin(2.0 * std::numbers::pi * hertz * frame / rate) + hiss;
    for (unsigned channel = 0; channel < channels; ++channel) {
      samples[frame * channels + channel] = static_cast<std::int16_t>(value);
    }
  }
  return samples;
}

class NullBuffer final : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

enum class Meter { kNone, kOnTerminal };

void Record(benchmark::State& state, bool keep, Meter meter) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const auto channels = static_cast<unsigned>(state.range(1));
  const std::vector<std::int16_t> second = OneSecond(rate, channels);
  const std::filesystem::path kept =
      std::filesystem::temp_directory_path() / "kasprel-capture-bench.flac";
  NullBuffer nowhere;
  std::ostream terminal(&nowhere);
  Input_ns::RecordingTap tap;
  Input_ns::RecordingTap::Settings settings;
  if (keep) settings.keptName = kept.string();
  if (meter == Meter::kOnTerminal) settings.meter = &terminal;
  settings.blocksFound = [] { return std::size_t{3}; };
  tap.Configure(std::move(settings));
  tap.Begin(rate, channels);
  const std::size_t bufferSamples = kBufferFrames * channels;
  for (auto _ : state) {
    for (std::size_t at = 0; at < second.size(); at += bufferSamples) {
      const std::size_t count = std::min(bufferSamples, second.size() - at);
      tap.Take(std::span(second.data() + at, count));
    }
  }
  tap.End();
  std::filesystem::remove(kept);
  state.counters["audio_seconds_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CapturePathKeptAndMeasured(benchmark::State& state) {
  Record(state, true, Meter::kNone);
}
void BM_LevelWithoutTerminal(benchmark::State& state) {
  Record(state, false, Meter::kNone);
}
void BM_LevelWithMeterOnTerminal(benchmark::State& state) {
  Record(state, false, Meter::kOnTerminal);
}

BENCHMARK(BM_CapturePathKeptAndMeasured)
    ->Args({96000, 2})
    ->Args({44100, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelWithoutTerminal)->Args({96000, 2})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelWithMeterOnTerminal)->Args({96000, 2})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
