// The UEF output file: the in-memory UEF file of the run, its chunk writer, the "tape data
// written" mark, and the writing of the whole file to the drive, gzip-compressed or plain.
// Output stage.
//
// The file reaches the drive only complete: the bytes go into a new file beside the target,
// which is renamed over the target when it has been written, flushed and closed. A write that
// fails leaves an existing file of that name as it was.
#include "engine/output/Uef.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/common/Interruption.h"
#include "engine/output/Gzstream.h"
#include "platform/Files.h"

namespace OutputFiles_ns {

UEF* gUEF = nullptr;

namespace {

constexpr const char* kCouldNotOpen = "Could not open output UEF file on drive";
constexpr const char* kErrorWriting = "Error writing UEF file on drive";
constexpr const char* kCouldNotClose = "Could not close UEF file on drive";
constexpr const char* kCloseAfterFailedWrite = "\nCould not close UEF file on drive.";
constexpr const char* kRemovalDenied = "\nOS Permission denied to remove the UEF file on drive.";
constexpr const char* kForeignLink =
    "The output file is a link that another user owns in a shared folder; it is not followed: "
    "remove it or give another output name with -o";
constexpr const char* kTemporaryPrefix = "Kasprel-";
constexpr const char* kTemporaryEnding = ".part";

/// Where the bytes go: a new temporary file beside the target that is renamed over it at the
/// end, or, for a target that is a device or a pipe, the target itself.
struct Destination {
  int fileDescriptor = -1;
  std::string temporaryPath;  // empty when writing straight into the target
  std::string finalPath;
  bool replacing = false;  // a regular file of the name is there
};

/// Opens where the file will be written; nothing when an ordinary open of the target for
/// writing would have been refused, or no new file can be made beside it.
std::optional<Destination> OpenDestination(const std::string& target) {
  if (target.empty()) return std::nullopt;
  // A link that another user left in a shared folder is not followed: it would choose which
  // file this run replaces, with this user's rights.
  if (Platform_ns::IsForeignLink(target)) throw std::runtime_error(kForeignLink);
  Destination destination;
  // Replace what a symbolic link points to, not the link, as writing through it would.
  destination.finalPath = Platform_ns::FileBehind(target);
  switch (Platform_ns::KindOf(destination.finalPath)) {
    case Platform_ns::FileKind::kMissing:
      break;
    case Platform_ns::FileKind::kDirectory:
      return std::nullopt;
    case Platform_ns::FileKind::kOther:
      // The interrupted file is not worth waiting for a reader: the user wants the run to end.
      destination.fileDescriptor = Platform_ns::OpenForWriting(
          destination.finalPath, !Interruption_ns::ActingOnInterruption());
      if (destination.fileDescriptor < 0) return std::nullopt;
      return destination;
    case Platform_ns::FileKind::kRegular:
      if (!Platform_ns::MayWrite(destination.finalPath)) return std::nullopt;
      destination.replacing = true;
      break;
  }
  // A new file beside the target ("Kasprel-Xy3k9Q.part") takes the bytes first. Its name does
  // not grow with the target's, so a target named as long as the system allows still has one.
  destination.fileDescriptor = Platform_ns::CreateUniqueFile(
      Platform_ns::FolderPart(destination.finalPath) + kTemporaryPrefix, kTemporaryEnding,
      destination.temporaryPath);
  if (destination.fileDescriptor < 0) return std::nullopt;
  return destination;
}

/// The new file takes the place of the one it replaces with that file's owner and group (where
/// the system allows) and its access rights, as an edit of the file would leave them.
void TakeOverOwnerAndRights(const Destination& destination) {
  if (!destination.replacing) return;
  // Owner first: giving a file away clears its set-user and set-group bits.
  Platform_ns::CopyOwner(destination.finalPath, destination.temporaryPath);
  Platform_ns::CopyAccessRights(destination.finalPath, destination.temporaryPath);
}

/// Puts a file that was written completely on the drive before it takes the target's place.
bool CloseDestination(const Destination& destination) {
  bool closed =
      destination.temporaryPath.empty() || Platform_ns::SyncToDrive(destination.fileDescriptor);
  if (!Platform_ns::CloseFile(destination.fileDescriptor)) closed = false;
  return closed;
}

/// Removes a temporary file that will not become the target; false when the system refused.
bool RemoveTemporary(const Destination& destination) {
  if (destination.temporaryPath.empty()) return true;
  const std::error_code error = Platform_ns::RemoveFile(destination.temporaryPath);
  return error != std::errc::permission_denied && error != std::errc::operation_not_permitted;
}

/// A write that a console control signal broke off is not started again: the signal ends the
/// run (the first one), or the writing of the interrupted file (a second one).
bool GoOnAfterSignal() {
  return !Interruption_ns::InterruptionPending() && !Interruption_ns::ActingOnInterruption();
}

/// A failure to write the file; when a console control signal caused it, the interruption.
[[noreturn]] void Fail(const char* message) {
  Interruption_ns::CheckForInterruption();
  throw std::runtime_error(message);
}

class UEFImplementation final : public UEF {
 public:
  explicit UEFImplementation(std::ostream& consoleError) : consoleError_(consoleError) {}

