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

}  // namespace

Environment Settings(const std::string& prefix) {
  return {
      {"WINEPREFIX", prefix},
      {"WINEDEBUG", "-all"},
      {"WINEDLLOVERRIDES", kDllOverrides},
      // Names on the drive in UTF-8, as the Linux programs leave them, and an English Windows,
      // whose 8-bit code page is Windows-1252 (C.UTF-8 is the locale every Debian has).
      {"LANG", "C.UTF-8"},
      {"LC_ALL", std::nullopt},
      // Headless: no X or Wayland display for any window to appear on.
      {"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
  };
}

namespace {

TestSupport::RunOptions WithWineSettings(TestSupport::RunOptions options,
                                         const std::string& prefix) {
  Environment environment = Settings(prefix);
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  options.environment = std::move(environment);
  return options;
}

}  // namespace

std::filesystem::path ExampleRecording() {
  return std::filesystem::path(KASPREL_TEST_DATA_DIR).parent_path().parent_path() / "examples" /
         "example.csw";
}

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

TestSupport::RunResult StartWindowsLauncher(TestSupport::Edition edition,
                                            const std::vector<std::string>& arguments,
                                            const TestSupport::RunOptions& options) {
  return Run(WindowsProgram(TestSupport::LauncherName(edition) + ".exe"), arguments, options);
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

std::string FromWindows1252(const std::string& text) {
  std::string result;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      result += c;
    } else if (byte >= 0xA0) {
      // From 0xA0 on, Windows-1252 is Latin-1: the code point is the byte.
      result += static_cast<char>(0xC0 | (byte >> 6));
      result += static_cast<char>(0x80 | (byte & 0x3F));
    } else {
      throw std::runtime_error("a Windows-1252 character the tests do not use");
    }
  }
  return result;
}

std::string WithoutCarriageReturns(const std::string& text) {
  std::string result = text;
  result.erase(std::remove(result.begin(), result.end(), '\r'), result.end());
  return result;
}

}  // namespace WineRun
