// Speed and memory of a whole conversion, as a user runs it: a 30-minute BBC Micro tape at
// 44100 samples per second, rendered once as a Z-RLE CSW file in a temporary folder, is converted
// by the real launcher (which loads its engine, reads the recording three times - the pulse count
// at opening, the mean-rate measurement and the decoding - and writes the UEF and the LOG) in a
// child process per iteration. Reported: wall seconds per 30 minutes of tape, how many times
// faster than real time that is, and the child's peak resident memory. The same tape inverted
// throughout (every level swapped, as some recording chains deliver it) makes the converter
// choose the phase itself, with its trial readings, before it decodes.
//
// The same tape also as audio files, as people record tapes today: a 16-bit stereo WAV at
// 44100 samples per second (the tape in the left channel as half-sine lobes at -6 dBFS, faint
// hiss in the right one) and a FLAC file of it; the standard edition cuts them into pulses,
// the Pellino edition reads them as 8-bit samples.
//
// A shelf of twenty such tapes (links to the one file) converted by one command, first one
// tape at a time (--jobs 1), then two at a time (--jobs 2): the wall time of each, their ratio,
// and the peak resident memory of the largest process of the batch (a job).
//
// Also a helper for profiling: "conversion_bench --write-tape=<file> [--minutes=<n>]" only writes
// the recording; "--kasprel-dir=<folder>" runs the launchers of another build (to compare).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifdef KASPREL_AUDIO_FILES
#include <sndfile.h>
#endif

#include "bench/LauncherBench.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRateHz = 44100;
constexpr double kThirtyMinutesSeconds = 30 * 60;
// A deck that runs 1.2 % fast, with 1 % timing jitter on every half wave.
constexpr double kTapeSpeed = 1.012;
constexpr double kTapeJitter = 0.01;
constexpr std::uint64_t kTapeSeed = 30;
constexpr double kLeadingSilenceSeconds = 0.5;
constexpr std::size_t kBlockBytes = 256;

// The tape and what it holds: the recording's length and the bytes of every block in order.
struct TapeFacts {
  double seconds = 0.0;
  std::vector<std::vector<std::uint8_t>> blocks;
};

// File contents of three kinds: BASIC-like text, a table of values and code-like noise.
std::vector<std::uint8_t> FileData(std::mt19937& random, std::size_t size, int kind) {
  static constexpr std::string_view kListing =
      "10 REM KASPREL BENCHMARK\r20 FOR I%=1 TO 100:PRINT I%:NEXT\r30 GOTO 20\r";
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    switch (kind) {
      case 0:
        bytes[i] = static_cast<std::uint8_t>(kListing[i % kListing.size()]);
        break;
      case 1:
        bytes[i] = static_cast<std::uint8_t>(i * 13);
        break;
      default:
        bytes[i] = static_cast<std::uint8_t>(random());
        break;
    }
  }
  return bytes;
}

