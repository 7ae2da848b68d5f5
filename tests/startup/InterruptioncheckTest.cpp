// The interruption check: the names of the console control signals, what the handler does
// with a signal inside and outside a conversion, the handler's registration for the engine's
// lifetime, and whole runs interrupted in this process by real signals.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/common/Interruption.h"
#include "engine/datablocks/Datafound.h"
#include "engine/input/Cswfilehandler.h"
#include "engine/input/Dcoffsetfixingfunctions.h"
#include "engine/sequences/Datablockfetching.h"
#include "engine/startup/Consolecontrolhandler.h"
#include "engine/startup/Mainprogram.h"
#include "engine/startup/Pointerstoimportedfunctionsfordll.h"
#include "engine/startup/Programoptions.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ScopedGlobal.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace {

namespace fs = std::filesystem;
namespace sus = StartUpAndShutDown_ns;
namespace ins = Interruption_ns;
using ins::ControlSignalAction;
using ins::RecordControlSignal;
using sus::gConsoleControlHandler;

// ---------------------------------------------------------------------------------------------
// Names

struct NameRow {
  const char* name;
  int signalNumber;
  const char* reported;
};

void PrintTo(const NameRow& row, std::ostream* out) {
  *out << row.name;
}

class ControlSignalName : public ::testing::TestWithParam<NameRow> {};

TEST_P(ControlSignalName, IsTheConsoleEventItStandsFor) {
  EXPECT_STREQ(ins::ControlSignalName(GetParam().signalNumber), GetParam().reported);
}

INSTANTIATE_TEST_SUITE_P(
    InterruptionCheck, ControlSignalName,
    ::testing::Values(NameRow{"CtrlC", SIGINT, "Control C"},
                      NameRow{"TerminalBreakKey", SIGQUIT, "Control Break"},
                      NameRow{"TerminalClosed", SIGHUP, "Close"},
                      NameRow{"Shutdown", SIGTERM, "Shutdown"},
                      NameRow{"UserSignal", SIGUSR1, "Unrecognised control signal type"},
                      NameRow{"BrokenPipe", SIGPIPE, "Unrecognised control signal type"},
                      NameRow{"NoSignal", 0, "Unrecognised control signal type"}),
    [](const ::testing::TestParamInfo<NameRow>& row) { return row.param.name; });

// ---------------------------------------------------------------------------------------------
// The handler's decision

/// The signal that the safe-point check throws, 0 when it throws nothing.
int SignalThrownAtASafePoint() {
  try {
    ins::CheckForInterruption();
  } catch (const ins::Interruption& interruption) {
    return interruption.SignalNumber();
  }
  return 0;
}

TEST(InterruptionCheck, SignalBeforeTheConversionEndsTheProcessAndLeavesNothingToAct) {
  TestSupport::TestEngine engine;
  EXPECT_EQ(RecordControlSignal(SIGINT), ControlSignalAction::kEndProcess);
  EXPECT_EQ(SignalThrownAtASafePoint(), 0);
}

// A shutdown may send SIGTERM and SIGHUP together: the first is acted on, and no later one may
// end the process while the interrupted UEF is being written.
TEST(InterruptionCheck, FirstSignalOfAConversionIsThrownOnceAtTheNextSafePoint) {
  TestSupport::TestEngine engine;
  gConsoleControlHandler->BeginConversion();
  EXPECT_EQ(SignalThrownAtASafePoint(), 0);
  EXPECT_EQ(RecordControlSignal(SIGTERM), ControlSignalAction::kRecorded);
  EXPECT_EQ(RecordControlSignal(SIGHUP), ControlSignalAction::kIgnored);
  EXPECT_EQ(SignalThrownAtASafePoint(), SIGTERM);
  EXPECT_EQ(SignalThrownAtASafePoint(), 0);
  EXPECT_EQ(RecordControlSignal(SIGINT), ControlSignalAction::kIgnored);
}

// A signal after the last safe point (while the finished UEF is written) or after the run has
// ended meets complete files and a process about to end normally: it changes nothing.
TEST(InterruptionCheck, SignalAfterTheLastSafePointChangesNothing) {
  TestSupport::TestEngine engine;
  gConsoleControlHandler->BeginConversion();
  EXPECT_EQ(RecordControlSignal(SIGHUP), ControlSignalAction::kRecorded);
  gConsoleControlHandler->EndConversion();
  EXPECT_EQ(SignalThrownAtASafePoint(), 0);
  EXPECT_EQ(RecordControlSignal(SIGINT), ControlSignalAction::kIgnored);
}

// ---------------------------------------------------------------------------------------------
// Registration

