// The main program: the arguments pulled from the launcher, the run's outcome, and the two
// error handlers. This test program serves the arguments itself, exporting GetNextArgument as
// a launcher does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/results/Tapefindings.h"
#include "engine/startup/Mainprogram.h"
#include "engine/startup/Programoptions.h"
#include "tests/startup/ReceiverFakes.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ScopedGlobal.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TempDir.h"

namespace {
std::vector<std::string> servedArguments;
std::size_t servedCalls = 0;
}  // namespace

/// The launcher's side, as the engine sees it: one argument per call, length-prefixed.
extern "C" __attribute__((visibility("default"))) unsigned char* GetNextArgument(
    unsigned char* buffer) {
  const std::string argument =
      servedCalls < servedArguments.size() ? servedArguments[servedCalls] : std::string();
  ++servedCalls;
  buffer[0] = static_cast<unsigned char>(argument.size());
  std::memcpy(buffer + 1, argument.data(), argument.size());
  return buffer;
}

namespace {

using Globals_ns::Edition;
using StartUpAndShutDown_ns::gMainProgram;
using StartUpAndShutDown_ns::RunOutcome;

constexpr const char* kNonStandardMessage =
    "Non STL exception.  Report this problem to the program's author with the command line used, "
    "the input file and LOG file.";

/// Options that only record what they were given, and do what the test asks.
class FakeOptions final : public StartUpAndShutDown_ns::ProgramOptions {
 public:
  void Evaluate(const std::vector<std::string>& arguments, const std::string&) override {
    received = arguments;
    ++evaluations;
    if (action) action();
  }
  const std::vector<std::string>& Arguments() const override { return received; }
  bool HelpShown() const override { return true; }

  std::vector<std::string> received;
  int evaluations = 0;
  std::function<void()> action;
};

void* ThisProgram() {
  return dlopen(nullptr, RTLD_NOW);
}

class MainProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    servedArguments.clear();
    servedCalls = 0;
  }

  TestSupport::TestEngine engine{Edition::Standard};
  // The real main program and a fake LOG, whose Close the error handlers must call.
  StartupTests::Transcript transcript;
  StartupTests::FakeLog log{transcript};
  TestSupport::ScopedGlobal<OutputFiles_ns::Log> logGlobal{OutputFiles_ns::gLog, &log};
  FakeOptions options;
  TestSupport::ScopedGlobal<StartUpAndShutDown_ns::ProgramOptions> optionsGlobal{
      StartUpAndShutDown_ns::gProgramOptions, &options};
};

TEST_F(MainProgramTest, PullsOneArgumentFewerThanTheCount) {
  servedArguments = {"-h", "", std::string(255, 'x'), "never pulled"};
  EXPECT_EQ(gMainProgram->Run(4, ThisProgram()), RunOutcome::kCompleted);
  EXPECT_EQ(servedCalls, 3u);
  EXPECT_EQ(options.received, (std::vector<std::string>{"-h", "", std::string(255, 'x')}));
}

TEST_F(MainProgramTest, PullsNothingWhenTheCountHoldsOnlyTheProgram) {
  servedArguments = {"-h"};
  for (const std::int32_t count : {1, 0}) {
    EXPECT_EQ(gMainProgram->Run(count, ThisProgram()), RunOutcome::kCompleted);
  }
  EXPECT_EQ(servedCalls, 0u);
  EXPECT_TRUE(options.received.empty());
}

TEST_F(MainProgramTest, StandardErrorClosesTheLogAndShowsTheTextWithAFullStop) {
  options.action = [] { throw std::runtime_error("EXTENTION NOT CSW"); };
  EXPECT_EQ(gMainProgram->Run(1, ThisProgram()), RunOutcome::kError);
  EXPECT_EQ(engine.services.messages, (std::vector<std::string>{"EXTENTION NOT CSW."}));
  EXPECT_EQ(transcript, (StartupTests::Transcript{"Log.Close"}));
  EXPECT_EQ(engine.services.beeps, 0);
  EXPECT_EQ(engine.console.str() + engine.consoleError.str(), "");
}

