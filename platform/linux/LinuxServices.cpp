// The platform services on Linux: messages on standard error, the help text on standard
// output, the signature in a per-user settings folder, the beep as BEL.
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/Platform.h"

namespace Platform_ns {

namespace {

constexpr const char* kSettingsFolderName = "Kasprel";
constexpr const char* kSignatureFileName = "Signature";

/// $XDG_CONFIG_HOME/Kasprel, or ~/.config/Kasprel; empty when neither can be named.
std::filesystem::path SettingsFolder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    return std::filesystem::path(xdg) / kSettingsFolderName;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".config" / kSettingsFolderName;
  }
  return {};
}

class LinuxServices final : public Services {
 public:
  void ShowMessage(const std::string& text) override { std::cerr << text << '\n' << std::flush; }

  void ShowHelp(const std::string& banner, const std::vector<std::string>& lines) override {
    std::cout << banner << ".\n\n";
    for (const std::string& line : lines) std::cout << line << '\n';
    std::cout << std::flush;
  }

  void Beep() override { std::cerr << '\a' << std::flush; }

  std::tm LocalTime() override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  }

  bool SignatureKeyExists() override {
    std::error_code ignored;
    const std::filesystem::path folder = SettingsFolder();
    return !folder.empty() && std::filesystem::is_directory(folder, ignored);
  }

  std::optional<std::string> ReadSignature() override {
    if (!SignatureKeyExists()) return std::nullopt;
    std::ifstream file(SettingsFolder() / kSignatureFileName, std::ios::binary);
    if (!file) return std::string();
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  bool WriteSignature(const std::string& signature) override {
    const std::filesystem::path folder = SettingsFolder();
    if (folder.empty()) return false;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    // Write beside the value and rename over it, so a failed write never leaves half a value.
    const std::filesystem::path target = folder / kSignatureFileName;
    const std::filesystem::path temporary =
        folder / (std::string(kSignatureFileName) + ".new." + std::to_string(::getpid()));
    {
      std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
      file << signature;
      file.flush();
      if (!file) {
        std::filesystem::remove(temporary, error);
        return false;
      }
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
      std::filesystem::remove(temporary, error);
      return false;
    }
    return true;
  }
};

}  // namespace

Services& SystemServices() {
  static LinuxServices services;
  return services;
}

}  // namespace Platform_ns