bool HasHandler(int signalNumber) {
  struct sigaction current {};
  sigaction(signalNumber, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) != 0 ||
         (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
}

bool IsIgnored(int signalNumber) {
  struct sigaction current {};
  sigaction(signalNumber, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
}

/// Sets a disposition for one test and puts the earlier one back.
class ScopedDisposition {
 public:
  ScopedDisposition(int signalNumber, void (*handler)(int)) : signalNumber_(signalNumber) {
    struct sigaction wanted {};
    wanted.sa_handler = handler;
    sigemptyset(&wanted.sa_mask);
    sigaction(signalNumber_, &wanted, &saved_);
  }
  ~ScopedDisposition() { sigaction(signalNumber_, &saved_, nullptr); }
  ScopedDisposition(const ScopedDisposition&) = delete;
  ScopedDisposition& operator=(const ScopedDisposition&) = delete;

 private:
  int signalNumber_;
  struct sigaction saved_ {};
};

TEST(InterruptionCheck, HandlerLivesAsLongAsTheEngine) {
  const std::vector<int> handled = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
  for (const int signalNumber : handled) ASSERT_FALSE(HasHandler(signalNumber));
  {
    TestSupport::TestEngine engine;
    for (const int signalNumber : handled) EXPECT_TRUE(HasHandler(signalNumber)) << signalNumber;
    EXPECT_FALSE(HasHandler(SIGUSR1));
  }
  for (const int signalNumber : handled) EXPECT_FALSE(HasHandler(signalNumber)) << signalNumber;
}

// Started under nohup, or as a background job of a script, the process was told to ignore the
// signal; the engine does not take it back.
TEST(InterruptionCheck, SignalIgnoredWhenTheEngineIsBuiltStaysIgnored) {
  const ScopedDisposition nohup(SIGHUP, SIG_IGN);
  {
    TestSupport::TestEngine engine;
    EXPECT_TRUE(IsIgnored(SIGHUP));
    EXPECT_TRUE(HasHandler(SIGINT));
  }
  EXPECT_TRUE(IsIgnored(SIGHUP));
}

// The real engine library: loading it registers a handler inside it, unloading it takes the
// handler away again, so no signal can jump into an unmapped library.
TEST(InterruptionCheck, UnloadingTheEngineLibraryRemovesItsHandler) {
  ASSERT_FALSE(HasHandler(SIGINT));
  void* library = dlopen(KASPREL_BINARY_DIR "/KasprelDLL.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  Dl_info where{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(current.sa_handler), &where), 0);
  EXPECT_NE(std::string(where.dli_fname).find("KasprelDLL.so"), std::string::npos)
      << where.dli_fname;
  ASSERT_EQ(dlclose(library), 0);
  EXPECT_FALSE(HasHandler(SIGINT));
}

// ---------------------------------------------------------------------------------------------
// Whole runs

/// Serves the run's arguments as the launcher does, without a launcher.
class ServedArguments final : public sus::ImportsHandlerForDLL {
 public:
  explicit ServedArguments(std::vector<std::string> arguments) {
    served = std::move(arguments);
    next = 0;
  }
  sus::NextArgumentFunction GetNextArgumentFunction() const override { return &Serve; }
  void SetLauncherModule(void*) override {}
  std::int32_t Count() const { return static_cast<std::int32_t>(served.size()) + 1; }

 private:
  static unsigned char* Serve(unsigned char* buffer) {
    const std::string argument = next < served.size() ? served[next] : std::string();
    ++next;
    buffer[0] = static_cast<unsigned char>(argument.size());
    std::memcpy(buffer + 1, argument.data(), argument.size());
    return buffer;
  }
  static inline std::vector<std::string> served;
  static inline std::size_t next = 0;
};

/// The real block fetching, with a real signal raised after a given block was fetched.
class SignalAfterBlock final : public WaveSequenceProcessing_ns::DataBlockFetching {
 public:
  SignalAfterBlock(int signalNumber, int afterBlocks)
      : real_(*WaveSequenceProcessing_ns::gDataBlockFetching),
        signalNumber_(signalNumber),
        blocksLeft_(afterBlocks) {}
  WaveSequenceProcessing_ns::FetchEnd FetchBlock() override {
    const WaveSequenceProcessing_ns::FetchEnd end = real_.FetchBlock();
    if (--blocksLeft_ == 0) raise(signalNumber_);
    return end;
  }
  void BlockFinished() override { real_.BlockFinished(); }
  void ReadBytesAtOnce() override { real_.ReadBytesAtOnce(); }
  bool StartedWithoutCarrier() const override { return real_.StartedWithoutCarrier(); }

 private:
  WaveSequenceProcessing_ns::DataBlockFetching& real_;
  int signalNumber_;
  int blocksLeft_;
};

std::string Text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

/// A BBC file of four blocks at 1200 baud.
struct SmallTape {
  std::vector<std::uint8_t> csw;
  std::vector<std::vector<std::uint8_t>> blocks;
};

SmallTape MakeSmallTape() {
  TestSupport::TapeWriter tape;
  TestSupport::BbcFileOptions file;
  for (int i = 0; i < 1024; ++i) file.data.push_back(static_cast<std::uint8_t>(i * 13 + 5));
  SmallTape result;
  result.blocks = TestSupport::WriteBbcFile(tape, file);
  result.csw = TestSupport::CswBytes(TestSupport::RenderPulses(tape.Halves(), 44100),
                                     TestSupport::CswCompression::Rle);
  return result;
}

struct InterruptedRunRow {
  const char* name;
  int signalNumber;
  const char* eventName;
  bool plain;
  int status;
};

void PrintTo(const InterruptedRunRow& row, std::ostream* out) {
  *out << row.name;
}

class InterruptedRun : public ::testing::TestWithParam<InterruptedRunRow> {};

TEST_P(InterruptedRun, NotesItSavesWholeChunksMarkedInterruptedAndEndsWithTheSignalsStatus) {
  const InterruptedRunRow& row = GetParam();
  const SmallTape tape = MakeSmallTape();
  TestSupport::TempDir folder;
  const std::string input = folder.Write("tape.csw", tape.csw).string();
  TestSupport::TestEngine engine;
  std::vector<std::string> arguments = {"-i", input};
  if (row.plain) arguments.emplace_back("-c");
  ServedArguments launcher(arguments);
  TestSupport::ScopedGlobal<sus::ImportsHandlerForDLL> launcherGlobal(sus::gImportsHandlerForDLL,
                                                                      &launcher);
  SignalAfterBlock fetching(row.signalNumber, 2);
  TestSupport::ScopedGlobal<WaveSequenceProcessing_ns::DataBlockFetching> fetchingGlobal(
      WaveSequenceProcessing_ns::gDataBlockFetching, &fetching);

  const sus::RunOutcome outcome = sus::gMainProgram->Run(launcher.Count(), nullptr);

  EXPECT_EQ(static_cast<int>(outcome), row.status);
  const std::string note = std::string("\n\n") + row.eventName + "\nExecution interrupted\n";
  EXPECT_TRUE(folder.ReadText("tape.log").ends_with(note)) << folder.ReadText("tape.log");
  EXPECT_TRUE(engine.console.str().ends_with(note));
  EXPECT_TRUE(engine.services.messages.empty());

  const std::vector<std::uint8_t> bytes = folder.Read("tape.hq.uef");
  ASSERT_GE(bytes.size(), 9u);
  if (row.plain) {
    EXPECT_EQ(Text({bytes.begin(), bytes.begin() + 9}), "UEF File!");
  } else {
    EXPECT_EQ(bytes[0], 0x1F);
    EXPECT_EQ(bytes[1], 0x8B);
  }
  const TestSupport::UefFile uef = TestSupport::ParseUef(bytes);
  ASSERT_FALSE(uef.chunks.empty());
  EXPECT_EQ(uef.chunks.back().id, TestSupport::kUefOriginChunk);
  EXPECT_EQ(Text(uef.chunks.back().payload), std::string("Kasprel V2.3 was interrupted.") + '\0');
  const std::vector<std::vector<std::uint8_t>> found = TestSupport::DataBlocks(uef);
  ASSERT_FALSE(found.empty());
  EXPECT_LT(found.size(), tape.blocks.size()) << "the run went on after the signal";
  for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i], tape.blocks[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    InterruptionCheck, InterruptedRun,
    ::testing::Values(InterruptedRunRow{"ControlCPlain", SIGINT, "Control C", true, 130},
                      InterruptedRunRow{"ShutdownCompressed", SIGTERM, "Shutdown", false, 143}),
    [](const ::testing::TestParamInfo<InterruptedRunRow>& row) { return row.param.name; });

/// The real DC-offset fixing, with a real signal raised just before it starts.
class SignalBeforeFixing final : public Input_ns::DCOffsetFixer {
 public:
  explicit SignalBeforeFixing(int signalNumber)
      : real_(*Input_ns::gDCOffsetFixer), signalNumber_(signalNumber) {}
  void EnableFixing() override { real_.EnableFixing(); }
  bool FixingEnabled() const override { return real_.FixingEnabled(); }
  void FixDCOffsets(const std::string& inputName,
                    Input_ns::SamplesInputWithCloningInterface& source,
                    std::ostream& log) override {
    raise(signalNumber_);
    real_.FixDCOffsets(inputName, source, log);
  }

 private:
  Input_ns::DCOffsetFixer& real_;
  int signalNumber_;
};

// DC-offset fixing runs after the LOG is opened and before the in-memory UEF exists: the LOG
// gets the note, no UEF file is written, and the input is left exactly as it was, without the
// half-written corrected copy beside it.
TEST(InterruptionCheck, DCOffsetFixingStopsAndLeavesTheInputAlone) {
  TestSupport::TapeWriter tape;
  TestSupport::BbcFileOptions file;
  file.data = {1, 2, 3};
  TestSupport::WriteBbcFile(tape, file);
  TestSupport::SampleOptions drifting;
  drifting.dcOffset = 20;
  const std::vector<std::uint8_t> wav =
      TestSupport::WavBytes(TestSupport::RenderSamples(tape.Halves(), 22050, {}, drifting), 22050);
  TestSupport::TempDir folder;
  const std::string input = folder.Write("tape.wav", wav).string();
  TestSupport::TestEngine engine(Globals_ns::Edition::Pellino);
  ServedArguments launcher({"-i", input, "-d"});
  TestSupport::ScopedGlobal<sus::ImportsHandlerForDLL> launcherGlobal(sus::gImportsHandlerForDLL,
                                                                      &launcher);
  SignalBeforeFixing fixer(SIGINT);
  TestSupport::ScopedGlobal<Input_ns::DCOffsetFixer> fixerGlobal(Input_ns::gDCOffsetFixer, &fixer);

  EXPECT_EQ(static_cast<int>(sus::gMainProgram->Run(launcher.Count(), nullptr)), 130);

  EXPECT_TRUE(folder.ReadText("tape.log")
                  .ends_with("Fixing DC offsets in file, may take a minute.\n"
                             "DC offsets not fixed: the input file is left as it was.\n"
                             "\nControl C\nExecution interrupted\n"))
      << folder.ReadText("tape.log");
  EXPECT_EQ(folder.Read("tape.wav"), wav);
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"tape.log", "tape.wav"}));
  EXPECT_TRUE(engine.services.messages.empty());
}

