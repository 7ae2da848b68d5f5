// The parts of the process layer that are the same on every system: folders made, listed and
// named through the standard library.
#include "platform/Process.h"

#include <filesystem>
#include <system_error>

namespace Platform_ns {

bool MakeFolders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // An existing folder counts as success: create_directories returns false for it without setting
  // an error, so its return value cannot decide.
  return !error && std::filesystem::is_directory(path, error);
}

std::optional<std::vector<std::pair<std::string, bool>>> FolderEntries(const std::string& path) {
  std::error_code error;
  std::filesystem::directory_iterator entries(path, error);
  // Nothing means the folder could not be opened; an empty folder gives an empty list instead.
  if (error) return std::nullopt;
  std::vector<std::pair<std::string, bool>> names;
  for (const std::filesystem::directory_entry& entry : entries) {
    std::error_code kindError;
    // The flag follows links, so a link to a folder is true; an entry whose kind cannot be read is
    // listed as false.
    names.emplace_back(entry.path().filename().string(), entry.is_directory(kindError));
  }
  return names;
}

std::string AbsoluteFolder(const std::string& path) {
  std::error_code error;
  // Purely textual: ".." is folded without following links. In /work, "" becomes "/work/." and
  // then "/work/", while "a/../out" becomes "/work/out" and still needs its separator below.
  const std::filesystem::path absolute =
      std::filesystem::absolute(path.empty() ? std::string(".") : path, error).lexically_normal();
  std::string text = absolute.string();
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  if (text.empty() || (text.back() != separator && text.back() != '/')) text += separator;
  return text;
}

}  // namespace Platform_ns
