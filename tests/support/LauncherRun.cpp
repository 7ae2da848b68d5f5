// Test support: a launcher run in a fresh folder with an empty settings folder, and reading back
// what it wrote.
#include "tests/support/LauncherRun.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace TestSupport {

namespace {

// The letters of the extension a name without a full stop loses ("TAPECSW" gives "TAPE").
constexpr std::size_t kExtensionLetters = 3;
// Where the Linux editions look for their per-user settings (the creator's signature).
constexpr const char* kSettingsVariable = "XDG_CONFIG_HOME";

}  // namespace

std::string LauncherName(Edition edition) {
  return edition == Edition::kStandard ? "Kasprel" : "KasprelPe";
}

// The variable is read afresh on each call. Set but empty, it counts as unset and the compiled-in
// KASPREL_BINARY_DIR is used.
std::filesystem::path LauncherFolder() {
  const char* other = std::getenv("KASPREL_TEST_LAUNCHER_DIR");
  return other != nullptr && *other != '\0' ? std::filesystem::path(other)
                                            : std::filesystem::path(KASPREL_BINARY_DIR);
}

std::filesystem::path LauncherPath(Edition edition) {
  return LauncherFolder() / LauncherName(edition);
}

std::string OutputStem(const std::string& inputName) {
  // The search runs from the end and the full stop stays in the stem, so the callers append
  // suffixes without one: "A.B.CSW" gives "A.B." and the log name "A.B.log".
  const std::size_t dot = inputName.find_last_of('.');
  if (dot != std::string::npos) return inputName.substr(0, dot + 1);
  // The minimum keeps the unsigned subtraction from wrapping on names shorter than three letters:
  // "AB" gives an empty stem, and its log is then called just "log".
  return inputName.substr(0, inputName.size() - std::min(kExtensionLetters, inputName.size()));
}

std::string UefNameFor(Edition edition, const std::string& inputName) {
  return OutputStem(inputName) + (edition == Edition::kStandard ? "hq.uef" : "uef");
}

std::string LogNameFor(const std::string& inputName) {
  return OutputStem(inputName) + "log";
}

std::pair<std::string, std::string> SettingsIn(const std::filesystem::path& folder) {
  return {kSettingsVariable, folder.string()};
}

RunResult StartLinuxLauncher(Edition edition, const std::vector<std::string>& arguments,
                             const RunOptions& options) {
  return RunProgram(LauncherPath(edition), arguments, options);
}

// Both folders are members, so they exist before this body runs. The files go in first because the
// launcher may read them as soon as it starts. The options are taken by value, so the changes made
// here stay out of the caller's copy.
LauncherRun::LauncherRun(Edition edition, const std::vector<std::string>& arguments,
                         const std::vector<FolderFile>& files, RunOptions options,
                         const LauncherStarter& start)
    : edition_(edition) {
  for (const FolderFile& file : files) folder_.Write(file.name, file.bytes);
  options.workingDirectory = folder_.Path();
  // The settings entry goes in front, which leaves the caller's own entries after it in the list.
  options.environment.insert(options.environment.begin(), SettingsIn(settings_.Path()));
  process_ = start(edition, arguments, options);
}

// Both files must be there; a run that left a log but no UEF file counts as having no outputs.
bool LauncherRun::HasOutputsFor(const std::string& inputName) const {
  return folder_.Exists(LogNameFor(inputName)) && folder_.Exists(UefNameFor(edition_, inputName));
}

std::string LauncherRun::Log(const std::string& inputName) const {
  return folder_.ReadText(LogNameFor(inputName));
}

std::vector<std::string> LauncherRun::LogLines(const std::string& inputName) const {
  return Lines(Log(inputName));
}

// The edition kept from the constructor picks the name: for TAPE.CSW the standard edition's run
// reads TAPE.hq.uef, the other TAPE.uef.
std::vector<std::uint8_t> LauncherRun::UefBytes(const std::string& inputName) const {
  return folder_.Read(UefNameFor(edition_, inputName));
}

UefFile LauncherRun::Uef(const std::string& inputName) const {
  return ParseUef(UefBytes(inputName));
}

// Empty lines in the middle are kept and a carriage return stays on its line: "a\n\nb\n" gives
// "a", "" and "b". Empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace TestSupport