TEST_F(MainProgramTest, ErrorWithoutTextShowsNothing) {
  options.action = [] { throw std::runtime_error(""); };
  EXPECT_EQ(gMainProgram->Run(1, ThisProgram()), RunOutcome::kError);
  EXPECT_TRUE(engine.services.messages.empty());
  EXPECT_EQ(transcript, (StartupTests::Transcript{"Log.Close"}));
}

TEST_F(MainProgramTest, ForeignExceptionIsShownWithABeepAndPassedOn) {
  options.action = [] { throw 42; };
  EXPECT_THROW(gMainProgram->Run(1, ThisProgram()), int);
  EXPECT_EQ(engine.services.messages, (std::vector<std::string>{kNonStandardMessage}));
  EXPECT_EQ(engine.services.beeps, 1);
  EXPECT_EQ(transcript, (StartupTests::Transcript{"Log.Close"}));
}

// A launcher module without GetNextArgument: the run ends before any option is read.
struct MissingExportRow {
  const char* name;
  Edition edition;
  bool nullModule;
  const char* message;
};

void PrintTo(const MissingExportRow& row, std::ostream* out) {
  *out << row.name;
}

class MissingLauncherExport : public ::testing::TestWithParam<MissingExportRow> {};

TEST_P(MissingLauncherExport, EndsTheRunNamingTheLauncher) {
  const MissingExportRow& row = GetParam();
  TestSupport::TestEngine engine(row.edition);
  FakeOptions options;
  TestSupport::ScopedGlobal<StartUpAndShutDown_ns::ProgramOptions> optionsGlobal(
      StartUpAndShutDown_ns::gProgramOptions, &options);
  // The C library is loaded in every program, and it exports no GetNextArgument.
  void* module = row.nullModule ? nullptr : dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_TRUE(row.nullModule || module != nullptr);
  EXPECT_EQ(gMainProgram->Run(3, module), RunOutcome::kError);
  EXPECT_EQ(engine.services.messages, (std::vector<std::string>{row.message}));
  EXPECT_EQ(options.evaluations, 0);
  if (module != nullptr) dlclose(module);
}

INSTANTIATE_TEST_SUITE_P(
    MainProgram, MissingLauncherExport,
    ::testing::Values(MissingExportRow{"Standard", Edition::Standard, false,
                                       "Could not find the required functions in Kasprel."},
                      MissingExportRow{"Pellino", Edition::Pellino, false,
                                       "Could not find the required functions in KasprelPe."},
                      MissingExportRow{"NoModule", Edition::Standard, true,
                                       "Could not find the required functions in Kasprel."}),
    [](const ::testing::TestParamInfo<MissingExportRow>& row) { return row.param.name; });

// With the real options: the help is shown under the edition's banner and nothing converts.
struct BannerRow {
  const char* name;
  Edition edition;
  const char* banner;
};

void PrintTo(const BannerRow& row, std::ostream* out) {
  *out << row.name;
}

class HelpRun : public ::testing::TestWithParam<BannerRow> {};

TEST_P(HelpRun, ShowsTheHelpUnderTheBannerAndConvertsNothing) {
  TestSupport::TestEngine engine(GetParam().edition);
  StartUpAndShutDown_ns::MainProgram* mainProgram = gMainProgram;
  StartupTests::FakeReceivers fakes;
  servedArguments = {"-c", "-h", "-i", "missing.csw"};
  servedCalls = 0;
  EXPECT_EQ(mainProgram->Run(5, ThisProgram()), RunOutcome::kCompleted);
  EXPECT_EQ(engine.services.helpBanners, (std::vector<std::string>{GetParam().banner}));
  EXPECT_TRUE(engine.services.messages.empty());
  EXPECT_EQ(fakes.transcript, (StartupTests::Transcript{"UEF.SetUncompressed"}));
}

INSTANTIATE_TEST_SUITE_P(
    MainProgram, HelpRun,
    ::testing::Values(BannerRow{"Standard", Edition::Standard, "Kasprel V2.3"},
                      BannerRow{"Pellino", Edition::Pellino, "Kasprel Pellino V2.3"}),
    [](const ::testing::TestParamInfo<BannerRow>& row) { return row.param.name; });

