// The input file lookup, whole-file writing and the lookup of a module's exports on Linux.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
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
  const fs::file_status status = fs::status(fs::path(name), error);
  if (fs::is_regular_file(status)) return InputFileLookup::kFound;
  if (fs::is_fifo(status)) return InputFileLookup::kPipe;
  if (fs::is_character_file(status) || fs::is_block_file(status) || fs::is_socket(status)) {
    return InputFileLookup::kDevice;
  }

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

int OpenForWriting(const std::string& path, bool waitForReader) {
  if (waitForReader) return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  // Not waiting: a named pipe without a reader fails with ENXIO. What is open then writes as
  // usual, waiting for the reader to take the bytes.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
  if (descriptor >= 0) ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return descriptor;
}

bool MayWrite(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || ::access(path.c_str(), W_OK) != 0) return false;
  // Root passes the access check whatever the mode; a file nobody may write is still kept.
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

std::error_code WhyNoNewFileIn(const std::string& folder) {
  const std::string name = folder.empty() ? std::string(".") : folder;
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) return {errno, std::generic_category()};
  if (!S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if (::access(name.c_str(), W_OK | X_OK) != 0) return {errno, std::generic_category()};
  return {};
}

bool WriteAllBytes(int fileDescriptor, const std::uint8_t* bytes, std::size_t count,
                   bool (*goOn)()) {
  while (count > 0) {
    const ssize_t written = ::write(fileDescriptor, bytes, count);
    if (written < 0) {
      if (errno == EINTR && (goOn == nullptr || goOn())) continue;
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

bool CopyOwner(const std::string& source, const std::string& target) {
  struct stat from {};
  struct stat to {};
  if (::stat(source.c_str(), &from) != 0 || ::lstat(target.c_str(), &to) != 0) return false;
  if (from.st_uid == to.st_uid && from.st_gid == to.st_gid) return true;
  if (::lchown(target.c_str(), from.st_uid, from.st_gid) == 0) return true;
  // Only root may give a file away; a member of the file's group may still give it the group.
  if (from.st_gid != to.st_gid) {
    [[maybe_unused]] const int ignored =
        ::lchown(target.c_str(), static_cast<uid_t>(-1), from.st_gid);
  }
  return false;
}

bool SameFile(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) return false;
  struct stat a {};
  struct stat b {};
  const bool firstExists = ::stat(first.c_str(), &a) == 0;
  const bool secondExists = ::stat(second.c_str(), &b) == 0;
  if (firstExists && secondExists) return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  if (firstExists != secondExists) {
    // One name is free; it is the other only when it spells the same place, which it cannot
    // while the other exists there. Both missing: compare the places they would be made at.
    return false;
  }
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path placeOfFirst = fs::weakly_canonical(fs::absolute(first, error), error);
  if (error) return false;
  const fs::path placeOfSecond = fs::weakly_canonical(fs::absolute(second, error), error);
  return !error && placeOfFirst == placeOfSecond;
}

bool IsForeignLink(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  const std::string folderPart = FolderPart(path);
  const std::string folder = folderPart.empty() ? std::string(".") : folderPart;
  struct stat folderStatus {};
  if (::stat(folder.c_str(), &folderStatus) != 0) return true;
  const bool shared = (folderStatus.st_mode & (S_IWOTH | S_ISVTX)) != 0;
  return shared && link.st_uid != ::geteuid() && link.st_uid != folderStatus.st_uid;
}

void SyncFolder(const std::string& folder) {
  const std::string name = folder.empty() ? std::string(".") : folder;
  const int descriptor = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  // A file system that cannot sync a folder (some network ones refuse) has nothing to lose.
  ::fsync(descriptor);
  ::close(descriptor);
}

FileHold::Outcome FileHold::Take(const std::string& path) {
  Release();
  // Only a regular file is held. Anything else is left unopened: opening a named pipe whose
  // reader is waiting, only to close it again, would hand that reader the end of its stream
  // before the LOG is written, and the LOG's own open would then wait for ever.
  struct stat named {};
  if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) return Outcome::kNotPossible;
  // Without waiting: a pipe with no reader must not hold the run up here.
  const int descriptor = ::open(
      path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kNewFilePermissions);
  if (descriptor < 0) return Outcome::kNotPossible;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return Outcome::kNotPossible;
  }
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const bool elsewhere = errno == EWOULDBLOCK;
    ::close(descriptor);
    return elsewhere ? Outcome::kHeldElsewhere : Outcome::kNotPossible;
  }
  handle_ = descriptor;
  return Outcome::kHeld;
}

void FileHold::Release() {
  if (handle_ < 0) return;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace Platform_ns
