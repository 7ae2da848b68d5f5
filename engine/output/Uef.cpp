// The UEF output file: the in-memory UEF file of the run, its chunk writer, the "tape data
// written" mark, and the writing of the whole file to the drive, gzip-compressed or plain.
// Output stage.
//
// The file reaches the drive only complete, the way every output is written
// (engine/common/Outputfile.h). A write that fails leaves an existing file of that name as it
// was.
#include "engine/output/Uef.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/common/Interruption.h"
#include "engine/common/Outputfile.h"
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
    // A link that another user left in a shared folder is not followed: it would choose which
    // file this run replaces, with this user's rights.
    if (OutputFile_ns::IsPlantedLink(writer_.FileName())) {
      writer_.CloseInMemory();
      throw std::runtime_error(kForeignLink);
    }
    OutputFile_ns::OutputFile file;
    // The interrupted file is not worth waiting for a reader: the user wants the run to end.
    if (writer_.FileName().empty() ||
        file.Open(writer_.FileName(), !Interruption_ns::ActingOnInterruption())) {
      writer_.CloseInMemory();
      Fail(kCouldNotOpen);
    }
    const std::vector<std::uint8_t>& data = writer_.Data();
    bool written = false;
    bool closed = false;
    if (compressed_) {
      GZStream_ns::ogzstream gzip;
      const int gzipDescriptor = Platform_ns::DuplicateFile(file.Descriptor());
      if (gzipDescriptor >= 0) gzip.open(gzipDescriptor);
      if (gzipDescriptor < 0 || !gzip.is_open()) {
        file.Discard();
        writer_.CloseInMemory();
        Fail(kCouldNotOpen);
      }
      gzip.write(reinterpret_cast<const char*>(data.data()),
                 static_cast<std::streamsize>(data.size()));
      written = !gzip.fail();
      gzip.clear();
      gzip.close();
      closed = !gzip.fail();
    } else {
      written = file.Write(data.data(), data.size(), GoOnAfterSignal);
      closed = true;
    }

    if (!written) {
      if (!file.Close() || !closed) consoleError_ << kCloseAfterFailedWrite << std::flush;
      if (!file.Discard()) consoleError_ << kRemovalDenied << std::flush;
      writer_.CloseInMemory();
      Fail(kErrorWriting);
    }

    writer_.CloseInMemory();
    if (!file.Close() || !closed) {
      file.Discard();
      Fail(kCouldNotClose);
    }
    if (file.PutInPlace()) Fail(kErrorWriting);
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