// The open scan of a CSW file reads every pulse before the LOG exists; a signal stops it too.
TEST(InterruptionCheck, CSWOpenScanStops) {
  TestSupport::TestEngine engine;
  const std::vector<std::uint32_t> pulses(1000, 18);
  const std::vector<std::uint8_t> bytes =
      TestSupport::CswBytes(pulses, 44100, TestSupport::CswCompression::ZRle, false);
  gConsoleControlHandler->BeginConversion();
  ASSERT_EQ(RecordControlSignal(SIGINT), ControlSignalAction::kRecorded);
  Input_ns::CSWSound sound;
  try {
    sound.OpenStream(std::make_unique<std::istringstream>(std::string(bytes.begin(), bytes.end())),
                     "t.csw");
    ADD_FAILURE() << "the scan read on";
  } catch (const ins::Interruption& interruption) {
    EXPECT_EQ(interruption.SignalNumber(), SIGINT);
  }
  gConsoleControlHandler->EndConversion();
}

// ---------------------------------------------------------------------------------------------
// Signals outside a conversion, in a child process that the signal may really end

/// Options that do what the test asks while they are evaluated.
class OptionsThat final : public sus::ProgramOptions {
 public:
  explicit OptionsThat(std::function<void()> action) : action_(std::move(action)) {}
  void Evaluate(const std::vector<std::string>&, const std::string&) override { action_(); }
  const std::vector<std::string>& Arguments() const override { return arguments_; }
  bool HelpShown() const override { return true; }

