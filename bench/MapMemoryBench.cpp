// Memory of the map of the tape (option -m) on a badly damaged recording: two hours of short
// BBC files, each one block long with a dropout in the middle of its bytes, so that about ten
// thousand blocks come out defective. The map keeps only the plot windows it draws and takes
// the LOG's lines as they are written, so the converter's peak resident memory must stay small
// however much of the tape is damaged. Reported for each edition: the child's peak resident
// memory with -m, the same without it, and how many blocks came out defective.
//
// Build with the release preset and run "map_memory_bench"; "--kasprel-dir=<folder>" runs the
// launchers of another build (to compare). The figure is the "peak_MB" counter.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/LauncherBench.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRateHz = 44100;
constexpr double kTwoHoursSeconds = 2 * 60 * 60;
// One stretch of tape is rendered and its pulses repeated until two hours are reached.
constexpr double kStretchSeconds = 10 * 60;
constexpr std::size_t kBlockBytes = 24;

// Writes one-block files with short leaders and a dropout inside each block.
TestSupport::Pulses DamagedStretch() {
  TestSupport::TapeWriter tape;
  tape.Gap(0.5);
  for (int file = 0; tape.DurationSeconds() < kStretchSeconds; ++file) {
    TestSupport::BbcFileOptions options;
    options.name = "F" + std::to_string(file % 1000);
    options.data.resize(kBlockBytes);
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
      options.data[i] = static_cast<std::uint8_t>(file * 31 + i * 7);
    }
    options.blockSize = kBlockBytes;
    options.leaderCyclesBeforeDummy = 300;
    options.leaderCyclesAfterDummy = 300;
    options.trailerCycles = 100;
    options.gapAfterSeconds = 0.1;
    options.dropoutBefore = TestSupport::BlockPosition{0, 30};
    options.dropoutMilliseconds = 30.0;
    TestSupport::WriteBbcFile(tape, options);
  }
  return TestSupport::RenderPulses(tape.Halves(), kRateHz, {});
}

// Renders the recording in a child process, so that the memory used for rendering never counts
// in this process and so never in the figures of the children forked from it.
void RenderApart(const fs::path& csw) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    try {
      const TestSupport::Pulses stretch = DamagedStretch();
      std::uint64_t stretchSamples = 0;
      for (const std::uint32_t pulse : stretch.lengths) stretchSamples += pulse;
      TestSupport::Pulses whole = stretch;
      // An even number of pulses per stretch keeps the levels of each repetition as rendered.
      if (whole.lengths.size() % 2 != 0) whole.lengths.push_back(whole.lengths.back());
      const std::vector<std::uint32_t> one = whole.lengths;
      const auto repetitions = static_cast<std::size_t>(
          kTwoHoursSeconds * kRateHz / static_cast<double>(stretchSamples) + 0.5);
      whole.lengths.reserve(one.size() * repetitions);
      for (std::size_t i = 1; i < repetitions; ++i) {
        whole.lengths.insert(whole.lengths.end(), one.begin(), one.end());
      }
      TestSupport::WriteFileBytes(csw,
                                  TestSupport::CswBytes(whole, TestSupport::CswCompression::ZRle));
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
}

struct Tape {
  TestSupport::TempDir folder;
};

const Tape& TheTape() {
  static const std::unique_ptr<Tape> tape = [] {
    auto made = std::make_unique<Tape>();
    RenderApart(made->folder.File("damaged.csw"));
    return made;
  }();
  return *tape;
}

using Bench_ns::LauncherFolder;

struct Run {
  long peakKilobytes = 0;
  int exitCode = -1;
};

// Runs the launcher in the tape's folder with its console on /dev/null.
Run RunLauncher(const fs::path& launcher, const fs::path& folder,
                const std::vector<std::string>& options) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (chdir(folder.c_str()) != 0 || setenv("XDG_CONFIG_HOME", folder.c_str(), 1) != 0 ||
        freopen("/dev/null", "w", stdout) == nullptr ||
        freopen("/dev/null", "w", stderr) == nullptr) {
      _exit(126);
    }
    std::vector<std::string> words = {launcher.string(), "-i", "damaged.csw"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> arguments;
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    execv(arguments[0], arguments.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) throw std::runtime_error("wait4 failed");
  return {usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The defective blocks the report of the last run counts.
double DefectiveBlocks(const fs::path& report) {
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  // The counts come last, after the files with their own counts.
  const std::size_t at = all.rfind("\"defective_blocks\": ");
  return at == std::string::npos ? -1.0 : std::atof(all.c_str() + at + 20);
}

void MapMemory(benchmark::State& state, const char* launcherName, bool map) {
  const fs::path folder = TheTape().folder.Path();
  const fs::path launcher = LauncherFolder() / launcherName;
  std::vector<std::string> options = {"-c", "-j"};
  if (map) options.emplace_back("-m");
  long peakKilobytes = 0;
  for (auto _ : state) {
    const Run run = RunLauncher(launcher, folder, options);
    // 5: the tape holds defective blocks, as it should.
    if (run.exitCode != 5) {
      state.SkipWithError(("the launcher exited with " + std::to_string(run.exitCode)).c_str());
      return;
    }
    peakKilobytes = std::max(peakKilobytes, run.peakKilobytes);
  }
  state.counters["peak_MB"] = static_cast<double>(peakKilobytes) / 1024.0;
  state.counters["defective_blocks"] = DefectiveBlocks(folder / "damaged.json");
}

BENCHMARK_CAPTURE(MapMemory, StandardWithMap, "Kasprel", true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(MapMemory, StandardWithoutMap, "Kasprel", false)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(MapMemory, PellinoWithMap, "KasprelPe", true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(MapMemory, PellinoWithoutMap, "KasprelPe", false)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  return Bench_ns::RunBenchmarks(argc, argv);
}
