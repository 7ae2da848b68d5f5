// Running the Windows programs under wine, as a user without a desktop would: a prefix of the
// test run's own, no display, no sound driver, wine's own messages off.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/LauncherRun.h"
#include "tests/support/TempDir.h"

namespace WineRun {

/// Environment changes for a program started under wine: a value sets the variable, nothing
/// removes it; a later entry for the same name wins.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

/// The wine settings of every run: the prefix, wine's own messages off, no sound driver, the
/// locale, and no display.
Environment Settings(const std::string& prefix);

/// The example recording that comes with the project.
std::filesystem::path ExampleRecording();

/// A program of the Windows build, e.g. "Kasprel.exe", or one of the launcher's test cases,
/// e.g. "tests/startup/engines/echo/Kasprel.exe".
std::filesystem::path WindowsProgram(const std::string& relativePath);

/// The wine prefix of this test run (made by the test fixture; or WINEPREFIX when set).
std::string Prefix();

/// Runs the Windows program under wine with the arguments. The options' environment comes on
/// top of the wine settings; `prefix` replaces the run's prefix.
TestSupport::RunResult Run(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           TestSupport::RunOptions options = {},
                           const std::optional<std::string>& prefix = std::nullopt);

/// Starts the edition's Windows launcher under wine in this run's prefix: the way a
/// TestSupport::LauncherRun starts the Windows programs.
TestSupport::RunResult StartWindowsLauncher(TestSupport::Edition edition,
                                            const std::vector<std::string>& arguments,
                                            const TestSupport::RunOptions& options);

/// A new wine prefix of its own in a temporary folder, for a test that changes what the prefix
/// holds (the registry); wine is shut down in it and the folder removed when the object goes.
class OwnPrefix {
 public:
  OwnPrefix();
  ~OwnPrefix();
  OwnPrefix(const OwnPrefix&) = delete;
  OwnPrefix& operator=(const OwnPrefix&) = delete;
  std::string Path() const { return (folder_.Path() / "prefix").string(); }

 private:
  TestSupport::TempDir folder_;
};

/// Text in the Windows programs' 8-bit code page (Windows-1252 under the tests' settings) in
/// UTF-8, as the Linux programs write the same names; only characters from 0xA0 on are known.
std::string FromWindows1252(const std::string& text);

/// The text without carriage returns: a Windows text file's or console's line ends made Linux's.
std::string WithoutCarriageReturns(const std::string& text);

}  // namespace WineRun
