// Every output of a run is written as carefully as the UEF file: the report (-j), the map (-m),
// the kept CSW file (-k) and the LOG. The real launchers run against links, pipes, devices,
// write protection, names spelt another way, missing folders, drive limits and signals, one row
// per way a file could be lost, and leave every file the user did not ask to replace as it was.
// Runs by another user are in UserFilesTest (planted links) and at the end of this file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/BackgroundProgram.h"
#include "tests/support/ExampleTape.h"
#include "tests/support/LauncherRun.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using TestSupport::RunOptions;
using TestSupport::RunResult;
using TestSupport::TempDir;

// RunIn, the background run and ReachableProgram all find their files through this one folder, so
// a launcher and its "DLL.so" engine are taken from the same place.
fs::path Program(const std::string& name) {
  return TestSupport::LauncherFolder() / name;
}

// Built on the first call and then shared, so each later call hands out the same bytes. The tests
// write them to a folder of their own and compare against them afterwards.
const Bytes& ExampleCsw() {
  static const Bytes csw = TestSupport::MakeExampleTape().csw;
  return csw;
}

/// A short BBC tape as an 8-bit WAV file, followed by seconds of loud noise (whose pulses make
/// a kept CSW file many times larger than the UEF file).
Bytes TapeWav(double noiseSeconds = 0.0) {
  constexpr int kRate = 44100;
  TestSupport::TapeWriter tape;
  tape.Gap(0.3);
  TestSupport::BbcFileOptions file;
  file.name = "KEEP";
  // The cast keeps the low eight bits: i = 36 gives 255, i = 37 gives 262, stored as 6. The data
  // therefore runs through changing values instead of one repeated byte.
  for (int i = 0; i < 300; ++i) file.data.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  TestSupport::WriteBbcFile(tape, file);
  tape.Gap(0.2);
  std::vector<std::int8_t> samples = TestSupport::RenderSamples(tape.Halves(), kRate, {}, {});
  // The fixed seed makes the noise repeat from run to run, so a size limit that the pulses exceed
  // once is exceeded the next time too. The levels from -100 to 100 fit a signed 8-bit sample
  // without wrapping.
  std::minstd_rand noise(7);
  std::uniform_int_distribution<int> level(-100, 100);
  // With the default of 0.0 seconds the loop adds nothing; 20.0 seconds add 20 * 44100 = 882000
  // samples.
  for (int i = 0; i < static_cast<int>(noiseSeconds * kRate); ++i) {
    samples.push_back(static_cast<std::int8_t>(level(noise)));
  }
  return TestSupport::WavBytes(samples, kRate, {});
}

const Bytes& SmallWav() {
  static const Bytes wav = TapeWav();
  return wav;
}

// The same call supplies the input of a run and the bytes it is compared with afterwards. That
// works because both recordings are cached; a recording made anew with other bytes would look like
// a changed input.
const Bytes& Recording(const std::string& input) {
  return input.ends_with(".wav") ? SmallWav() : ExampleCsw();
}

// The options are taken by value, so the folder and the environment set here do not reach the
// caller's own copy. Relative names such as "t.csw" in the arguments are resolved in the run's
// folder.
RunResult RunIn(const std::string& program, const fs::path& folder,
                const std::vector<std::string>& arguments, RunOptions options = {}) {
  options.workingDirectory = folder;
  // Settings are looked up inside the test's folder, so those of the person running the tests have
  // no influence. Names leaves this entry out, or the expected lists would depend on whether a run
  // created it.
  options.environment.emplace_back("XDG_CONFIG_HOME", (folder / ".settings").string());
  return TestSupport::RunProgram(Program(program), arguments, options);
}

// A directory iterator gives no particular order, hence the sort; expected lists must be written
// in the same byte order, for example "t.hq.csw" before "t.wav". Only the top level is listed, and
// a link counts under its own name.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != ".settings") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// stat follows links, so for a link this is the mode of its target. The mask drops the file type
// and keeps the permission, set-id and sticky bits. If stat fails, the test is marked as failed
// and the zeroed status gives 0.
mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

