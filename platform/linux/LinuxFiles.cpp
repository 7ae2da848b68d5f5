// The input file lookup, whole-file writing and the lookup of a module's exports on Linux.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Files.h"
#include "platform/Platform.h"

namespace Platform_ns {

namespace {

/// Permissions of an ordinary new file; the process's umask takes its share as usual.
constexpr mode_t kNewFilePermissions = 0666;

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

  const std::string fileName = FileNamePart(name);
  if (fileName.empty()) return InputFileLookup::kNotFound;
  const std::string folderPart = FolderPart(name);
  const fs::path folder = folderPart.empty() ? fs::path(".") : fs::path(folderPart);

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

int CreateNewFile(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFilePermissions);
}

int OpenForWriting(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
}

bool MayWrite(const std::string& path) {
  return ::access(path.c_str(), W_OK) == 0;
}

bool WriteAllBytes(int fileDescriptor, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fileDescriptor, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool SyncToDrive(int fileDescriptor) {
  return ::fsync(fileDescriptor) == 0;
}

bool SyncToDrive(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = descriptor >= 0 && ::fsync(descriptor) == 0;
  if (descriptor >= 0) ::close(descriptor);
  return synced;
}

bool CloseFile(int fileDescriptor) {
  return ::close(fileDescriptor) == 0;
}

int DuplicateFile(int fileDescriptor) {
  return ::dup(fileDescriptor);
}

std::error_code RenameOver(const std::string& source, const std::string& target) {
  if (std::rename(source.c_str(), target.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

std::error_code RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

FileKind KindOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return FileKind::kMissing;
  if (S_ISREG(status.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(status.st_mode)) return FileKind::kDirectory;
  return FileKind::kOther;
}

std::string FileBehind(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(path, error))) {
    const fs::path resolved = fs::canonical(path, error);
    if (!error) return resolved.string();
  }
  return path;
}

bool CopyAccessRights(const std::string& source, const std::string& target) {
  struct stat status {};
  return ::stat(source.c_str(), &status) == 0 &&
         ::chmod(target.c_str(), status.st_mode & 07777) == 0;
}

}  // namespace Platform_ns
