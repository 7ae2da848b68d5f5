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

int OpenForWriting(const std::string& path) {
  return _open(path.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY | _O_NOINHERIT);
}

bool MayWrite(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool WriteAllBytes(int fileDescriptor, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const unsigned int step =
        count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<unsigned int>(count);
    const int written = _write(fileDescriptor, bytes, step);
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

}  // namespace Platform_ns
