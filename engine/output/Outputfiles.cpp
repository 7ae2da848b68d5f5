// The LOG file and the report stream that tees every report into the LOG file and the console.
// Output stage.
#include "engine/output/Outputfiles.h"

#include <fstream>
#include <ios>
#include <stdexcept>
#include <string>

#include "engine/common/Globals.h"
#include "engine/common/Interruption.h"
#include "platform/Files.h"

namespace StreamSplitter_ns {

namespace {

/// Floating values in reports carry 7 significant digits, like the measured gap lengths and
/// base frequencies they show.
constexpr std::streamsize kReportSignificantDigits = 7;

/// Hands one character to a sink that has not failed yet; a refusal marks it failed for good.
void PutCharacter(std::streambuf* sink, bool& failed, char character) {
  if (sink == nullptr || failed) return;
  if (std::streambuf::traits_type::eq_int_type(sink->sputc(character),
                                               std::streambuf::traits_type::eof())) {
    failed = true;
  }
}

void PutText(std::streambuf* sink, bool& failed, const char* text, std::streamsize count) {
  if (sink == nullptr || failed) return;
  if (sink->sputn(text, count) != count) failed = true;
}

void Synchronise(std::streambuf* sink, bool& failed) {
  if (sink == nullptr || failed) return;
  if (sink->pubsync() == -1) failed = true;
}

}  // namespace

TeeStreamBuf::TeeStreamBuf(std::streambuf* first, std::streambuf* second)
    : first_(first), second_(second) {}

void TeeStreamBuf::Connect(std::streambuf* first, std::streambuf* second) {
  first_ = first;
  second_ = second;
  firstFailed_ = false;
  secondFailed_ = false;
}

TeeStreamBuf::int_type TeeStreamBuf::overflow(int_type character) {
  if (traits_type::eq_int_type(character, traits_type::eof())) {
    return traits_type::not_eof(character);
  }
  const char_type asCharacter = traits_type::to_char_type(character);
  PutCharacter(first_, firstFailed_, asCharacter);
  PutCharacter(second_, secondFailed_, asCharacter);
  return character;
}

std::streamsize TeeStreamBuf::xsputn(const char_type* text, std::streamsize count) {
  PutText(first_, firstFailed_, text, count);
  PutText(second_, secondFailed_, text, count);
  return count;
}

int TeeStreamBuf::sync() {
  Synchronise(first_, firstFailed_);
  Synchronise(second_, secondFailed_);
  return 0;
}

Tee::Tee(std::streambuf* first, std::streambuf* second)
    : std::ostream(nullptr), buffer_(first, second) {
  rdbuf(&buffer_);
  fill('0');
  setf(std::ios::uppercase);
  precision(kReportSignificantDigits);
}

}  // namespace StreamSplitter_ns

namespace OutputFiles_ns {

Log* gLog = nullptr;

namespace {

constexpr const char* kCouldNotCreateLog = "Could not create the LOG file ";
constexpr const char* kErrorWritingLog = "Error writing the LOG file ";
constexpr const char* kTheLogFile = "The LOG file ";
constexpr const char* kLogHeldElsewhere = " is being written by another run: wait for it to end";

/// The LOG file's own stream buffer with a watcher beside it: every character goes to the file
/// first; the watcher gets each line whole once its line end went to the file.
class WatchedBuf : public std::streambuf {
 public:
  void Connect(std::streambuf* file, LogLineWatcher* watcher) {
    file_ = file;
    watcher_ = watcher;
    line_.clear();
  }
  /// A last line without a line end reaches the watcher too.
  void FinishLine() {
    if (watcher_ != nullptr && !line_.empty()) watcher_->Line(line_);
    line_.clear();
  }

 protected:
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(0);
    const int_type put = file_->sputc(traits_type::to_char_type(character));
    if (!traits_type::eq_int_type(put, traits_type::eof())) {
      Watch(traits_type::to_char_type(character));
    }
    return put;
  }
  std::streamsize xsputn(const char_type* text, std::streamsize count) override {
    const std::streamsize put = file_->sputn(text, count);
    // Without the map nothing watches, and the text goes to the file untouched.
    if (watcher_ != nullptr) {
      for (std::streamsize i = 0; i < put; ++i) Watch(text[i]);
    }
    return put;
  }
  int sync() override { return file_->pubsync(); }

