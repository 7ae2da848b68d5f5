// The LOG file and the report stream: every report reaches the LOG and the console, the LOG
// always first; a console that fails never costs the LOG, and a LOG that fails never silences
// the console.
#include "engine/output/Outputfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iomanip>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/output/OutputTestSupport.h"
#include "tests/support/EngineFixture.h"

namespace {

using OutputTestSupport::AsText;
using OutputTestSupport::ReadFile;

/// Both sinks append to one journal, so the order in which they received text can be read.
struct JournalEntry {
  char sink;  // 'L' for the LOG, 'C' for the console
  std::string text;
  bool isSync;
};

class JournalBuf : public std::streambuf {
 public:
  JournalBuf(char sink, std::vector<JournalEntry>& journal) : sink_(sink), journal_(journal) {}

 protected:
  int_type overflow(int_type character) override {
    if (!traits_type::eq_int_type(character, traits_type::eof())) {
      journal_.push_back({sink_, std::string(1, traits_type::to_char_type(character)), false});
    }
    return traits_type::not_eof(character);
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    journal_.push_back({sink_, std::string(text, static_cast<std::size_t>(count)), false});
    return count;
  }
  int sync() override {
    journal_.push_back({sink_, "", true});
    return 0;
  }

 private:
  char sink_;
  std::vector<JournalEntry>& journal_;
};

/// A console that has gone away: it refuses every character and every flush.
class RefusingBuf : public std::streambuf {
 public:
  int calls = 0;

 protected:
  int_type overflow(int_type) override {
    ++calls;
    return traits_type::eof();
  }
  std::streamsize xsputn(const char*, std::streamsize) override {
    ++calls;
    return 0;
  }
  int sync() override {
    ++calls;
    return -1;
  }
};

void WriteReports(std::ostream& stream) {
  stream << "Found : " << 12 << ' ' << 'X' << "\n" << std::flush;
  stream << "Gap of " << 0.5 << " seconds\n" << std::flush;
}

constexpr const char* kReports = "Found : 12 X\nGap of 0.5 seconds\n";

TEST(TeeStreamBuf, LogReceivesEveryCharacterBeforeTheConsole) {
  std::vector<JournalEntry> journal;
  JournalBuf log('L', journal);
  JournalBuf console('C', journal);
  StreamSplitter_ns::Tee tee(&log, &console);

  WriteReports(tee);

  std::string logText;
  std::string consoleText;
  int logSyncs = 0;
  int consoleSyncs = 0;
  for (const JournalEntry& entry : journal) {
    if (entry.sink == 'L') {
      logText += entry.text;
      logSyncs += entry.isSync ? 1 : 0;
    } else {
      consoleText += entry.text;
      consoleSyncs += entry.isSync ? 1 : 0;
      // The console never shows what the LOG has not been given yet, nor a flush ahead of it.
      EXPECT_EQ(logText.compare(0, consoleText.size(), consoleText), 0);
      EXPECT_GE(logSyncs, consoleSyncs);
    }
  }
  EXPECT_EQ(logText, kReports);
  EXPECT_EQ(consoleText, kReports);
  EXPECT_EQ(consoleSyncs, 2);
}

TEST(TeeStreamBuf, FailingConsoleNeverStopsTheLog) {
  std::stringbuf log;
  RefusingBuf console;
  StreamSplitter_ns::Tee tee(&log, &console);

  WriteReports(tee);

  EXPECT_EQ(log.str(), kReports);
  EXPECT_TRUE(tee.good());
  EXPECT_TRUE(tee.Buffer().SecondFailed());
  EXPECT_FALSE(tee.Buffer().FirstFailed());
  EXPECT_EQ(console.calls, 1) << "a console that failed once is left alone";
}

class LogTest : public TestSupport::EngineTest {
 protected:
  OutputFiles_ns::Log& log() { return *OutputFiles_ns::gLog; }
  TestSupport::TempDir folder;
};

TEST_F(LogTest, ReportsReachTheReplacedLogFileAndTheConsole) {
  const std::string logName = folder.File("tape.log").string();
  OutputTestSupport::WriteFile(logName, "a much longer LOG of an earlier run\n");

  log().Open(logName);
  EXPECT_TRUE(log().IsOpen());
  WriteReports(log().Stream());
  log().Close();

  EXPECT_EQ(AsText(ReadFile(logName)), kReports);
  EXPECT_EQ(engine.console.str(), kReports);
  EXPECT_FALSE(log().LogFailed());
  EXPECT_FALSE(log().IsOpen());
}

TEST_F(LogTest, AfterCloseReportsReachNothingAndRaiseNothing) {
  const std::string logName = folder.File("tape.log").string();
  log().Open(logName);
  log().Stream() << "last line\n" << std::flush;
  log().Close();

  log().Stream() << "too late\n" << std::flush;
  log().Close();

  EXPECT_EQ(AsText(ReadFile(logName)), "last line\n");
  EXPECT_EQ(engine.console.str(), "last line\n");
  EXPECT_TRUE(log().Stream().good());
}

TEST_F(LogTest, LogThatCannotBeCreatedIsReportedAndTheConsoleGoesOn) {
  const std::string logName = (folder.Path() / "absent" / "tape.log").string();

  log().Open(logName);
  WriteReports(log().Stream());
  log().Close();

  EXPECT_EQ(engine.consoleError.str(), "Could not create the LOG file " + logName + "\n");
  EXPECT_EQ(engine.console.str(), kReports);
  EXPECT_TRUE(log().LogFailed());
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "absent"));
}