#ifdef KASPREL_AUDIO_FILES
// The pulses as an audio file: each pulse a half-sine lobe, alternately high and low as the
// CSW file's levels, in the left channel; a little hiss in the right one. Written a block at a
// time.
void WriteAudio(const fs::path& path, const TestSupport::Pulses& pulses, int format) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(kRateHz);
  info.channels = 2;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("could not write " + path.string());
  constexpr double kAmplitude = 16384.0;  // -6 dBFS
  std::mt19937 random(static_cast<std::mt19937::result_type>(kTapeSeed));
  std::uniform_int_distribution<int> hiss(-40, 40);
  std::vector<short> frames;
  frames.reserve(1 << 17);
  // The first lobe on the side of the CSW file's first pulse, so both hold the same phase.
  double sign = pulses.initialHigh ? 1.0 : -1.0;
  for (const std::uint32_t length : pulses.lengths) {
    for (std::uint32_t i = 0; i < length; ++i) {
      const double phase = 3.141592653589793 * (i + 0.5) / length;
      frames.push_back(static_cast<short>(sign * kAmplitude * std::sin(phase)));
      frames.push_back(static_cast<short>(hiss(random)));
    }
    sign = -sign;
    if (frames.size() >= (1 << 17) - 2 * 4096) {
      sf_writef_short(file, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
      frames.clear();
    }
  }
  sf_writef_short(file, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
  if (sf_close(file) != 0) throw std::runtime_error("could not write " + path.string());
}
#endif

// Writes files of 4 to 40 blocks of 256 bytes (the last one shorter) with their usual leaders,
// inter-block carrier tones and gaps until the tape lasts the wanted time at its speed.
TapeFacts WriteTape(const fs::path& cswPath, double wantedSeconds) {
  std::mt19937 random(static_cast<std::mt19937::result_type>(kTapeSeed));
  TestSupport::TapeWriter tape;
  tape.Gap(kLeadingSilenceSeconds);
  TapeFacts facts;
  for (int file = 0; tape.DurationSeconds() / kTapeSpeed < wantedSeconds; ++file) {
    TestSupport::BbcFileOptions options;
    options.name = "FILE" + std::to_string(file);
    options.loadAddress = 0x1900 + 0x100 * static_cast<std::uint32_t>(file % 16);
    options.execAddress = 0x8023;
    const std::size_t blocks = 4 + random() % 37;
    const std::size_t size = blocks * kBlockBytes - random() % kBlockBytes;
    options.data = FileData(random, size, file % 3);
    options.gapAfterSeconds = 1.0 + static_cast<double>(random() % 200) / 100.0;
    for (auto& block : TestSupport::WriteBbcFile(tape, options)) {
      facts.blocks.push_back(std::move(block));
    }
  }

  TestSupport::Realism realism;
  realism.speed = kTapeSpeed;
  realism.jitter = kTapeJitter;
  realism.seed = kTapeSeed;
  const TestSupport::Pulses pulses = TestSupport::RenderPulses(tape.Halves(), kRateHz, realism);
  std::uint64_t samples = 0;
  for (const std::uint32_t pulse : pulses.lengths) samples += pulse;
  facts.seconds = static_cast<double>(samples) / kRateHz;
  TestSupport::WriteFileBytes(cswPath,
                              TestSupport::CswBytes(pulses, TestSupport::CswCompression::ZRle));
#ifdef KASPREL_AUDIO_FILES
  WriteAudio(fs::path(cswPath).replace_extension(".wav"), pulses, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  WriteAudio(fs::path(cswPath).replace_extension(".flac"), pulses,
             SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
#endif
  // Inverted: the same pulses starting at the other level.
  TestSupport::Pulses inverted = pulses;
  inverted.initialHigh = !pulses.initialHigh;
  fs::path invertedPath = cswPath;
  invertedPath.replace_filename(cswPath.stem().string() + "_inverted" +
                                cswPath.extension().string());
  TestSupport::WriteFileBytes(invertedPath,
                              TestSupport::CswBytes(inverted, TestSupport::CswCompression::ZRle));
  return facts;
}

// The expected blocks travel from the writing process as length-prefixed records after the
// tape's length in seconds.
void WriteFacts(const fs::path& path, const TapeFacts& facts) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&facts.seconds), sizeof facts.seconds);
  for (const auto& block : facts.blocks) {
    const auto size = static_cast<std::uint32_t>(block.size());
    out.write(reinterpret_cast<const char*>(&size), sizeof size);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(size));
  }
  if (!out) throw std::runtime_error("could not write " + path.string());
}

TapeFacts ReadFacts(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  TapeFacts facts;
  in.read(reinterpret_cast<char*>(&facts.seconds), sizeof facts.seconds);
  std::uint32_t size = 0;
  while (in.read(reinterpret_cast<char*>(&size), sizeof size)) {
    std::vector<std::uint8_t> block(size);
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(size));
    facts.blocks.push_back(std::move(block));
  }
  if (!in.eof()) throw std::runtime_error("could not read " + path.string());
  return facts;
}

// Renders the tape in a child process, so that the memory used for rendering never counts in
// this process and so never in the figures of the children that are forked from it.
TapeFacts RenderTapeApart(const fs::path& cswPath, const fs::path& factsPath) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    try {
      WriteFacts(factsPath, WriteTape(cswPath, kThirtyMinutesSeconds));
      _exit(0);
    } catch (const std::exception& error) {
      std::cerr << error.what() << '\n';
      _exit(1);
    }
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("rendering the tape failed");
  }
  return ReadFacts(factsPath);
}

