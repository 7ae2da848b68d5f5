// The platform services on Linux: messages on standard error, the help text on standard
// output, the signature in a per-user settings folder, the beep as BEL.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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

/// Warns that the signature store holds something that is not a signature, and reads it as none.
std::string IgnoredSignature(const std::filesystem::path& path) {
  std::cerr << "The creator's signature " << path.string() << " is not a regular file of at most "
            << kLongestSignatureBytes << " bytes: it is ignored.\n"
            << std::flush;
  return std::string();
}

class LinuxServices final : public Services {
 public:
  void ShowMessage(const std::string& text) override { std::cerr << text << '\n' << std::flush; }

  void ShowHelp(const std::string& banner, const std::vector<std::string>& lines) override {
    std::cout << banner << ".\n\n";
    for (const std::string& line : lines) std::cout << line << '\n';
    std::cout << std::flush;
  }

  // The bell rings only on a terminal; in a pipe or a file it would be a stray byte.
  void Beep() override {
    if (::isatty(STDERR_FILENO) == 1) std::cerr << '\a' << std::flush;
  }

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
    const std::filesystem::path path = SettingsFolder() / kSignatureFileName;
    // The program stores the signature as a small regular file of its own. Anything else there
    // is not followed or read: a link could copy any file into the LOG and the UEF, a device
    // could be read without end, and a pipe would wait for a writer.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::string();
    if (!S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) > kLongestSignatureBytes) {
      return IgnoredSignature(path);
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::string();
    std::string text(kLongestSignatureBytes + 1, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
      const ssize_t got = ::read(descriptor, text.data() + length, text.size() - length);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      length += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    // It grew since it was looked at.
    if (length > kLongestSignatureBytes) return IgnoredSignature(path);
    text.resize(length);
    return text;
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
