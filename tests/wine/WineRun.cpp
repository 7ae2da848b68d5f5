#include "tests/wine/WineRun.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace WineRun {

namespace {

// No sound driver: the sound-card path must meet a machine without wave input, whatever the
// build machine has. No menu entries written into the user's desktop.
constexpr const char* kDllOverrides =
    "winealsa.drv,winepulse.drv,wineoss.drv,winecoreaudio.drv=d;winemenubuilder.exe=d";

TestSupport::RunOptions WithWineSettings(TestSupport::RunOptions options,
                                         const std::string& prefix) {
  std::vector<std::pair<std::string, std::optional<std::string>>> environment = {
      {"WINEPREFIX", prefix},
      {"WINEDEBUG", "-all"},
      {"WINEDLLOVERRIDES", kDllOverrides},
      // Headless: no X or Wayland display for any window to appear on.
      {"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
  };
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  options.environment = std::move(environment);
  return options;
}

}  // namespace

std::filesystem::path WindowsProgram(const std::string& relativePath) {
  return std::filesystem::path(KASPREL_WINDOWS_BUILD_DIR) / relativePath;
}

std::string Prefix() {
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') {
    return prefix;
  }
  std::ifstream state(KASPREL_WINE_PREFIX_STATE);
  std::string prefix;
  if (!std::getline(state, prefix) || prefix.empty()) {
    throw std::runtime_error(std::string("no wine prefix: run the tests with ctest, whose fixture "
                                         "makes one, or set WINEPREFIX (state file ") +
                             KASPREL_WINE_PREFIX_STATE + ")");
  }
  return prefix;
}

TestSupport::RunResult Run(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           TestSupport::RunOptions options,
                           const std::optional<std::string>& prefix) {
  std::vector<std::string> wineArguments = {program.string()};
  wineArguments.insert(wineArguments.end(), arguments.begin(), arguments.end());
  return TestSupport::RunProgram(KASPREL_WINE, wineArguments,
                                 WithWineSettings(std::move(options), prefix.value_or(Prefix())));
}

OwnPrefix::OwnPrefix() {
  TestSupport::RunOptions options = WithWineSettings({}, Path());
  options.timeout = std::chrono::minutes(3);
  const TestSupport::RunResult made =
      TestSupport::RunProgram(KASPREL_WINE, {"wineboot", "--init"}, options);
  if (made.exitCode != 0) {
    throw std::runtime_error("wineboot could not make a prefix: " + made.standardError);
  }
}

OwnPrefix::~OwnPrefix() {
  // Wine keeps files of the prefix open until its server ends.
  TestSupport::RunProgram(KASPREL_WINESERVER, {"-w"}, WithWineSettings({}, Path()));
}

std::string WithoutCarriageReturns(const std::string& text) {
  std::string result = text;
  result.erase(std::remove(result.begin(), result.end(), '\r'), result.end());
  return result;
}

}  // namespace WineRun