struct Conversion {
  double wallSeconds = 0.0;
  double cpuSeconds = 0.0;
  long peakKilobytes = 0;
  int exitCode = -1;
};

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

// Runs the launcher as a user does, in the tape's folder, with its output on /dev/null and the
// per-user settings folder inside the temporary folder.
Conversion RunLauncher(const fs::path& launcher, const fs::path& folder,
                       std::vector<std::string> arguments) {
  const std::string program = launcher.string();
  arguments.insert(arguments.begin(), program);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (chdir(folder.c_str()) != 0 || setenv("XDG_CONFIG_HOME", folder.c_str(), 1) != 0 ||
        freopen("/dev/null", "w", stdout) == nullptr) {
      _exit(126);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) throw std::runtime_error("wait4 failed");
  const auto end = std::chrono::steady_clock::now();
  Conversion result;
  result.wallSeconds = std::chrono::duration<double>(end - start).count();
  result.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  result.peakKilobytes = usage.ru_maxrss;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The tape is rendered once for all benchmarks; the folder goes when the program ends.
struct Tape {
  TestSupport::TempDir folder;
  TapeFacts facts;
};

using Bench_ns::LauncherFolder;

const Tape& TheTape() {
  static const std::unique_ptr<Tape> tape = [] {
    auto made = std::make_unique<Tape>();
    made->facts = RenderTapeApart(made->folder.File("tape.csw"), made->folder.File("tape.blocks"));
    return made;
  }();
  return *tape;
}

// The blocks of a run's UEF file compared with the blocks written on the tape: the figures only
// count for a conversion that decoded the tape.
std::optional<std::string> WrongBlocks(const fs::path& uefPath, const TapeFacts& facts) {
  const auto blocks = TestSupport::DataBlocks(TestSupport::ReadUefFile(uefPath));
  if (blocks.size() != facts.blocks.size()) {
    return "the UEF holds " + std::to_string(blocks.size()) + " blocks, the tape " +
           std::to_string(facts.blocks.size());
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i] != facts.blocks[i]) return "block " + std::to_string(i) + " differs";
  }
  return std::nullopt;
}

long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE) / 1024;
}

void WholeConversion(benchmark::State& state, const char* launcherName, const char* inputName,
                     const char* uefName) {
  const Tape& tape = TheTape();
  const fs::path launcher = LauncherFolder() / launcherName;
  const fs::path folder = tape.folder.Path();
  if (!fs::exists(folder / inputName)) {
    state.SkipWithError("this build writes no audio files");
    return;
  }

  const Conversion check = RunLauncher(launcher, folder, {"-i", inputName, "-c", "-b"});
  if (check.exitCode != 0) {
    state.SkipWithError(("the launcher exited with " + std::to_string(check.exitCode)).c_str());
    return;
  }
  if (const auto wrong = WrongBlocks(folder / uefName, tape.facts)) {
    state.SkipWithError(wrong->c_str());
    return;
  }

  double wallSeconds = 0.0;
  double cpuSeconds = 0.0;
  long peakKilobytes = 0;
  for (auto _ : state) {
    const Conversion run = RunLauncher(launcher, folder, {"-i", inputName, "-c", "-b"});
    if (run.exitCode != 0) {
      state.SkipWithError("the launcher failed");
      return;
    }
    state.SetIterationTime(run.wallSeconds);
    wallSeconds += run.wallSeconds;
    cpuSeconds += run.cpuSeconds;
    peakKilobytes = std::max(peakKilobytes, run.peakKilobytes);
  }
  const auto iterations = static_cast<double>(state.iterations());
  const double meanWallSeconds = wallSeconds / iterations;
  state.counters["tape_minutes"] = tape.facts.seconds / 60.0;
  state.counters["blocks"] = static_cast<double>(tape.facts.blocks.size());
  state.counters["s_per_30min"] = meanWallSeconds * kThirtyMinutesSeconds / tape.facts.seconds;
  state.counters["cpu_s_per_30min"] =
      cpuSeconds / iterations * kThirtyMinutesSeconds / tape.facts.seconds;
  state.counters["x_real_time"] = tape.facts.seconds / meanWallSeconds;
  state.counters["peak_MB"] = static_cast<double>(peakKilobytes) / 1024.0;
  // The child starts with this process's resident pages (fork), so its peak is at least this.
  state.counters["bench_rss_MB"] = static_cast<double>(ResidentKilobytes()) / 1024.0;
}

