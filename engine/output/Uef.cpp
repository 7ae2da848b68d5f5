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

/// Where the bytes go: a new temporary file beside the target that is renamed over it at the
/// end, or, for a target that is a device or a pipe, the target itself.
struct Destination {
  int fileDescriptor = -1;
  std::string temporaryPath;  // empty when writing straight into the target
  std::string finalPath;
};

/// Opens where the file will be written; nothing when an ordinary open of the target for
/// writing would have been refused, or no new file can be made beside it.
std::optional<Destination> OpenDestination(const std::string& target) {
  if (target.empty()) return std::nullopt;
  Destination destination;
  // Replace what a symbolic link points to, not the link, as writing through it would.
  destination.finalPath = Platform_ns::FileBehind(target);
  switch (Platform_ns::KindOf(destination.finalPath)) {
    case Platform_ns::FileKind::kMissing:
      break;
    case Platform_ns::FileKind::kDirectory:
      return std::nullopt;
    case Platform_ns::FileKind::kOther:
      destination.fileDescriptor = Platform_ns::OpenForWriting(destination.finalPath);
      if (destination.fileDescriptor < 0) return std::nullopt;
      return destination;
    case Platform_ns::FileKind::kRegular:
      if (!Platform_ns::MayWrite(destination.finalPath)) return std::nullopt;
      break;
  }
  // A new file beside the target ("tape.hq.uef.Xy3k9Q") takes the bytes first.
  destination.fileDescriptor =
      Platform_ns::CreateUniqueFile(destination.finalPath + ".", "", destination.temporaryPath);
  if (destination.fileDescriptor < 0) return std::nullopt;
  return destination;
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
    std::optional<Destination> destination = OpenDestination(writer_.FileName());
    if (!destination) {
      writer_.CloseInMemory();
      throw std::runtime_error(kCouldNotOpen);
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
        throw std::runtime_error(kCouldNotOpen);
      }
      file.write(reinterpret_cast<const char*>(data.data()),
                 static_cast<std::streamsize>(data.size()));
      written = !file.fail();
      file.clear();
      file.close();
      closed = !file.fail();
    } else {
      written = Platform_ns::WriteAllBytes(destination->fileDescriptor, data.data(), data.size());
      closed = true;
    }

    if (!written) {
      if (!CloseDestination(*destination) || !closed) {
        consoleError_ << kCloseAfterFailedWrite << std::flush;
      }
      if (!RemoveTemporary(*destination)) consoleError_ << kRemovalDenied << std::flush;
      writer_.CloseInMemory();
      throw std::runtime_error(kErrorWriting);
    }

    writer_.CloseInMemory();
    if (!CloseDestination(*destination) || !closed) {
      RemoveTemporary(*destination);
      throw std::runtime_error(kCouldNotClose);
    }
    if (!destination->temporaryPath.empty() &&
        Platform_ns::RenameOver(destination->temporaryPath, destination->finalPath)) {
      RemoveTemporary(*destination);
      throw std::runtime_error(kErrorWriting);
    }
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
