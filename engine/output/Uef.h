// The UEF output file: owns the in-memory UEF file, hands out its chunk writer, remembers
// whether tape data was written, and writes the file to the drive (gzip unless -c).
// Output stage.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>

#include "engine/common/Noncopyable.h"
#include "engine/output/Uefformatwriting.h"

namespace OutputFiles_ns {

class UEF : Common_ns::noncopyable {
 public:
  virtual ~UEF() = default;
  /// Option -c: write the file plain instead of gzip-compressed.
  virtual void SetUncompressed() = 0;
  virtual void ClearDataWritten() = 0;
  /// True once a writer was requested for tape data (carrier, data block, security cycles).
  virtual bool DataWritten() const = 0;
  /// The chunk writer; marksData = true for carrier tones, data blocks and security cycles.
  virtual UEFFormat_ns::UEFFormatWriting& Writer(bool marksData) = 0;
  /// Writes the in-memory file to the drive (the name given to OpenInMemory) through a new
  /// temporary file in the same folder that is renamed over the target only when complete, then
  /// closes the in-memory file. Throws "Could not open output UEF file on drive", "Error writing
  /// UEF file on drive" or "Could not close UEF file on drive"; an existing file of that name is
  /// then left as it was, and the in-memory file is closed all the same.
  virtual void WriteToDrive() = 0;
  /// Serialises the conversion thread's chunk writes with another thread that must write a
  /// chunk or the whole file (the interruption handler). The UEF never takes it itself: whoever
  /// writes from more than one thread holds it around Writer(...) calls and WriteToDrive().
  virtual std::mutex& WriteLock() = 0;
};

extern UEF* gUEF;

std::unique_ptr<UEF> CreateUEF(std::ostream& consoleError);

}  // namespace OutputFiles_ns