 private:
  std::function<void()> action_;
  std::vector<std::string> arguments_;
};

enum class Moment { kBeforeTheRun, kDuringOptionEvaluation, kAfterACompleteRun };

struct OutsideRow {
  const char* name;
  Moment moment;
  bool endedBySignal;
};

void PrintTo(const OutsideRow& row, std::ostream* out) {
  *out << row.name;
}

class SignalOutsideAConversion : public ::testing::TestWithParam<OutsideRow> {};

// What the child does. When it is not ended by the signal its exit status says whether it
// lived on or something was thrown.
constexpr int kChildLivedOn = 90;
constexpr int kChildCaughtSomething = 91;
constexpr int kChildRunNotCompleted = 92;

/// False when a run did not complete.
bool ChildScenario(Moment moment, const TestSupport::TempDir& folder, const SmallTape& tape) {
  TestSupport::TestEngine engine;
  const std::string input = folder.Write("tape.csw", tape.csw).string();
  ServedArguments launcher({"-i", input, "-c"});
  TestSupport::ScopedGlobal<sus::ImportsHandlerForDLL> launcherGlobal(sus::gImportsHandlerForDLL,
                                                                      &launcher);
  switch (moment) {
    case Moment::kBeforeTheRun:
      raise(SIGINT);
      break;
    case Moment::kDuringOptionEvaluation: {
      OptionsThat options([] { raise(SIGINT); });
      TestSupport::ScopedGlobal<sus::ProgramOptions> optionsGlobal(sus::gProgramOptions, &options);
      sus::gMainProgram->Run(launcher.Count(), nullptr);
      break;
    }
    case Moment::kAfterACompleteRun:
      if (sus::gMainProgram->Run(launcher.Count(), nullptr) != sus::RunOutcome::kCompleted) {
        return false;
      }
      raise(SIGINT);
      break;
  }
  return true;
}

