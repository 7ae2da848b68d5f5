// What whole-file writing does the same way on every system: the parts of a file name (but
// for what separates folders) and the new file under a name nobody has used.
#include "platform/Files.h"

#include <cerrno>
#include <random>
#include <string>
#include <string_view>

namespace Platform_ns {

namespace {
#ifdef _WIN32
// A backslash or a slash between folders, a colon after a drive letter.
constexpr const char* kFolderSeparators = "\\/:";
#else
constexpr const char* kFolderSeparators = "/";
#endif

constexpr std::string_view kNameLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kUniqueNameLetters = 6;
constexpr int kUniqueNameAttempts = 100;

}  // namespace

std::string FolderPart(const std::string& path) {
  const std::size_t separator = path.find_last_of(kFolderSeparators);
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string FileNamePart(const std::string& path) {
  return path.substr(FolderPart(path).size());
}

std::string ExtensionPart(const std::string& path) {
  const std::size_t nameStart = FolderPart(path).size();
  const std::size_t dot = path.rfind('.');
  // A name that only starts with a full stop (".wav") has no extension, as a hidden file.
  if (dot == std::string::npos || dot <= nameStart) return {};
  return path.substr(dot);
}

int CreateUniqueFile(const std::string& before, const std::string& after, std::string& name) {
  std::minstd_rand generator(std::random_device{}());
  std::uniform_int_distribution<std::size_t> pick(0, kNameLetters.size() - 1);
  for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
    std::string candidate = before;
    for (int i = 0; i < kUniqueNameLetters; ++i) candidate += kNameLetters[pick(generator)];
    candidate += after;
    // Refused when a file of that name exists, so no file is ever overwritten.
    const int descriptor = CreateNewFile(candidate);
    if (descriptor >= 0) {
      name = std::move(candidate);
      return descriptor;
    }
    if (errno != EEXIST) break;
  }
  return -1;
}

}  // namespace Platform_ns
