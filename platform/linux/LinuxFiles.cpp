// The input file lookup and the lookup of a module's exports on Linux.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Platform.h"

namespace Platform_ns {

namespace {

constexpr char kFolderSeparator = '/';

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Letter case folded for ASCII letters only: names are byte strings on Linux.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

InputFileLookup LookUpInputFile(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (name.empty()) return InputFileLookup::kNotFound;
  if (fs::is_regular_file(fs::path(name), error)) return InputFileLookup::kFound;

  const std::size_t separator = name.rfind(kFolderSeparator);
  const std::string fileName = separator == std::string::npos ? name : name.substr(separator + 1);
  if (fileName.empty()) return InputFileLookup::kNotFound;
  fs::path folder = ".";
  if (separator == 0) {
    folder = "/";
  } else if (separator != std::string::npos) {
    folder = name.substr(0, separator);
  }

  // An entry of exactly this name that is not a regular file (a folder) is simply not found.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string entryName = entry->path().filename().string();
    if (entryName != fileName && EqualIgnoringCase(entryName, fileName)) {
      return InputFileLookup::kWrongCase;
    }
  }
  return InputFileLookup::kNotFound;
}

void* LookUpExport(void* module, const char* name) {
  if (module == nullptr) return nullptr;
  return dlsym(module, name);
}

}  // namespace Platform_ns