TEST_P(SignalOutsideAConversion, WritesNothingAndRaisesNothing) {
  const OutsideRow& row = GetParam();
  const SmallTape tape = MakeSmallTape();
  TestSupport::TempDir folder;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool completed = false;
    try {
      completed = ChildScenario(row.moment, folder, tape);
    } catch (...) {
      _exit(kChildCaughtSomething);
    }
    _exit(completed ? kChildLivedOn : kChildRunNotCompleted);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (row.endedBySignal) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kChildLivedOn);
  }

  if (row.moment == Moment::kAfterACompleteRun) {
    // The files of the complete run, untouched by the signal.
    const TestSupport::UefFile uef = TestSupport::ReadUefFile(folder.File("tape.hq.uef"));
    EXPECT_EQ(TestSupport::DataBlocks(uef), tape.blocks);
    for (const TestSupport::UefChunk* origin :
         TestSupport::ChunksWithId(uef, TestSupport::kUefOriginChunk)) {
      EXPECT_EQ(Text(origin->payload).find("interrupted"), std::string::npos);
    }
    EXPECT_EQ(folder.ReadText("tape.log").find("Execution interrupted"), std::string::npos);
  } else {
    EXPECT_FALSE(folder.Exists("tape.hq.uef"));
    EXPECT_FALSE(folder.Exists("tape.log"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    InterruptionCheck, SignalOutsideAConversion,
    ::testing::Values(OutsideRow{"BeforeTheRunEndsIt", Moment::kBeforeTheRun, true},
                      OutsideRow{"DuringOptionEvaluationEndsIt", Moment::kDuringOptionEvaluation,
                                 true},
                      // The process ends normally next, unloading the engine.
                      OutsideRow{"AfterACompleteRunIsIgnored", Moment::kAfterACompleteRun, false}),
    [](const ::testing::TestParamInfo<OutsideRow>& row) { return row.param.name; });

// Two control signals at once, before a conversion: the process ends by the first of them. Both
// are held back until they are pending together; the system then hands over the lower-numbered
// one first, and it must not be overtaken by the other while its handler ends the process.
struct TwoSignalsRow {
  const char* name;
  int first;
  int second;
};

void PrintTo(const TwoSignalsRow& row, std::ostream* out) {
  *out << row.name;
}

class TwoSignalsAtOnce : public ::testing::TestWithParam<TwoSignalsRow> {};

TEST_P(TwoSignalsAtOnce, TheFirstEndsTheProcess) {
  const TwoSignalsRow& row = GetParam();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TestSupport::TestEngine engine;
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, row.first);
    sigaddset(&both, row.second);
    sigprocmask(SIG_BLOCK, &both, nullptr);
    kill(getpid(), row.first);
    kill(getpid(), row.second);
    sigprocmask(SIG_UNBLOCK, &both, nullptr);
    _exit(kChildLivedOn);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), row.first);
}

INSTANTIATE_TEST_SUITE_P(InterruptionCheck, TwoSignalsAtOnce,
                         ::testing::Values(TwoSignalsRow{"ControlCThenShutdown", SIGINT, SIGTERM},
                                           TwoSignalsRow{"CloseThenShutdown", SIGHUP, SIGTERM},
                                           TwoSignalsRow{"CloseThenControlC", SIGHUP, SIGINT}),
                         [](const ::testing::TestParamInfo<TwoSignalsRow>& row) {
                           return row.param.name;
                         });

}  // namespace