  void SetUncompressed() override { compressed_ = false; }
  void ClearDataWritten() override { dataWritten_ = false; }
  bool DataWritten() const override { return dataWritten_; }

  UEFFormat_ns::UEFFormatWriting& Writer(bool marksData) override {
    if (marksData) dataWritten_ = true;
    return writer_;
  }

  void WriteToDrive() override {
    // A pipe or a device may keep the program waiting; a console control signal ends the wait.
    const Interruption_ns::BreakableWait wait;
    std::optional<Destination> destination;
    try {
      destination = OpenDestination(writer_.FileName());
    } catch (const std::runtime_error&) {
      writer_.CloseInMemory();
      throw;
    }
    if (!destination) {
      writer_.CloseInMemory();
      Fail(kCouldNotOpen);
    }
    const std::vector<std::uint8_t>& data = writer_.Data();
    bool written = false;
    bool closed = false;
    if (compressed_) {
      GZStream_ns::ogzstream file;
      const int gzipDescriptor = Platform_ns::DuplicateFile(destination->fileDescriptor);
      if (gzipDescriptor >= 0) file.open(gzipDescriptor);
      if (gzipDescriptor < 0 || !file.is_open()) {
        Platform_ns::CloseFile(destination->fileDescriptor);
        RemoveTemporary(*destination);
        writer_.CloseInMemory();
        Fail(kCouldNotOpen);
      }
      file.write(reinterpret_cast<const char*>(data.data()),
                 static_cast<std::streamsize>(data.size()));
      written = !file.fail();
      file.clear();
      file.close();
      closed = !file.fail();
    } else {
      written = Platform_ns::WriteAllBytes(destination->fileDescriptor, data.data(), data.size(),
                                           GoOnAfterSignal);
      closed = true;
    }

    if (!written) {
      if (!CloseDestination(*destination) || !closed) {
        consoleError_ << kCloseAfterFailedWrite << std::flush;
      }
      if (!RemoveTemporary(*destination)) consoleError_ << kRemovalDenied << std::flush;
      writer_.CloseInMemory();
      Fail(kErrorWriting);
    }

    writer_.CloseInMemory();
    if (!CloseDestination(*destination) || !closed) {
      RemoveTemporary(*destination);
      Fail(kCouldNotClose);
    }
    if (destination->temporaryPath.empty()) return;
    TakeOverOwnerAndRights(*destination);
    if (Platform_ns::RenameOver(destination->temporaryPath, destination->finalPath)) {
      RemoveTemporary(*destination);
      Fail(kErrorWriting);
    }
    // The rename is only safe from a power cut once the folder's list of names is written.
    Platform_ns::SyncFolder(Platform_ns::FolderPart(destination->finalPath));
  }

  std::mutex& WriteLock() override { return writeLock_; }

 private:
  std::ostream& consoleError_;
  bool compressed_ = true;
  bool dataWritten_ = false;
  UEFFormat_ns::UEFFormatWriting writer_;
  std::mutex writeLock_;
};

}  // namespace

std::unique_ptr<UEF> CreateUEF(std::ostream& consoleError) {
  return std::make_unique<UEFImplementation>(consoleError);
}

}  // namespace OutputFiles_ns
