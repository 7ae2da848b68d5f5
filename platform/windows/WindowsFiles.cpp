// The input file lookup, whole-file writing and the lookup of a module's exports on Windows.
// File names are the system's 8-bit ("ANSI") names, as the command line delivers them.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <string>
#include <system_error>

#include "platform/Files.h"
#include "platform/Platform.h"

namespace Platform_ns {

namespace {

/// The wildcards of a directory search. They cannot be part of a file name on Windows, so a
/// name holding one names no file; searching with it would find some other file.
constexpr const char* kWildcards = "*?";

/// The error a refused file operation gives, as the engine tells refusals apart.
std::error_code FromSystemError(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    default:
      return std::make_error_code(std::errc::io_error);
  }
}

}  // namespace

InputFileLookup LookUpInputFile(const std::string& name) {
  if (name.empty() || name.find_first_of(kWildcards) != std::string::npos) {
    return InputFileLookup::kNotFound;
  }
  // One entry of a directory search: the file system matches the name without regard to
  // letter case and reports the entry under the name it really has.
  WIN32_FIND_DATAA entry{};
  HANDLE search = FindFirstFileA(name.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return InputFileLookup::kNotFound;
  FindClose(search);
  if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return InputFileLookup::kNotFound;
  }
  // Letter case counts in the file's own name only; the folders may be written in any case.
  return FileNamePart(name) == entry.cFileName ? InputFileLookup::kFound
                                               : InputFileLookup::kWrongCase;
}

void* LookUpExport(void* module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

int CreateNewFile(const std::string& path) {
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
}

// A named pipe on Windows is no file of the drive; a device opens at once.
int OpenForWriting(const std::string& path, bool /*waitForReader*/) {
  return _open(path.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY | _O_NOINHERIT);
}

bool MayWrite(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

// A folder that exists takes new files unless it is read-only media; the access control of a
// folder is left to the creation of the file itself, which then says why it failed.
std::error_code WhyNoNewFileIn(const std::string& folder) {
  const std::string name = folder.empty() ? std::string(".") : folder;
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FromSystemError(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return std::make_error_code(std::errc::not_a_directory);
  }
  return {};
}

bool WriteAllBytes(int fileDescriptor, const std::uint8_t* bytes, std::size_t count,
                   bool (*goOn)()) {
  while (count > 0) {
    const unsigned int step =
        count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<unsigned int>(count);
    const int written = _write(fileDescriptor, bytes, step);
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
  return _commit(fileDescriptor) == 0;
}

bool SyncToDrive(const std::string& path) {
  // Flushing a file's buffers needs a handle that may write.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(file) != 0;
  return CloseHandle(file) != 0 && flushed;
}

bool CloseFile(int fileDescriptor) {
  return _close(fileDescriptor) == 0;
}

int DuplicateFile(int fileDescriptor) {
  return _dup(fileDescriptor);
}

std::error_code RenameOver(const std::string& source, const std::string& target) {
  if (MoveFileExA(source.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  return FromSystemError(GetLastError());
}

std::error_code RemoveFile(const std::string& path) {
  if (DeleteFileA(path.c_str())) return {};
  return FromSystemError(GetLastError());
}

FileKind KindOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::kMissing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::kOther;
  return FileKind::kRegular;
}

// Not followed on Windows, where a symbolic link to a file needs a privilege to make and is
// rare: the rename puts the new file in the place of such a link, leaving its target alone.
std::string FileBehind(const std::string& path) {
  return path;
}

bool CopyAccessRights(const std::string& source, const std::string& target) {
  const DWORD from = GetFileAttributesA(source.c_str());
  const DWORD to = GetFileAttributesA(target.c_str());
  if (from == INVALID_FILE_ATTRIBUTES || to == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD readOnly = from & FILE_ATTRIBUTE_READONLY;
  return SetFileAttributesA(target.c_str(), (to & ~FILE_ATTRIBUTE_READONLY) | readOnly) != 0;
}

// A new file takes the access control of its folder; owners are not given away here.
bool CopyOwner(const std::string& /*source*/, const std::string& /*target*/) {
  return true;
}

namespace {

/// The volume and file number of an existing file; false when it cannot be opened.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& identity) {
  // No access wanted, only the identity; folders need the backup flag to be opened at all.
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, &identity) != 0;
  CloseHandle(file);
  return known;
}

std::string FullName(const std::string& path) {
  const DWORD size = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::string full(size, '\0');
  const DWORD length = GetFullPathNameA(path.c_str(), size, full.data(), nullptr);
  full.resize(length < size ? length : 0);
  return full;
}

}  // namespace

bool SameFile(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) return false;
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  const bool firstExists = FileIdentity(first, a);
  const bool secondExists = FileIdentity(second, b);
  if (firstExists && secondExists) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  }
  if (firstExists != secondExists) return false;
  // Neither exists yet: the same place when the full names match, letter case aside.
  const std::string fullFirst = FullName(first);
  const std::string fullSecond = FullName(second);
  return !fullFirst.empty() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, fullFirst.c_str(),
                                              -1, fullSecond.c_str(), -1) == CSTR_EQUAL;
}

// File links are not followed on Windows (see FileBehind), so none can redirect a write.
bool IsForeignLink(const std::string& /*path*/) {
  return false;
}

// MoveFileEx with MOVEFILE_WRITE_THROUGH returns only once the rename is on the drive.
void SyncFolder(const std::string& /*folder*/) {}

namespace {
// The locked byte: far past the end of any LOG, so that reading and writing never meet it.
constexpr DWORD kHeldByteLow = 0xFFFFFFFE;
constexpr DWORD kHeldByteHigh = 0x7FFFFFFF;
}  // namespace

FileHold::Outcome FileHold::Take(const std::string& path) {
  Release();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Outcome::kNotPossible;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return Outcome::kNotPossible;
  }
  OVERLAPPED where{};
  where.Offset = kHeldByteLow;
  where.OffsetHigh = kHeldByteHigh;
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    const bool elsewhere = GetLastError() == ERROR_LOCK_VIOLATION;
    CloseHandle(file);
    return elsewhere ? Outcome::kHeldElsewhere : Outcome::kNotPossible;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return Outcome::kHeld;
}

void FileHold::Release() {
  if (handle_ == -1) return;
  // Closing the handle ends the lock.
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace Platform_ns
