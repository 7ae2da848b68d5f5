// The recovery decoder's speed: a minute of worn recording (hiss 4 dB below the signal, hum,
// dropouts, wow) read from end to end, as the recovery reading reads a stretch. The counter
// "realtime" is how many seconds of recording one second of decoding reads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "engine/recovery/Recoverydecoder.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"

namespace {

constexpr std::uint32_t kRate = 44100;

// Both variants share the 1.01 speed error; the clean one has no wow and returns before the
// dropouts, hum and hiss are applied.
std::vector<float> WornMinute(bool worn) {
  TestSupport::TapeWriter writer(1200);
  writer.Gap(0.5);
  TestSupport::BbcFileOptions file;
  file.name = "BENCH";
  file.data.resize(5500);
  for (std::size_t i = 0; i < file.data.size(); ++i) {
    // The cast keeps the low eight bits: byte 9 is 264, stored as 8. As 29 is odd, 256 successive
    // bytes hold every value once.
    file.data[i] = static_cast<std::uint8_t>(i * 29 + 3);
  }
  TestSupport::WriteBbcFile(writer, file);
  TestSupport::Realism realism;
  realism.speed = 1.01;
  realism.wowDepth = worn ? 0.005 : 0.0;
  const std::vector<std::int8_t> rendered =
      TestSupport::RenderSamples(writer.Halves(), kRate, realism);
  std::vector<float> samples(rendered.begin(), rendered.end());
  if (!worn) return samples;
  // The fixed seed gives every run the same hiss, so timings stay comparable.
  std::mt19937 random(3);
  // The deviation is 90 * 0.707 = 63.6, divided by 1.58 (4 dB as an amplitude ratio), about 40.3.
  std::normal_distribution<float> noise(0.0F, 90.0F * 0.707F / 1.58F);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const double t = static_cast<double>(n) / kRate;
    // Every 132300 samples (3 s) the first 882 (20 ms) drop to an eighth; hum and hiss, added
    // afterwards, keep their full strength there.
    if (n % (3 * kRate) < kRate / 50) samples[n] *= 0.125F;
    samples[n] +=
        static_cast<float>(60.0 * std::sin(2.0 * std::numbers::pi * 50.0 * t)) + noise(random);
  }
  return samples;
}

void Decode(benchmark::State& state, bool worn) {
  // Rendered before the loop, so that only decoding is timed.
  const std::vector<float> samples = WornMinute(worn);
  std::size_t blocks = 0;
  for (auto _ : state) {
    // A fresh decoder each time, so no iteration starts from the state of the last.
    Recovery_ns::RecoveryDecoder decoder(kRate, 1200);
    blocks = decoder.Decode(samples, 0).size();
    benchmark::DoNotOptimize(blocks);
  }
  const double seconds = static_cast<double>(samples.size()) / kRate;
  // The library multiplies by the iterations and divides by the elapsed time: 60 s decoded in 0.5
  // s shows as 120.
  state.counters["realtime"] =
      benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["blocks"] = static_cast<double>(blocks);
}

void BM_RecoveryDecodeClean(benchmark::State& state) {
  Decode(state, false);
}
void BM_RecoveryDecodeWorn(benchmark::State& state) {
  Decode(state, true);
}

BENCHMARK(BM_RecoveryDecodeClean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoveryDecodeWorn)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