std::string Text(const fs::path& path) {
  const Bytes bytes = TestSupport::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const fs::path& path, const std::string& text) {
  TestSupport::WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

// This text begins just as kReportStart does, which is how it passes for a report of the program.
// A check that a new report took its place therefore needs more than the start of the text.
constexpr const char* kOurOldReport = "{\n  \"report_format\": 1,\n  \"old\": true\n}\n";
constexpr const char* kReportStart = "{\n  \"report_format\":";
constexpr const char* kOldBytes = "old bytes the user keeps";

// ---------------------------------------------------------------------------------------------
// One row per fault: what is in the folder before the run, the options, and what must hold after.

struct FaultRow {
  const char* name;
  /// "t.csw", or "t.wav" for the rows that keep the pulses (standard edition only).
  const char* input;
  std::vector<std::string> options;
  // Runs after the recording has been written, so it may change, move or link that file. It may be
  // null when the folder needs nothing else.
  std::function<void(const fs::path&)> prepare;
  int exitCode;
  /// A part of standard error.
  const char* message;
  // Called without a null test, unlike prepare, so each row must supply one.
  std::function<void(const fs::path&)> check;
};

void PrintTo(const FaultRow& row, std::ostream* out) {
  *out << row.name;
}

// Each row is paired with each launcher; the test body skips the pairs whose edition lacks the
// option.
class OutputFault : public ::testing::TestWithParam<std::tuple<FaultRow, const char*>> {};

TEST_P(OutputFault, IsHandledAndLosesNoFile) {
  const auto& [row, program] = GetParam();
  const bool keeps = std::find(row.options.begin(), row.options.end(), "-k") != row.options.end();
  if (keeps && std::string(program) == "KasprelPe") {
    GTEST_SKIP() << "the Pellino edition keeps no pulses";
  }
  // -d: the recording is replaced by a copy with its DC offsets fixed.
  const bool fixes = std::find(row.options.begin(), row.options.end(), "-d") != row.options.end();
  if (fixes && std::string(program) == "Kasprel") {
    GTEST_SKIP() << "only the Pellino edition fixes DC offsets";
  }
  TempDir folder;
  folder.Write(row.input, Recording(row.input));
  if (row.prepare) row.prepare(folder.Path());
  std::vector<std::string> arguments = {"-i", row.input};
  arguments.insert(arguments.end(), row.options.begin(), row.options.end());
  const RunResult result = RunIn(program, folder.Path(), arguments);
  EXPECT_FALSE(result.timedOut);
  // Status 2 in the rows stands for a run that was refused, status 0 for one that went through.
  // The message is looked for as a part of standard error, so other lines around it do not matter.
  EXPECT_EQ(result.exitCode, row.exitCode) << result.standardError;
  EXPECT_TRUE(Contains(result.standardError, row.message)) << result.standardError;
  if (fixes) {
    EXPECT_NE(folder.Read(row.input), Recording(row.input)) << "the DC offsets were not fixed";
  } else {
    // This also guards the rows where an output name is a link to the recording: a run that wrote
    // through the link would change these bytes.
    EXPECT_EQ(folder.Read(row.input), Recording(row.input)) << "the recording changed";
  }
  row.check(folder.Path());
}

// A relative target is resolved from the folder that holds the link, not from the working
// directory of the test. "t.csw" therefore means the file beside the link, while "/dev/null" stays
// absolute.
void Link(const fs::path& folder, const std::string& target, const std::string& name) {
  fs::create_symlink(target, folder / name);
}

// The list is captured by copy because the returned function outlives this call. Comparing the
// whole folder also shows that a refused run left no LOG, no UEF and no temporary file.
std::function<void(const fs::path&)> OnlyInFolder(std::vector<std::string> names) {
  return [names](const fs::path& folder) { EXPECT_EQ(Names(folder), names); };
}

// The names become parts of test names, so they must be unique and hold only letters and digits.
// Output names follow from the input: t.csw gives t.json and t.html, and t.wav gives t.hq.csw in
// the standard edition.
const FaultRow kFaultRows[] = {
    {"ReportLinkedToTheInput",
     "t.csw",
     {"-j"},
     [](const fs::path& f) { Link(f, "t.csw", "t.json"); },
     2,
     "The report t.json is the input file",
     OnlyInFolder({"t.csw", "t.json"})},
    {"MapLinkedToTheInput",
     "t.csw",
     {"-m"},
     [](const fs::path& f) { Link(f, "t.csw", "t.html"); },
     2,
     "The map t.html is the input file",
     OnlyInFolder({"t.csw", "t.html"})},
    {"UefNamedLikeTheReport",
     "t.csw",
     {"-j", "-o", "t.json"},
     nullptr,
     2,
     "The output file is the report",
     OnlyInFolder({"t.csw"})},
    {"UefNamedLikeTheMapSpeltAnotherWay",
     "t.csw",
     {"-m", "-o", "./t.html"},
     nullptr,
     2,
     "The output file is the map",
     OnlyInFolder({"t.csw"})},
    {"ReportLinkedToADevice",
     "t.csw",
     {"-j"},
     [](const fs::path& f) { Link(f, "/dev/null", "t.json"); },
     0,
     "Report: t.json",
     [](const fs::path& f) {
       // symlink_status looks at the link itself, where status would follow it to the device. The
       // next check covers the other end: a run with enough rights that renamed a new file over
       // the target would turn the device into a regular file.
       EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f / "t.json")));
       EXPECT_TRUE(fs::is_character_file("/dev/null"));
     }},
    {"WriteProtectedReport",
     "t.csw",
     {"-j"},
     [](const fs::path& f) {
       WriteText(f / "t.json", kOurOldReport);
       // Renaming a new file over an old one needs write permission on the folder, not on the old
       // file. This mode alone would not keep the report, so the row passes only if the program
       // looks at the mode itself.
       fs::permissions(f / "t.json", fs::perms(0444));
     },
     2,
     "Cannot write the report t.json: it is write-protected",
     [](const fs::path& f) {
       EXPECT_EQ(Text(f / "t.json"), kOurOldReport);
       EXPECT_EQ(ModeOf(f / "t.json"), 0444U);
       EXPECT_EQ(Names(f), (std::vector<std::string>{"t.csw", "t.json"}));
     }},
    {"WriteProtectedMap",
     "t.csw",
     {"-m"},
     [](const fs::path& f) {
       WriteText(f / "t.html", kOldBytes);
       fs::permissions(f / "t.html", fs::perms(0444));
     },
     2,
     "Cannot write the map t.html: it is write-protected",
     [](const fs::path& f) { EXPECT_EQ(Text(f / "t.html"), kOldBytes); }},
    {"ReplacedReportAndMapKeepTheirModes",
     "t.csw",
     {"-j", "-m"},
     [](const fs::path& f) {
       WriteText(f / "t.json", kOurOldReport);
       // The two files get different modes, 0640 here and 0600 for the map, so no single default
       // mode for new files could satisfy both checks.
       fs::permissions(f / "t.json", fs::perms(0640));
       WriteText(f / "t.html", kOldBytes);
       fs::permissions(f / "t.html", fs::perms(0600));
     },
     0,
     "Map: t.html",
     [](const fs::path& f) {
       EXPECT_TRUE(Text(f / "t.json").starts_with(kReportStart));
       // The old report has the same start as a new one, so the check above would pass on an
       // untouched file; this one shows that it was replaced.
       EXPECT_NE(Text(f / "t.json"), kOurOldReport);
       EXPECT_NE(Text(f / "t.html"), kOldBytes);
       EXPECT_EQ(ModeOf(f / "t.json"), 0640U);
       EXPECT_EQ(ModeOf(f / "t.html"), 0600U);
     }},
    {"AJsonFileThatIsNoReport",
     "t.csw",
     {"-j"},
     [](const fs::path& f) { WriteText(f / "t.json", "{\"title\": \"Side A\"}\n"); },
     2,
     "The report t.json is a JSON file that is not a report of this program",
     [](const fs::path& f) {
       EXPECT_EQ(Text(f / "t.json"), "{\"title\": \"Side A\"}\n");
       EXPECT_EQ(Names(f), (std::vector<std::string>{"t.csw", "t.json"}));
     }},
    {"OurOldReportIsReplaced",
     "t.csw",
     {"-j"},
     [](const fs::path& f) { WriteText(f / "t.json", kOurOldReport); },
     0,
     "Report: t.json",
     [](const fs::path& f) {
       EXPECT_TRUE(Text(f / "t.json").starts_with(kReportStart));
       // The old report has no exit status in it, so finding one proves that the text is new.
       EXPECT_TRUE(Contains(Text(f / "t.json"), "\"exit_status\": 0"));
     }},
    {"UefInAMissingFolder",
     "t.csw",
     {"-o", "nodir/x.uef"},
     [](const fs::path& f) { WriteText(f / "t.log", kOldBytes); },
     2,
     "Cannot write the UEF file nodir/x.uef: No such file or directory",
     [](const fs::path& f) {
       // The earlier LOG still holds its old bytes: the missing folder is noticed before anything
       // in this folder is emptied or replaced.
       EXPECT_EQ(Text(f / "t.log"), kOldBytes);
       EXPECT_EQ(Names(f), (std::vector<std::string>{"t.csw", "t.log"}));
     }},
    {"UefInAFileTakenForAFolder",
     "t.csw",
     {"-o", "t.csw/x.uef"},
     nullptr,
     2,
     "Cannot write the UEF file t.csw/x.uef: Not a directory",
     OnlyInFolder({"t.csw"})},
    {"KeptCswSpeltAsTheUef",
     "t.wav",
     {"-k", "-o", "./t.hq.csw"},
     nullptr,
     2,
     "The output file is the kept CSW file",
     OnlyInFolder({"t.wav"})},
    {"UefLinkedToTheKeptCsw",
     "t.wav",
     {"-k", "-o", "o.uef"},
     [](const fs::path& f) {
       WriteText(f / "t.hq.csw", kOldBytes);
       // The two names have nothing in common, so comparing them as text would not show the clash;
       // only following the link reveals that both outputs are one file.
       Link(f, "t.hq.csw", "o.uef");
     },
     2,
     "The output file is the kept CSW file",
     [](const fs::path& f) { EXPECT_EQ(Text(f / "t.hq.csw"), kOldBytes); }},
    {"WriteProtectedKeptCsw",
     "t.wav",
     {"-k"},
     [](const fs::path& f) {
       WriteText(f / "t.hq.csw", kOldBytes);
       fs::permissions(f / "t.hq.csw", fs::perms(0444));
     },
     2,
     "Cannot write the kept CSW file t.hq.csw: it is write-protected",
     [](const fs::path& f) {
       EXPECT_EQ(Text(f / "t.hq.csw"), kOldBytes);
       EXPECT_EQ(Names(f), (std::vector<std::string>{"t.hq.csw", "t.wav"}));
     }},
    {"KeptCswNamedLikeAFolder",
     "t.wav",
     {"-k"},
     [](const fs::path& f) { fs::create_directory(f / "t.hq.csw"); },
     2,
     "Cannot write the kept CSW file t.hq.csw: a folder has that name",
     OnlyInFolder({"t.hq.csw", "t.wav"})},
    {"ReplacedKeptCswKeepsItsMode",
     "t.wav",
     {"-k"},
     [](const fs::path& f) {
       WriteText(f / "t.hq.csw", kOldBytes);
       fs::permissions(f / "t.hq.csw", fs::perms(0600));
     },
     0,
     "Kept CSW: t.hq.csw",
     [](const fs::path& f) {
       EXPECT_TRUE(Text(f / "t.hq.csw").starts_with("Compressed Square Wave"));
       EXPECT_EQ(ModeOf(f / "t.hq.csw"), 0600U);
     }},
    // The recording corrected in place (-d) is an output too: a new file that takes its place
    // with its mode, leaving no copy behind, and through a link of the user's own the file the
    // link leads to, the link staying a link.
    {"FixedRecordingKeepsItsMode",
     "t.wav",
     {"-d"},
     [](const fs::path& f) { fs::permissions(f / "t.wav", fs::perms(0640)); },
     0,
     "Summary: t.uef written",
     [](const fs::path& f) {
       EXPECT_EQ(ModeOf(f / "t.wav"), 0640U);
       // The UEF is t.uef without ".hq" because only the Pellino edition gets this far with -d.
       EXPECT_EQ(Names(f), (std::vector<std::string>{"t.log", "t.uef", "t.wav"}));
     }},
    {"FixedThroughALinkOfTheUsersOwn",
     "t.wav",
     {"-d"},
     [](const fs::path& f) {
       fs::create_directory(f / "tapes");
       // The test body has already written t.wav as a plain file. It moves into the subfolder
       // under another name, and the link then takes over the name that the command line uses.
       fs::rename(f / "t.wav", f / "tapes" / "side1.wav");
       fs::permissions(f / "tapes" / "side1.wav", fs::perms(0600));
       Link(f, "tapes/side1.wav", "t.wav");
     },
     0,
     "Summary: t.uef written",
     [](const fs::path& f) {
       EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f / "t.wav")));
       EXPECT_EQ(ModeOf(f / "tapes" / "side1.wav"), 0600U);
       // A replacement made beside the link's target must leave nothing in that folder but the
       // recording itself.
       EXPECT_EQ(Names(f / "tapes"), (std::vector<std::string>{"side1.wav"}));
       EXPECT_EQ(Names(f), (std::vector<std::string>{"t.log", "t.uef", "t.wav", "tapes"}));
     }},
};