TEST(MainProgram, MissingInputEndsTheRunBeforeTheLogIsOpened) {
  TestSupport::TestEngine engine;
  StartUpAndShutDown_ns::MainProgram* mainProgram = gMainProgram;
  StartupTests::FakeReceivers fakes;
  servedArguments = {"-i", "/nonexistent folder/t.csw"};
  servedCalls = 0;
  EXPECT_EQ(mainProgram->Run(3, ThisProgram()), RunOutcome::kError);
  EXPECT_EQ(engine.services.messages,
            (std::vector<std::string>{"Could not find /nonexistent folder/t.csw."}));
  EXPECT_EQ(fakes.transcript, (StartupTests::Transcript{"Log.Close"}));
}

// A run that got through: started, processed, the UEF written before the LOG is closed; a LOG
// that could not be written makes the run end with its own outcome.
// The driver here is a fake that reads nothing: a whole block is put among the findings by
// hand, or the UEF holds no data block, which is status 5. A LOG that failed outweighs that.
TEST(MainProgram, CompletedRunTellsWhetherTheLogWasWrittenAndTheTapeWhole) {
  for (const auto& [logFailed, blockFound] : {std::pair{false, true}, std::pair{true, true},
                                              std::pair{false, false}, std::pair{true, false}}) {
    TestSupport::TestEngine engine;
    if (blockFound) {
      TestSupport::BbcBlockHeader header;
      header.name = "GAME";
      header.flag = TestSupport::kBbcLastBlockFlag;
      const std::vector<std::uint8_t> data(8, 0x42);
      const std::vector<std::uint8_t> block = TestSupport::BbcBlockBytes(header, data);
      Results_ns::gTapeFindings->AddBlock(
          {Results_ns::BlockKind::kBBC, "BBC", 1200},
          DataBlockProcessing_ns::ByteStore(block.begin(), block.end()),
          Results_ns::BlockState::kGood, std::nullopt);
    }
    StartUpAndShutDown_ns::MainProgram* mainProgram = gMainProgram;
    StartupTests::FakeReceivers fakes;
    fakes.log.failed = logFailed;
    TestSupport::TempDir folder;
    const std::vector<std::uint32_t> pulses = {18, 18};
    const std::string input =
        folder
            .Write("t.csw",
                   TestSupport::CswBytes(pulses, 44100, TestSupport::CswCompression::Rle, false))
            .string();
    // The phase and baud rate are given, so that nothing is chosen by reading the tape first.
    servedArguments = {"-i", input, "-w", "0", "0", "-y", "1", "1200"};
    servedCalls = 0;
    const RunOutcome whole = blockFound ? RunOutcome::kCompleted : RunOutcome::kDataFaults;
    EXPECT_EQ(mainProgram->Run(9, ThisProgram()), logFailed ? RunOutcome::kLogFailed : whole);
    EXPECT_EQ(fakes.transcript,
              (StartupTests::Transcript{"PhaseChanges.Add(0,0)", "BaudRateFormats.Add(1,1200)",
                                        "Log.Open(" + folder.File("t.log").string() + ")",
                                        "InputSourceProcessing.Process", "UEF.WriteToDrive",
                                        "Log.Close"}));
    EXPECT_TRUE(engine.services.messages.empty());
  }
}

// Option -b silences the BEL that data errors write to the console.
TEST(MainProgram, BeepSwitchSilencesTheDataErrorBeep) {
  for (const bool noBeep : {false, true}) {
    TestSupport::TestEngine engine;
    std::vector<std::string> arguments = {"-h"};
    if (noBeep) arguments.push_back("-b");
    StartUpAndShutDown_ns::gProgramOptions->Evaluate(arguments, "Banner");
    Globals_ns::BeepOnDataError();
    EXPECT_EQ(engine.console.str(), noBeep ? "" : "\a");
  }
}

}  // namespace