constexpr int kShelfTapes = 20;

void ShelfOfTwentyTapes(benchmark::State& state) {
  const Tape& tape = TheTape();
  const fs::path launcher = LauncherFolder() / "Kasprel";
  const fs::path shelf = tape.folder.Path() / "shelf";
  fs::create_directories(shelf);
  for (int i = 1; i <= kShelfTapes; ++i) {
    const fs::path link = shelf / ("tape" + std::to_string(100 + i).substr(1) + ".csw");
    if (!fs::exists(link)) fs::create_hard_link(tape.folder.File("tape.csw"), link);
  }
  double oneAtATime = 0.0;
  double twoAtATime = 0.0;
  long peakKilobytes = 0;
  for (auto _ : state) {
    const Conversion one =
        RunLauncher(launcher, tape.folder.Path(), {"shelf", "--jobs", "1", "-c", "-b"});
    const Conversion two =
        RunLauncher(launcher, tape.folder.Path(), {"shelf", "--jobs", "2", "-c", "-b"});
    if (one.exitCode != 0 || two.exitCode != 0) {
      state.SkipWithError("the batch failed");
      return;
    }
    if (const auto wrong = WrongBlocks(shelf / "tape20.hq.uef", tape.facts)) {
      state.SkipWithError(wrong->c_str());
      return;
    }
    state.SetIterationTime(two.wallSeconds);
    oneAtATime += one.wallSeconds;
    twoAtATime += two.wallSeconds;
    peakKilobytes = std::max({peakKilobytes, one.peakKilobytes, two.peakKilobytes});
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["tapes"] = kShelfTapes;
  state.counters["tape_minutes_each"] = tape.facts.seconds / 60.0;
  state.counters["jobs1_s"] = oneAtATime / iterations;
  state.counters["jobs2_s"] = twoAtATime / iterations;
  state.counters["jobs2_over_jobs1"] = twoAtATime / oneAtATime;
  state.counters["peak_MB_per_job"] = static_cast<double>(peakKilobytes) / 1024.0;
}

BENCHMARK(ShelfOfTwentyTapes)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(WholeConversion, Standard, "Kasprel", "tape.csw", "tape.hq.uef")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(WholeConversion, StandardInverted, "Kasprel", "tape_inverted.csw",
                  "tape_inverted.hq.uef")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(WholeConversion, Pellino, "KasprelPe", "tape.csw", "tape.uef")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(WholeConversion, StandardWav16Stereo, "Kasprel", "tape.wav", "tape.hq.uef")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(WholeConversion, StandardFlac16Stereo, "Kasprel", "tape.flac", "tape.hq.uef")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(WholeConversion, PellinoWav16Stereo, "KasprelPe", "tape.wav", "tape.uef")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(WholeConversion, PellinoInverted, "KasprelPe", "tape_inverted.csw",
                  "tape_inverted.uef")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

// "--write-tape=<file>" and "--minutes=<n>": write the recording and stop.
std::optional<int> WriteTapeOnly(int argc, char** argv) {
  std::optional<fs::path> path;
  double minutes = kThirtyMinutesSeconds / 60;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--write-tape=")) path = argument.substr(13);
    if (argument.starts_with("--minutes=")) minutes = std::atof(argv[i] + 10);
  }
  if (!path) return std::nullopt;
  const TapeFacts facts = WriteTape(*path, minutes * 60);
  std::cout << *path << ": " << facts.seconds << " s of tape, " << facts.blocks.size()
            << " blocks\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto written = WriteTapeOnly(argc, argv)) return *written;
  return Bench_ns::RunBenchmarks(argc, argv);
}