// The launcher's name is part of the test name because each row runs with both launchers, and two
// tests of one suite may not share a name.
std::string FaultName(const ::testing::TestParamInfo<OutputFault::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, OutputFault,
                         ::testing::Combine(::testing::ValuesIn(kFaultRows),
                                            ::testing::Values("Kasprel", "KasprelPe")),
                         FaultName);

// ---------------------------------------------------------------------------------------------
// Named pipes among the outputs are written into, never replaced and never read back.

/// Reads a named pipe to its end on a thread of its own.
class PipeReader {
 public:
  explicit PipeReader(fs::path pipe) : pipe_(std::move(pipe)) {
    // The pipe must exist before the thread starts, since the thread opens it by name. The
    // launcher, started later, then finds the pipe in the place of its output.
    EXPECT_EQ(mkfifo(pipe_.c_str(), 0644), 0);
    // The async policy is needed: a deferred task would not run until get() is called, and the
    // launcher would meanwhile wait in its open for a reader. The task uses this object's members,
    // which is why copying is deleted.
    text_ = std::async(std::launch::async, [this] {
      const int descriptor = open(pipe_.c_str(), O_RDONLY);
      std::string text;
      if (descriptor < 0) return text;
      char buffer[4096];
      // read returns 0 once no writer has the pipe open, so the text ends at the writer's close. A
      // negative result ends the loop as well, with what has come so far.
      for (ssize_t got = 0; (got = read(descriptor, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
      }
      close(descriptor);
      return text;
    });
  }
  // The future of std::async waits for its thread when it is destroyed. Without this call, a run
  // that never opened the pipe would leave the thread blocked in open and the test waiting for it.
  ~PipeReader() { Text(); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  /// What came through; a reader that nobody wrote to is let go first.
  std::string Text() {
    // get() empties the future, so the result is kept in taken_ for later calls. The test may ask
    // twice, and the destructor asks once more.
    if (!text_.valid()) return taken_;
    if (text_.wait_for(milliseconds(0)) != std::future_status::ready) {
      // Opening the other end wakes a reader that is blocked in open, and closing it gives that
      // reader an empty text. O_NONBLOCK keeps this call from waiting in turn. A reader still busy
      // with real data is not disturbed, since no bytes are written.
      const int writer = open(pipe_.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
    taken_ = text_.get();
    return taken_;
  }

 private:
  fs::path pipe_;
  std::future<std::string> text_;
  std::string taken_;
};

struct PipeRow {
  const char* name;
  const char* input;
  std::vector<std::string> options;
  /// The output that is a named pipe, and how its text starts.
  const char* pipe;
  const char* start;
};

void PrintTo(const PipeRow& row, std::ostream* out) {
  *out << row.name;
}

class OutputIntoAPipe : public ::testing::TestWithParam<std::tuple<PipeRow, const char*>> {};

TEST_P(OutputIntoAPipe, IsWrittenIntoAndTheRunEnds) {
  const auto& [row, program] = GetParam();
  // The input decides here because only the row for the kept CSW file uses a WAV recording.
  if (std::string(row.input).ends_with(".wav") && std::string(program) == "KasprelPe") {
    GTEST_SKIP() << "the Pellino edition keeps no pulses";
  }
  TempDir folder;
  folder.Write(row.input, Recording(row.input));
  // Declared after the folder, so it is destroyed first and its thread is finished before the
  // folder goes. It must also come before the run, whose open for writing waits until somebody
  // reads.
  PipeReader reader(folder.File(row.pipe));
  std::vector<std::string> arguments = {"-i", row.input};
  arguments.insert(arguments.end(), row.options.begin(), row.options.end());
  RunOptions options;
  // A run that tried to read its own pipe back could wait forever; the limit turns that into a
  // failed check instead of a stuck test.
  options.timeout = milliseconds(30000);
  const RunResult result = RunIn(program, folder.Path(), arguments, options);
  EXPECT_FALSE(result.timedOut) << "the run hung";
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_TRUE(reader.Text().starts_with(row.start)) << reader.Text().substr(0, 80);
  EXPECT_TRUE(fs::is_fifo(folder.File(row.pipe))) << "the pipe was replaced";
}

const PipeRow kPipeRows[] = {
    {"Report", "t.csw", {"-j"}, "t.json", kReportStart},
    {"Map", "t.csw", {"-m"}, "t.html", "<!DOCTYPE html>"},
    // The map takes the LOG's lines as they are written: a LOG that is a pipe is not read back.
    {"LogWithTheMap", "t.csw", {"-m"}, "t.log", "Kasprel"},
    {"KeptCsw", "t.wav", {"-k"}, "t.hq.csw", "Compressed Square Wave"},
};

std::string PipeName(const ::testing::TestParamInfo<OutputIntoAPipe::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, OutputIntoAPipe,
                         ::testing::Combine(::testing::ValuesIn(kPipeRows),
                                            ::testing::Values("Kasprel", "KasprelPe")),
                         PipeName);

// ---------------------------------------------------------------------------------------------
// The exit status and the report's exit_status agree, whichever output fails after the UEF.

/// The number after "exit_status" in a report.
int ReportedStatus(const std::string& report) {
  const std::size_t at = report.find("\"exit_status\": ");
  // A missing entry gives -1, which no exit status can equal, so the comparison in the test fails
  // instead of passing by chance.
  if (at == std::string::npos) return -1;
  // The searched text is 15 characters long, counting both quotes, the colon and the space. stoi
  // stops at the first character that is no digit, so "143," gives 143.
  return std::stoi(report.substr(at + 15));
}

TEST(StatusAfterTheUef, AKeptCswThatFailsIsStatus3WithTheUefWrittenAndTheReportMade) {
  TempDir folder;
  folder.Write("t.wav", TapeWav(20.0));
  RunOptions options;
  // The UEF, the LOG and the report fit; the pulses of twenty seconds of noise do not.
  options.fileSizeLimitBytes = 24 * 1024;
  const RunResult result = RunIn("Kasprel", folder.Path(), {"-i", "t.wav", "-k", "-j"}, options);
  EXPECT_EQ(result.exitCode, 3) << result.standardError;
  EXPECT_TRUE(Contains(result.standardError, "Error writing t.hq.csw")) << result.standardError;
  EXPECT_TRUE(Contains(result.standardError, "Summary: t.hq.uef written")) << result.standardError;
  // The summary names the files that were written, so the failed one must not appear in it.
  EXPECT_FALSE(Contains(result.standardError, "Kept CSW:"));
  EXPECT_TRUE(folder.Exists("t.hq.uef"));
  EXPECT_FALSE(folder.Exists("t.hq.csw"));
  ASSERT_TRUE(folder.Exists("t.json"));
  // The report can hold status 3 only if its status is settled after the kept CSW file has failed.
  // A report finished earlier would still claim success.
  EXPECT_EQ(ReportedStatus(folder.ReadText("t.json")), 3);
  // Nothing half-written stays behind.
  EXPECT_EQ(Names(folder.Path()),
            (std::vector<std::string>{"t.hq.uef", "t.json", "t.log", "t.wav"}));
}

class MapThatFails : public ::testing::TestWithParam<const char*> {};

TEST_P(MapThatFails, GivesStatus3AndTheReportSaysSo) {
  TempDir folder;
  folder.Write("t.csw", ExampleCsw());
  RunOptions options;
  // The report fits; the page, with its script, does not.
  options.fileSizeLimitBytes = 16 * 1024;
  const RunResult result = RunIn(GetParam(), folder.Path(), {"-i", "t.csw", "-j", "-m"}, options);
  EXPECT_EQ(result.exitCode, 3) << result.standardError;
  EXPECT_TRUE(Contains(result.standardError, "Could not write t.html")) << result.standardError;
  ASSERT_TRUE(folder.Exists("t.json"));
  // The map fails after the UEF too, so the same rule holds here: the status in the report has to
  // take the map's failure into account.
  EXPECT_EQ(ReportedStatus(folder.ReadText("t.json")), 3);
  EXPECT_FALSE(folder.Exists("t.html"));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, MapThatFails, ::testing::Values("Kasprel", "KasprelPe"));

TEST(StatusAfterTheUef, ASignalWhileThePulsesAreKeptStillWritesTheReport) {
  TempDir folder;
  folder.Write("t.wav", SmallWav());
  // Nobody reads the kept CSW file: the run waits there, with the UEF on the drive.
  ASSERT_EQ(mkfifo(folder.File("t.hq.csw").c_str(), 0644), 0);
  TestSupport::BackgroundProgram program(
      TestSupport::Launch{.program = Program("Kasprel"),
                          .arguments = {"-i", "t.wav", "-k", "-j"},
                          .folder = folder.Path(),
                          .environment = {{"XDG_CONFIG_HOME", folder.File(".settings").string()}}});
  // The name t.hq.uef is the sign that the UEF is complete. Opening the kept CSW pipe for writing
  // then blocks for want of a reader, and that is where the signal is meant to arrive.
  ASSERT_TRUE(TestSupport::WaitUntil(
      program, [&folder] { return folder.Exists("t.hq.uef"); }, milliseconds(30000)));
  // The UEF is renamed into place before the pipe is opened; give the run a moment to get there.
  std::this_thread::sleep_for(milliseconds(300));
  program.Signal(SIGTERM);
  const auto end = program.Wait(milliseconds(30000));
  ASSERT_TRUE(end.has_value()) << "the signal was swallowed";
  // SIGTERM is 15, so both the process and the report must give 143. The launcher ends through its
  // own exit, not killed by the signal, or no report could follow.
  EXPECT_EQ(end->exitStatus, 128 + SIGTERM);
  ASSERT_TRUE(folder.Exists("t.json"));
  const std::string report = folder.ReadText("t.json");
  EXPECT_EQ(ReportedStatus(report), 128 + SIGTERM);
  EXPECT_TRUE(Contains(report, "\"uef_written\": true")) << report.substr(0, 600);
  EXPECT_TRUE(fs::is_fifo(folder.File("t.hq.csw")));
}

// ---------------------------------------------------------------------------------------------
// Names as long as the system allows: the new files beside them have short names of their own.

class LongInputName : public ::testing::TestWithParam<std::tuple<int, const char*>> {};

// The length counts the whole input name with ".wav". At 252 the stem has 248 characters, and
// ".hq.uef" or ".hq.csw" brings the name to 255, the longest that common Linux file systems
// accept. A temporary name made by adding to the final one would then be too long.
TEST_P(LongInputName, GivesEveryOutput) {
  const auto& [length, program] = GetParam();
  const bool standard = std::string(program) == "Kasprel";
  const std::string stem(static_cast<std::size_t>(length) - 4, 'a');
  TempDir folder;
  folder.Write(stem + ".wav", SmallWav());
  std::vector<std::string> arguments = {"-i", stem + ".wav", "-j", "-m"};
  if (standard) arguments.push_back("-k");
  const RunResult result = RunIn(program, folder.Path(), arguments);
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  for (const char* ending : {".log", ".json", ".html"}) {
    EXPECT_TRUE(folder.Exists(stem + ending)) << ending;
  }
  EXPECT_TRUE(folder.Exists(stem + (standard ? ".hq.uef" : ".uef")));
  if (standard) {
    EXPECT_TRUE(folder.Exists(stem + ".hq.csw"));
  }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, LongInputName,
                         ::testing::Combine(::testing::Values(248, 250, 252),
                                            ::testing::Values("Kasprel", "KasprelPe")));

// ---------------------------------------------------------------------------------------------
// The console says what is about to be lost, and names every file written.

TEST(LogOfAnotherInput, IsNamedBeforeItIsReplaced) {
  // Both recordings share the stem "side2" and so the LOG side2.log. The first run finds no LOG
  // and says nothing, the second is about to replace the LOG of the CSW file, and the third finds
  // its own.
  TempDir folder;
  folder.Write("side2.csw", ExampleCsw());
  folder.Write("side2.wav", SmallWav());
  const std::string warning = "The LOG file side2.log was written for another input file";
  const RunResult first = RunIn("Kasprel", folder.Path(), {"-i", "side2.csw"});
  ASSERT_EQ(first.exitCode, 0) << first.standardError;
  EXPECT_FALSE(Contains(first.standardError, warning));
  const RunResult second = RunIn("Kasprel", folder.Path(), {"-i", "side2.wav"});
  ASSERT_EQ(second.exitCode, 0) << second.standardError;
  EXPECT_TRUE(Contains(second.standardError, warning)) << second.standardError;
  // The warning has to come with the way out, the option that gives the outputs another name.
  EXPECT_TRUE(Contains(second.standardError, "-o")) << second.standardError;
  // The same recording again: its own LOG, nothing to say.
  const RunResult third = RunIn("Kasprel", folder.Path(), {"-i", "side2.wav"});
  EXPECT_FALSE(Contains(third.standardError, warning)) << third.standardError;
}

class Summary : public ::testing::TestWithParam<const char*> {};

TEST_P(Summary, NamesEveryOutputWritten) {
  const bool standard = std::string(GetParam()) == "Kasprel";
  TempDir folder;
  folder.Write("t.wav", SmallWav());
  std::vector<std::string> arguments = {"-i", "t.wav", "-j", "-m"};
  if (standard) arguments.push_back("-k");
  const RunResult result = RunIn(GetParam(), folder.Path(), arguments);
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  // Each entry includes its indent, and the check adds the line end, so a longer file name that
  // merely begins like the expected one does not pass.
  std::vector<std::string> lines = {"  LOG: t.log", "  Report: t.json", "  Map: t.html"};
  if (standard) lines.emplace_back("  Kept CSW: t.hq.csw");
  for (const std::string& line : lines) {
    EXPECT_TRUE(Contains(result.standardError, line + "\n")) << line << "\n"
                                                             << result.standardError;
  }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Summary, ::testing::Values("Kasprel", "KasprelPe"));

// ---------------------------------------------------------------------------------------------
// An ordinary user: the program and its engine are copied where that user can reach them.

/// The launcher and its engine library in a folder that everyone may enter and read.
class ReachableProgram {
 public:
  // For "Kasprel" this copies Kasprel and KasprelDLL.so side by side. Mode 0755 on the folder lets
  // another user enter it, and on the files lets that user read and run them.
  explicit ReachableProgram(const std::string& name) {
    fs::permissions(folder_.Path(), fs::perms(0755));
    for (const std::string& file : {name, name + "DLL.so"}) {
      fs::copy_file(Program(file), folder_.File(file));
      fs::permissions(folder_.File(file), fs::perms(0755));
    }
    path_ = folder_.File(name);
  }
  const fs::path& Path() const { return path_; }

 private:
  TempDir folder_;
  fs::path path_;
};

TEST(OrdinaryUser, AWriteProtectedReportOfTheirOwnIsNotReplaced) {
  // Only root may start a process as another user. The case needs an ordinary user because root
  // passes permission checks, so a 0444 file looks writable to root but not to its owner.
  if (geteuid() != 0) GTEST_SKIP() << "running as nobody needs root";
  const auto nobody = TestSupport::NobodyUser();
  ASSERT_TRUE(nobody.has_value());
  const ReachableProgram program("Kasprel");
  TempDir folder;
  folder.Write("t.csw", ExampleCsw());
  WriteText(folder.File("t.json"), kOurOldReport);
  ASSERT_EQ(chmod(folder.File("t.json").c_str(), 0444), 0);
  // lchown changes a link itself and not what it points to. The iterator does not yield the folder
  // it starts from, so that one gets its new owner separately below.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.Path())) {
    ASSERT_EQ(lchown(entry.path().c_str(), nobody->first, nobody->second), 0);
  }
  // As owner of the folder, the user could rename a new file over the report in spite of its mode.
  // What keeps the report is the program's refusal, not a lack of rights.
  ASSERT_EQ(chown(folder.Path().c_str(), nobody->first, nobody->second), 0);
  // RunIn would start the launcher from the build's folder, which this user may not be able to
  // enter, so the same working directory and settings folder are set here by hand.
  RunOptions options;
  options.user = nobody;
  options.workingDirectory = folder.Path();
  options.environment.emplace_back("XDG_CONFIG_HOME", folder.File(".settings").string());
  const RunResult result = TestSupport::RunProgram(program.Path(), {"-i", "t.csw", "-j"}, options);
  EXPECT_EQ(result.exitCode, 2) << result.standardError;
  EXPECT_TRUE(Contains(result.standardError, "it is write-protected")) << result.standardError;
  EXPECT_EQ(Text(folder.File("t.json")), kOurOldReport);
  EXPECT_EQ(ModeOf(folder.File("t.json")), 0444U);
}

}  // namespace
