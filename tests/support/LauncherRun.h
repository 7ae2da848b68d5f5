// Test support for end-to-end runs: a launcher started as a user would start it, in a fresh
// folder of its own with an empty settings folder (so neither a creator's signature nor any
// other per-user setting of the machine reaches the run), and what it leaves behind read back:
// exit status, console, UEF chunks and LOG lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace TestSupport {

enum class Edition { kStandard, kPellino };

/// The program name of the edition's launcher: "Kasprel" or "KasprelPe".
std::string LauncherName(Edition edition);

/// The folder of the launchers and engines the end-to-end tests run: this build's, or the one
/// named by KASPREL_TEST_LAUNCHER_DIR, so that the same tests can be run against another build
/// (an older one, to show that a test fails where the fault it guards against is still there).
/// Run an old build as an ordinary user: some faults it still has replace what a planted link
/// leads to, and as root that is /dev/null itself.
std::filesystem::path LauncherFolder();

/// The Linux launcher of the edition in the launcher folder.
std::filesystem::path LauncherPath(Edition edition);

/// The names the edition gives its outputs for an input name. The stem runs to the full stop of
/// the extension (TAPE.CSW gives TAPE.); a name without a full stop loses its last three
/// letters. The standard edition writes <stem>hq.uef, the Pellino edition <stem>uef; both
/// write <stem>log.
std::string UefNameFor(Edition edition, const std::string& inputName);
std::string LogNameFor(const std::string& inputName);
std::string OutputStem(const std::string& inputName);

/// The environment entry that points the per-user settings at this folder.
std::pair<std::string, std::string> SettingsIn(const std::filesystem::path& folder);

/// How a launcher is started: the Linux launchers directly; the wine tests start the Windows
/// ones under wine.
using LauncherStarter = std::function<RunResult(Edition, const std::vector<std::string>& arguments,
                                                const RunOptions& options)>;
RunResult StartLinuxLauncher(Edition edition, const std::vector<std::string>& arguments,
                             const RunOptions& options);

/// A file written into the run's folder before the launcher starts.
struct FolderFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

/// One run of a launcher. The folder and the settings folder live as long as the object, so a
/// test may look at everything the run left behind.
class LauncherRun {
 public:
  /// Writes the files into a fresh folder and starts the edition's launcher there with the
  /// arguments (everything after the program name). The options' environment comes on top of
  /// the empty settings folder; their working folder is replaced by the run's own.
  LauncherRun(Edition edition, const std::vector<std::string>& arguments,
              const std::vector<FolderFile>& files = {}, RunOptions options = {},
              const LauncherStarter& start = StartLinuxLauncher);

  /// Exit status and console.
  const RunResult& Process() const { return process_; }
  const TempDir& Folder() const { return folder_; }
  const TempDir& Settings() const { return settings_; }

  /// Whether the run left the UEF file and the LOG the edition derives from the input name.
  bool HasOutputsFor(const std::string& inputName) const;
  /// The LOG the run wrote for the input; throws std::runtime_error when there is none.
  std::string Log(const std::string& inputName) const;
  std::vector<std::string> LogLines(const std::string& inputName) const;
  /// The UEF file the run wrote for the input, as written (gzip-compressed unless -c) and read
  /// into chunks; throw std::runtime_error when there is none.
  std::vector<std::uint8_t> UefBytes(const std::string& inputName) const;
  UefFile Uef(const std::string& inputName) const;

 private:
  Edition edition_;
  TempDir folder_;
  TempDir settings_;
  RunResult process_;
};

/// The text split at its newlines (a final newline does not start another line).
std::vector<std::string> Lines(const std::string& text);

}  // namespace TestSupport
