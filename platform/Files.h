// Whole-file writing by file descriptor, the way the UEF output and the DC-offset fixing need
// it: a new file that never overwrites one already there, written completely, put on the drive
// and then moved over its target in one step. The calls differ between systems (Windows has no
// fsync, no O_CLOEXEC and a rename that refuses an existing target), so they live here.
//
// Names are the system's own byte strings throughout, exactly as the user gave them: on
// Windows its 8-bit code page, which std::filesystem would re-encode on the way (a corrected
// recording named with an accent would land under a garbled name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace Platform_ns {

/// Creates a file that did not exist and opens it for writing bytes. -1 when that failed;
/// errno is then EEXIST when a file of the name is already there.
int CreateNewFile(const std::string& path);

/// Creates a new file named `before` + six random letters and digits + `after`, trying other
/// letters while the name is taken, and opens it for writing bytes. Its name goes into `name`;
/// -1 when no file could be made.
int CreateUniqueFile(const std::string& before, const std::string& after, std::string& name);

/// Opens an existing file that is not a regular one (a device, a pipe) for writing. -1 when
/// that failed. A named pipe that nobody reads is waited for (until a signal breaks the wait
/// off) when waitForReader, else refused at once (Linux).
int OpenForWriting(const std::string& path, bool waitForReader = true);

/// Whether the user may write to the file. A file that nobody may write (no write permission
/// at all, or read-only on Windows) is protected from writing even for the administrator.
bool MayWrite(const std::string& path);

/// Why no new file can be made in the folder ("" for the working folder): it is missing, it is
/// no folder, or the user may not add names to it. Nothing when one can.
std::error_code WhyNoNewFileIn(const std::string& folder);

/// Writes every byte, going on after an interrupted write unless goOn says no. False when the
/// system refused or the write was given up.
bool WriteAllBytes(int fileDescriptor, const std::uint8_t* bytes, std::size_t count,
                   bool (*goOn)() = nullptr);

/// Puts what was written to the file on the drive.
bool SyncToDrive(int fileDescriptor);

/// Puts a closed file that was written on the drive.
bool SyncToDrive(const std::string& path);

/// Closes; false when the system reported a failure (a delayed write error).
bool CloseFile(int fileDescriptor);

/// A second descriptor for the same open file; -1 when that failed.
int DuplicateFile(int fileDescriptor);

/// Puts the file `source` in the place of `target` in one step, replacing a target that is
/// there. The error says why not: permission_denied or operation_not_permitted when the
/// system refused, no_such_file_or_directory when the source is gone.
std::error_code RenameOver(const std::string& source, const std::string& target);

/// Removes a file. The error says why not, as for RenameOver.
std::error_code RemoveFile(const std::string& path);

/// What a name on the drive is.
enum class FileKind : unsigned char { kMissing, kRegular, kDirectory, kOther };
FileKind KindOf(const std::string& path);

/// The file that writing through the name would change: a symbolic link is followed to its
/// target (Linux); otherwise the name itself.
std::string FileBehind(const std::string& path);

/// The folder part of a name with its closing separator ("" for a name in the working folder),
/// the file-name part after it, and the extension of the file-name part with its full stop
/// ("" when it has none). Windows separates folders with '\\' or '/' and a drive with ':'.
std::string FolderPart(const std::string& path);
std::string FileNamePart(const std::string& path);
std::string ExtensionPart(const std::string& path);

/// Gives `target` the access rights of `source` (on Windows: its read-only attribute).
bool CopyAccessRights(const std::string& source, const std::string& target);

/// Gives `target` the owner and group of `source`. Where the system refuses the owner, the
/// group alone is given when allowed, and the answer is false. On Windows, where a new file
/// takes its folder's access control instead, there is nothing to give: always true.
bool CopyOwner(const std::string& source, const std::string& target);

/// Whether two names lead to one file: the same device and file number when both exist (a link,
/// another spelling, a hard link), otherwise the same full name once the links of the folders
/// on the way are followed.
bool SameFile(const std::string& first, const std::string& second);

/// True for a symbolic link that another user planted for this one to write through: a link in
/// a folder that other users may write to (a shared one, sticky or not), owned neither by the
/// user running the program nor by the folder's owner. Writing through it would let that user
/// pick which file this run replaces. Always false on Windows, whose file links are not followed.
bool IsForeignLink(const std::string& path);

/// A hold on a file that one run is writing, which no other run can take at the same time: an
/// advisory lock that ends with the process at the latest (Linux: flock; Windows: a locked byte
/// range far past any end, which reading and writing the file never touch).
class FileHold {
 public:
  enum class Outcome : unsigned char {
    kHeld,           // this run holds the file (created empty when it was missing)
    kHeldElsewhere,  // another run holds it
    kNotPossible     // no hold on this file (a pipe, a device, a file that cannot be opened)
  };
  FileHold() = default;
  ~FileHold() { Release(); }
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;

  Outcome Take(const std::string& path);
  void Release();

 private:
  std::intptr_t handle_ = -1;
};

/// Puts the folder's list of names on the drive, so that a rename in it survives a power cut.
/// On Windows the rename itself is written through: nothing to do.
void SyncFolder(const std::string& folder);

}  // namespace Platform_ns