 private:
  void Watch(char character) {
    if (watcher_ == nullptr) return;
    if (character != '\n') {
      line_ += character;
      return;
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    watcher_->Line(line_);
    line_.clear();
  }

  std::streambuf* file_ = nullptr;
  LogLineWatcher* watcher_ = nullptr;
  std::string line_;
};

class LogImplementation final : public Log {
 public:
  LogImplementation(std::ostream& console, std::ostream& consoleError)
      : console_(console), consoleError_(consoleError), stream_(nullptr, nullptr) {}

  ~LogImplementation() override { Close(); }

  void Open(const std::string& fileName) override {
    Close();
    // Two runs writing one LOG would leave a mixture of both; the second refuses before it
    // empties the file. The hold is taken before the file is emptied, and kept until it is
    // closed.
    if (hold_.Take(fileName) == Platform_ns::FileHold::Outcome::kHeldElsewhere) {
      throw std::runtime_error(kTheLogFile + fileName + kLogHeldElsewhere);
    }
    fileName_ = fileName;
    {
      // A LOG that is a named pipe waits for its reader; a console control signal ends the wait.
      const Interruption_ns::BreakableWait wait;
      file_.open(fileName, std::ios::out | std::ios::trunc);
    }
    // Option -q: the LOG file keeps every report, the console none.
    std::streambuf* console = Globals_ns::ConsoleQuiet() ? nullptr : console_.rdbuf();
    if (file_.is_open()) {
      watched_.Connect(file_.rdbuf(), watcher_);
      stream_.Buffer().Connect(&watched_, console);
    } else {
      // The run goes on without its LOG: the console still shows every report, and the main
      // program learns through LogFailed() that the run cannot count as a success.
      openFailed_ = true;
      consoleError_ << kCouldNotCreateLog << fileName << '\n' << std::flush;
      stream_.Buffer().Connect(nullptr, console);
    }
    stream_.clear();
    reporting_ = true;
  }

  void Close() override {
    if (!reporting_) return;
    stream_.flush();
    if (stream_.Buffer().FirstFailed()) writeFailed_ = true;
    stream_.Buffer().Connect(nullptr, nullptr);
    watched_.FinishLine();
    // The watcher is asked for again by each run that wants it.
    watched_.Connect(nullptr, nullptr);
    watcher_ = nullptr;
    reporting_ = false;
    if (file_.is_open()) {
      file_.close();
      if (file_.fail()) writeFailed_ = true;
      // A LOG that lost reports must not pass silently (a full drive, a size limit).
      if (writeFailed_) consoleError_ << kErrorWritingLog << fileName_ << '\n' << std::flush;
    }
    hold_.Release();
  }

  bool Verbose() const override { return verbose_; }
  void SetNotVerbose() override { verbose_ = false; }
  bool Report() const override { return report_; }
  void SetReport() override { report_ = true; }
  std::ostream& Stream() override { return stream_; }

  bool LogFailed() const override {
    return openFailed_ || writeFailed_ || (reporting_ && stream_.Buffer().FirstFailed());
  }

  bool IsOpen() const override { return file_.is_open(); }
  void Watch(LogLineWatcher* watcher) override { watcher_ = watcher; }

 private:
  std::ostream& console_;
  std::ostream& consoleError_;
  Platform_ns::FileHold hold_;
  std::ofstream file_;
  WatchedBuf watched_;
  LogLineWatcher* watcher_ = nullptr;
  std::string fileName_;
  StreamSplitter_ns::Tee stream_;
  bool verbose_ = true;
  bool report_ = false;
  bool reporting_ = false;
  bool openFailed_ = false;
  bool writeFailed_ = false;
};

}  // namespace

std::unique_ptr<Log> CreateLog(std::ostream& console, std::ostream& consoleError) {
  return std::make_unique<LogImplementation>(console, consoleError);
}

}  // namespace OutputFiles_ns
