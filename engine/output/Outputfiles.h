// The LOG file and the report stream: every report reaches the LOG file and the console at once.
// Output stage; every stage that reports writes through Stream().
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "engine/common/Noncopyable.h"

namespace StreamSplitter_ns {

/// A stream buffer without a buffer of its own that passes every character to two others: the
/// first (the LOG file's) always before the second (the console's). A sink that is not connected
/// (null) is skipped; a sink that refuses a character or a flush is remembered as failed and
/// skipped from then on. The tee itself never fails: losing the console must not lose the LOG,
/// and losing the LOG must not silence the console.
class TeeStreamBuf : public std::streambuf, Common_ns::noncopyable {
 public:
  TeeStreamBuf(std::streambuf* first, std::streambuf* second);

  /// Connects two new sinks (either may be null) and forgets earlier failures.
  void Connect(std::streambuf* first, std::streambuf* second);
  /// True once the first (second) sink refused a character or a flush since it was connected.
  bool FirstFailed() const { return firstFailed_; }
  bool SecondFailed() const { return secondFailed_; }

 protected:
  int_type overflow(int_type character) override;
  std::streamsize xsputn(const char_type* text, std::streamsize count) override;
  int sync() override;

 private:
  std::streambuf* first_;
  std::streambuf* second_;
  bool firstFailed_ = false;
  bool secondFailed_ = false;
};

/// The report stream: an output stream over its own TeeStreamBuf, formatted for reports: fill
/// character '0', upper-case hexadecimal digits and exponent letter, floating values with 7
/// significant digits in the default notation (0.02 prints as 0.02, 12345678.9 as 1.234568E+07).
class Tee : public std::ostream {
 public:
  Tee(std::streambuf* first, std::streambuf* second);
  TeeStreamBuf& Buffer() { return buffer_; }
  const TeeStreamBuf& Buffer() const { return buffer_; }

 private:
  TeeStreamBuf buffer_;
};

}  // namespace StreamSplitter_ns

namespace OutputFiles_ns {

/// Sees every line of the LOG file as it is written, without its line end: what the map of the
/// tape shows of the LOG is taken this way, never by reading the LOG file back (it may be a
/// pipe, or replaced meanwhile).
class LogLineWatcher {
 public:
  virtual ~LogLineWatcher() = default;
  virtual void Line(const std::string& line) = 0;
};

class Log : Common_ns::noncopyable {
 public:
  virtual ~Log() = default;
  /// Opens (truncating) the LOG file in text mode. A LOG that cannot be created is reported on
  /// the console's error stream and the reports still reach the console. Throws only when
  /// another run is writing the same LOG ("The LOG file <name> is being written by another run:
  /// wait for it to end"), which leaves that LOG untouched.
  virtual void Open(const std::string& fileName) = 0;
  /// Flushes the report stream and closes the LOG file; nothing when it is not open. A LOG that
  /// could not be written completely is reported on the console's error stream ("Error writing
  /// the LOG file <name>"). From then on reports are dropped silently.
  virtual void Close() = 0;
  /// Detail lines wanted (option -v clears it).
  virtual bool Verbose() const = 0;
  virtual void SetNotVerbose() = 0;
  /// Troubleshooting lines wanted (option -r sets it).
  virtual bool Report() const = 0;
  virtual void SetReport() = 0;
  /// The report stream: fill '0', upper case, 7 significant digits. Flush after each message.
  /// Between Open and Close it reaches the LOG file and the console; outside it reaches nothing.
  virtual std::ostream& Stream() = 0;
  /// True when the LOG file could not be created or written: the run must not report success.
  virtual bool LogFailed() const = 0;
  /// True while the LOG file is open.
  virtual bool IsOpen() const = 0;
  /// From the next Open on, every line that reaches the LOG file goes to the watcher as well
  /// (null: none). A LOG that keeps nothing in memory has nothing to show.
  virtual void Watch(LogLineWatcher* /*watcher*/) {}
};

/// The Log of the running engine.
extern Log* gLog;

/// The Log whose report stream tees into the LOG file and the given console stream; failures
/// to create the LOG are reported on consoleError.
std::unique_ptr<Log> CreateLog(std::ostream& console, std::ostream& consoleError);

}  // namespace OutputFiles_ns