TEST_F(LogTest, WriteErrorOnTheLogFileIsRememberedAndTheConsoleGoesOn) {
  // /dev/full accepts the open and refuses every write, as a full disk does.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  log().Open("/dev/full");
  EXPECT_FALSE(log().LogFailed());

  WriteReports(log().Stream());
  EXPECT_TRUE(log().LogFailed());
  log().Close();

  EXPECT_EQ(engine.console.str(), kReports);
  EXPECT_TRUE(log().LogFailed());
  // A LOG that lost reports does not pass silently.
  EXPECT_EQ(engine.consoleError.str(), "Error writing the LOG file /dev/full\n");
}

// Two runs on one recording at once: the second refuses the LOG the first is writing, before it
// empties it, and may have it once the first has closed it.
TEST_F(LogTest, LogThatAnotherRunWritesIsRefusedAndLeftAlone) {
  const std::string logName = folder.File("tape.log").string();
  log().Open(logName);
  log().Stream() << "the first run\n" << std::flush;

  std::ostringstream otherConsole;
  std::ostringstream otherError;
  const std::unique_ptr<OutputFiles_ns::Log> other =
      OutputFiles_ns::CreateLog(otherConsole, otherError);
  try {
    other->Open(logName);
    ADD_FAILURE() << "the second run opened the LOG";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "The LOG file " + logName + " is being written by another run: wait for it to end");
  }
  EXPECT_FALSE(other->IsOpen());
  log().Stream() << "goes on\n" << std::flush;
  log().Close();
  EXPECT_EQ(AsText(ReadFile(logName)), "the first run\ngoes on\n");

  other->Open(logName);
  other->Stream() << "the second run\n" << std::flush;
  other->Close();
  EXPECT_EQ(AsText(ReadFile(logName)), "the second run\n");
  EXPECT_EQ(otherError.str(), "");
}

struct FormatRow {
  std::string name;
  std::function<void(std::ostream&)> write;
  std::string expected;
};

void PrintTo(const FormatRow& row, std::ostream* out) {
  *out << row.name;
}

class ReportFormat : public ::testing::TestWithParam<FormatRow> {};

TEST_P(ReportFormat, PrintsAsReportsShowNumbers) {
  TestSupport::TestEngine engine;
  TestSupport::TempDir folder;
  OutputFiles_ns::gLog->Open(folder.File("tape.log").string());
  GetParam().write(OutputFiles_ns::gLog->Stream());
  OutputFiles_ns::gLog->Stream() << std::flush;
  EXPECT_EQ(engine.console.str(), GetParam().expected);
}

const FormatRow kFormatRows[] = {
    {"ShortGapInSeconds", [](std::ostream& s) { s << 0.02; }, "0.02"},
    {"LargeValueWithUpperCaseExponent", [](std::ostream& s) { s << 12345678.9; }, "1.234568E+07"},
    {"SevenSignificantDigits", [](std::ostream& s) { s << 1234.56789; }, "1234.568"},
    {"WholeFloatWithoutPoint", [](std::ostream& s) { s << 1200.0F; }, "1200"},
    {"HexByteUpperCaseZeroFilled",
     [](std::ostream& s) { s << std::hex << std::setw(2) << 10 << ' ' << 255; }, "0A FF"},
    {"TimeFieldZeroFilled", [](std::ostream& s) { s << std::setw(2) << 7; }, "07"},
    {"IntegersInDecimal", [](std::ostream& s) { s << 131072; }, "131072"},
};

INSTANTIATE_TEST_SUITE_P(Log, ReportFormat, ::testing::ValuesIn(kFormatRows),
                         [](const auto& row) { return row.param.name; });

}  // namespace

namespace {

struct LineRecorder final : OutputFiles_ns::LogLineWatcher {
  void Line(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

}  // namespace

// The map takes the LOG's lines as they are written: each line once, whole, without its line
// end, the last one even without one; the file holds exactly the same, and a watcher is asked
// for again by each run.
TEST_F(LogTest, AWatcherSeesEveryLineAsTheFileGetsIt) {
  const std::string logName = folder.File("tape.log").string();
  LineRecorder watcher;
  log().Watch(&watcher);
  log().Open(logName);
  log().Stream() << "one\ntw" << std::flush;
  EXPECT_EQ(watcher.lines, std::vector<std::string>{"one"});
  log().Stream() << 'o' << '\n' << "\r\n" << 3 << std::flush;
  log().Close();
  EXPECT_EQ(watcher.lines, (std::vector<std::string>{"one", "two", "", "3"}));
  EXPECT_EQ(AsText(ReadFile(logName)), "one\ntwo\n\r\n3");

  log().Open(logName);
  log().Stream() << "second run\n" << std::flush;
  log().Close();
  EXPECT_EQ(watcher.lines.size(), 4U);
}
