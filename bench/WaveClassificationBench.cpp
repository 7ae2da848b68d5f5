// Speed of the wave identification: a 30-minute tape at 44100 samples per second, held as a
// Z-RLE CSW file in memory, is read through the engine's own input source, waves buffer and
// wave fetching, and every wave is classified, first by a plain walk over the buffer and then
// by the mean-rate measurement that a run of the standard edition makes before decoding.
// Reported: tape pulses per second and seconds of tape handled per second.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/input/Cswfilehandler.h"
#include "engine/sequences/Wavesequenceprocessing.h"
#include "engine/startup/Engine.h"
#include "engine/waves/Baudrateandphasechanges.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"
#include "platform/Platform.h"

namespace {

using WavesInput_ns::PulseType;

constexpr std::uint32_t kRateHz = 44100;
constexpr double kTapeSeconds = 30 * 60;

// The pulses of a tape: per block a carrier tone of 2400 Hz, 256 bytes at 1200 baud (start
// bit, eight data bits, stop bit; a 0 bit one 1200 Hz cycle, a 1 bit two 2400 Hz cycles), a
// short carrier tone and a gap. The speed differs from block to block by up to 3 %, and each
// pulse boundary is rounded from the running time so that the lengths dither by a sample.
std::vector<std::uint32_t> TapePulses() {
  std::mt19937 random(1200);
  std::vector<std::uint32_t> pulses;
  double timeSamples = 0.0;
  double speed = 1.0;
  const auto half = [&](double frequencyHz) {
    const double end = timeSamples + kRateHz / (2.0 * frequencyHz * speed);
    pulses.push_back(static_cast<std::uint32_t>(std::llround(end) - std::llround(timeSamples)));
    timeSamples = end;
  };
  const auto cycles = [&](double frequencyHz, int count) {
    for (int i = 0; i < 2 * count; ++i) half(frequencyHz);
  };
  while (timeSamples < kTapeSeconds * kRateHz) {
    speed = std::uniform_real_distribution<double>(0.97, 1.03)(random);
    cycles(2400, 5000);
    for (int byte = 0; byte < 256; ++byte) {
      const unsigned value = random() & 0xFF;
      cycles(1200, 1);
      for (int bit = 0; bit < 8; ++bit) {
        if ((value >> bit) & 1u) {
          cycles(2400, 2);
        } else {
          cycles(1200, 1);
        }
      }
      cycles(2400, 2);
    }
    cycles(2400, 1200);
    // Silence, as two pulses so that the waves after it pair up as before.
    const double gapSamples = std::uniform_real_distribution<double>(0.2, 1.5)(random) * kRateHz;
    pulses.push_back(static_cast<std::uint32_t>(gapSamples / 2));
    pulses.push_back(static_cast<std::uint32_t>(gapSamples / 2));
    timeSamples += gapSamples;
  }
  return pulses;
}

void PutUInt32(std::string& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

// CSW version 2, Z-RLE, initial level high, no header extension.
std::string ZrleCswFile(const std::vector<std::uint32_t>& pulses) {
  std::string rle;
  for (const std::uint32_t pulse : pulses) {
    if (pulse <= 255) {
      rle += static_cast<char>(pulse);
    } else {
      rle += '\0';
      PutUInt32(rle, pulse);
    }
  }
  uLongf deflatedSize = compressBound(static_cast<uLong>(rle.size()));
  std::string deflated(deflatedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(deflated.data()), &deflatedSize,
            reinterpret_cast<const Bytef*>(rle.data()), static_cast<uLong>(rle.size()),
            Z_DEFAULT_COMPRESSION);
  deflated.resize(deflatedSize);

  std::string file = std::string("Compressed Square Wave\x1A", 23) + '\x02' + '\0';
  PutUInt32(file, kRateHz);
  PutUInt32(file, static_cast<std::uint32_t>(pulses.size()));
  file += '\x02';  // Z-RLE
  file += '\x01';  // initial level high
  file += '\0';    // no header extension
  std::string application = "wave bench";
  application.resize(16, '\0');
  return file + application + deflated;
}

const std::string& TapeFile() {
  static const std::string file = ZrleCswFile(TapePulses());
  return file;
}

/// Takes the type each classification stores, so that nothing else of the decoder runs.
class TypeCounter final : public WaveSequenceProcessing_ns::WaveSequences {
 public:
  void SetType(PulseType type) override {
    type_ = type;
    ++counts_[type];
  }
  PulseType Type() const override { return type_; }
  void SkipGap(bool) override {}
  void HandleOddHalves() override {}
  std::uint64_t Count(PulseType type) const { return counts_[type]; }

 private:
  PulseType type_{};
  std::uint64_t counts_[4]{};
};

/// A standard-edition engine with the tape open as its CSW input.
class BenchEngine {
 public:
  BenchEngine() {
    setup_.consoleOut = &console_;
    setup_.consoleError = &console_;
    setup_.platform = &Platform_ns::SystemServices();
    engine_ = std::make_unique<StartUpAndShutDown_ns::Engine>(setup_);
    savedSequences_ = WaveSequenceProcessing_ns::gWaveSequences;
    WaveSequenceProcessing_ns::gWaveSequences = &counter_;
    WavesInput_ns::gInputSource->Pulses().OpenStream(
        std::make_unique<std::istringstream>(TapeFile()), "bench.csw");
    WavesInput_ns::gWaveMean->SetNominal();
  }
  ~BenchEngine() { WaveSequenceProcessing_ns::gWaveSequences = savedSequences_; }

  void Rewind() {
    Input_ns::SoundInterface& layer = WavesInput_ns::gInputSource->Sound();
    layer.Restart();
    layer.GoToDataStart();
  }
  const TypeCounter& Counter() const { return counter_; }

 private:
  std::ostringstream console_;
  StartUpAndShutDown_ns::EngineSetup setup_;
  std::unique_ptr<StartUpAndShutDown_ns::Engine> engine_;
  TypeCounter counter_;
  WaveSequenceProcessing_ns::WaveSequences* savedSequences_ = nullptr;
};

void ReportRates(benchmark::State& state, const BenchEngine& engine) {
  const Input_ns::PulsesInputInterface& csw = WavesInput_ns::gInputSource->Pulses();
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["pulses_per_second"] = benchmark::Counter(
      iterations * static_cast<double>(csw.NumberOfPulses()), benchmark::Counter::kIsRate);
  state.counters["tape_seconds_per_second"] =
      benchmark::Counter(iterations * static_cast<double>(csw.NumberOfSamples()) / kRateHz,
                         benchmark::Counter::kIsRate);
  state.counters["tape_pulses"] = csw.NumberOfPulses();
  const TypeCounter& counter = engine.Counter();
  const double waves =
      static_cast<double>(counter.Count(PulseType::Short) + counter.Count(PulseType::Long) +
                          counter.Count(PulseType::Unrecognised));
  state.counters["unrecognised_share"] =
      waves == 0 ? 0.0 : static_cast<double>(counter.Count(PulseType::Unrecognised)) / waves;
}

// Fills the waves buffer and classifies its front wave until the tape is used up.
void ClassifyEveryWave(benchmark::State& state) {
  BenchEngine engine;
  WavesInput_ns::WavesBuffer& buffer = *WavesInput_ns::gWavesBuffer;
  for (auto _ : state) {
    engine.Rewind();
    buffer.Fill();
    while (!buffer.Empty()) {
      WavesInput_ns::gWaveIdentifying->Identify();
      buffer.Advance();
    }
  }
  ReportRates(state, engine);
}

// The mean-rate measurement: the same walk, adding up the runs, then the rewind.
void MeasureMeanRate(benchmark::State& state) {
  BenchEngine engine;
  for (auto _ : state) {
    WavesInput_ns::gWavesBuffer->Fill();
    WavesInput_ns::gBaudRateChanges->MeasureMeanRate();
  }
  ReportRates(state, engine);
}

BENCHMARK(ClassifyEveryWave)->Unit(benchmark::kMillisecond);
BENCHMARK(MeasureMeanRate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
