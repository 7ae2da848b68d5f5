// Reading speed of the CSW reader: a 30-minute tape at 44100 samples per second, built in
// memory, is opened (the open-time scan reads every pulse once) and then read to its end, as a
// run of the converter does. Reported: tape pulses per second (each pulse is read twice) and
// how many seconds of tape are handled per second.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/input/Cswfilehandler.h"

namespace {

using Input_ns::CSWSound;
using Input_ns::ReadCheckedPulse;

constexpr std::uint32_t kSamplingRateHz = 44100;
constexpr double kTapeSeconds = 30 * 60;
constexpr double kCarrierHz = 2400;
constexpr double kLowToneHz = 1200;

// Pulses of a tape recording: carrier tones, bytes at 1200 baud (a 0 bit is one 1200 Hz wave,
// a 1 bit two 2400 Hz waves, each byte framed by a start and a stop bit) and gaps, with a tape
// speed that drifts from block to block and a sample of jitter now and then.
class TapeSynthesiser {
 public:
  std::vector<std::uint32_t> Build() {
    const double totalSamples = kTapeSeconds * kSamplingRateHz;
    while (positionSamples_ < totalSamples) {
      speed_ = 1.0 + std::uniform_real_distribution<double>(-0.03, 0.03)(random_);
      Tone(kCarrierHz, 4.0);
      for (int byte = 0; byte < 256; ++byte) {
        Byte(static_cast<std::uint8_t>(random_()));
      }
      Tone(kCarrierHz, 0.5);
      Gap(std::uniform_real_distribution<double>(0.2, 1.5)(random_));
    }
    return std::move(pulses_);
  }

 private:
  void Half(double frequencyHz) {
    const double halfSamples = kSamplingRateHz / (2.0 * frequencyHz * speed_);
    const double end = positionSamples_ + halfSamples;
    auto lengthSamples =
        static_cast<std::int64_t>(std::llround(end) - std::llround(positionSamples_));
    if (random_() % 16 == 0) {
      lengthSamples += random_() % 2 == 0 ? 1 : -1;
    }
    pulses_.push_back(static_cast<std::uint32_t>(lengthSamples < 1 ? 1 : lengthSamples));
    positionSamples_ = end;
  }
  void Wave(double frequencyHz) {
    Half(frequencyHz);
    Half(frequencyHz);
  }
  void Tone(double frequencyHz, double seconds) {
    const auto waves = static_cast<int>(seconds * frequencyHz);
    for (int i = 0; i < waves; ++i) {
      Wave(frequencyHz);
    }
  }
  void Bit(bool one) {
    if (one) {
      Wave(kCarrierHz);
      Wave(kCarrierHz);
    } else {
      Wave(kLowToneHz);
    }
  }
  void Byte(std::uint8_t value) {
    Bit(false);
    for (int bit = 0; bit < 8; ++bit) {
      Bit(((value >> bit) & 1) != 0);
    }
    Bit(true);
  }
  void Gap(double seconds) {
    const double lengthSamples = seconds * kSamplingRateHz;
    pulses_.push_back(static_cast<std::uint32_t>(lengthSamples));
    positionSamples_ += lengthSamples;
  }

  std::mt19937 random_{20240};
  double speed_ = 1.0;
  double positionSamples_ = 0;
  std::vector<std::uint32_t> pulses_;
};

void AppendUInt32(std::string& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    bytes += static_cast<char>((value >> shift) & 0xFF);
  }
}

std::string CswFile(const std::vector<std::uint32_t>& pulses, std::uint8_t compressionType) {
  std::string bytes = "Compressed Square Wave\x1A\x02";
  bytes += '\0';  // minor version
  AppendUInt32(bytes, kSamplingRateHz);
  AppendUInt32(bytes, static_cast<std::uint32_t>(pulses.size()));
  bytes += static_cast<char>(compressionType);
  bytes += '\0';  // flags: starts low, no text record
  bytes += '\0';  // no header extension
  std::string application = "csw_read_bench";
  application.resize(16, '\0');
  bytes += application;

  std::string data;
  data.reserve(pulses.size() + pulses.size() / 8);
  for (const std::uint32_t pulse : pulses) {
    if (pulse <= 255) {
      data += static_cast<char>(pulse);
    } else {
      data += '\0';
      AppendUInt32(data, pulse);
    }
  }
  if (compressionType == CSWSound::kCompressionZRLE) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string deflated(size, '\0');
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
              Z_DEFAULT_COMPRESSION);
    deflated.resize(size);
    data = std::move(deflated);
  }
  return bytes + data;
}

const std::vector<std::uint32_t>& TapePulses() {
  static const std::vector<std::uint32_t> pulses = TapeSynthesiser().Build();
  return pulses;
}

const std::string& TapeFile(std::uint8_t compressionType) {
  static const std::string zrle = CswFile(TapePulses(), CSWSound::kCompressionZRLE);
  static const std::string rle = CswFile(TapePulses(), CSWSound::kCompressionRLE);
  return compressionType == CSWSound::kCompressionZRLE ? zrle : rle;
}

// What is done with each pulse after it is read. Here only a checksum that the compiler cannot
// drop. Hook for the wave identification: a sink that pairs the pulses into waves and
// classifies them goes beside this one, with its own wrapper and BENCHMARK_CAPTURE below.
struct ChecksumSink {
  void Take(std::uint32_t pulseSamples) { sum += pulseSamples; }
  std::uint64_t sum = 0;
};

template <class Sink>
void OpenAndReadAll(benchmark::State& state, std::uint8_t compressionType) {
  const std::string& file = TapeFile(compressionType);
  std::uint32_t tapePulses = 0;
  std::uint32_t tapeSamples = 0;
  for (auto _ : state) {
    CSWSound sound;
    sound.OpenStream(std::make_unique<std::istringstream>(file), "bench.csw");
    Sink sink;
    while (const std::uint32_t pulse = ReadCheckedPulse(sound)) {
      sink.Take(pulse);
    }
    benchmark::DoNotOptimize(sink);
    tapePulses = sound.PulsesRead();
    tapeSamples = sound.NumberOfSamples();
  }
  if (tapePulses != TapePulses().size()) {
    state.SkipWithError("the pulses read differ from the pulses written");
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["pulses_per_second"] =
      benchmark::Counter(iterations * tapePulses, benchmark::Counter::kIsRate);
  state.counters["tape_seconds_per_second"] =
      benchmark::Counter(iterations * tapeSamples / kSamplingRateHz, benchmark::Counter::kIsRate);
  state.counters["tape_pulses"] = tapePulses;
  state.counters["file_bytes"] = static_cast<double>(file.size());
}

void OpenAndRead(benchmark::State& state, std::uint8_t compressionType) {
  OpenAndReadAll<ChecksumSink>(state, compressionType);
}

BENCHMARK_CAPTURE(OpenAndRead, ZRLE, CSWSound::kCompressionZRLE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenAndRead, RLE, CSWSound::kCompressionRLE)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
