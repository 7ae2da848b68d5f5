// What the benchmarks that run the real launchers share: where the launchers are (this build's
// folder unless "--kasprel-dir=<folder>" names another, to compare) and the main program that
// takes that option before Google Benchmark reads the rest.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace Bench_ns {

inline std::filesystem::path& LauncherFolder() {
  static std::filesystem::path folder = KASPREL_BINARY_DIR;
  return folder;
}

/// Takes "--kasprel-dir=<folder>" out of the arguments, then runs the benchmarks.
inline int RunBenchmarks(int argc, char** argv) {
  constexpr std::string_view kFolderOption = "--kasprel-dir=";
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with(kFolderOption)) {
      LauncherFolder() = argv[i] + kFolderOption.size();
      std::copy(argv + i + 1, argv + argc + 1, argv + i);  // the terminating null pointer too
      --argc;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace Bench_ns
