// The LOG file and the report stream: every report reaches the console and the LOG file at once.
// Output stage; every stage that reports writes through Stream().
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "engine/common/Noncopyable.h"

namespace OutputFiles_ns {

class Log : unspecified1_ns::noncopyable {
 public:
  virtual ~Log() = default;
  /// Opens (truncating) the LOG file in text mode. Never throws: a LOG that cannot be created is
  /// reported on standard error and the reports still reach the console.
  virtual void Open(const std::string& fileName) = 0;
  /// Flushes the report stream and closes the LOG file; nothing when it is not open.
  virtual void Close() = 0;
  /// Detail lines wanted (option -v clears it).
  virtual bool Verbose() const = 0;
  virtual void SetNotVerbose() = 0;
  /// Troubleshooting lines wanted (option -r sets it).
  virtual bool Report() const = 0;
  virtual void SetReport() = 0;
  /// The report stream: fill '0', upper case, 7 significant digits. Flush after each message.
  virtual std::ostream& Stream() = 0;
  /// True when the LOG file could not be created or written: the run must not report success.
  virtual bool LogFailed() const = 0;
  /// True while the LOG file is open.
  virtual bool IsOpen() const = 0;
};

/// The Log of the running engine.
extern Log* gLog;

/// The Log whose report stream tees into the LOG file and the given console stream; failures
/// to create the LOG are reported on consoleError.
std::unique_ptr<Log> CreateLog(std::ostream& console, std::ostream& consoleError);

}  // namespace OutputFiles_ns
