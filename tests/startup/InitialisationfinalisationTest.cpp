// The start and end of a run: the input looked up before the LOG exists, the LOG header, and
// the end that writes the UEF before the LOG is closed.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "engine/startup/Initialisationfinalisation.h"
#include "engine/startup/Programoptions.h"
#include "tests/startup/ReceiverFakes.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RunProgram.h"

namespace {

using Globals_ns::Edition;
using StartUpAndShutDown_ns::gProgramFinalisation;
using StartUpAndShutDown_ns::gProgramInitialisation;
using StartUpAndShutDown_ns::gProgramOptions;
using StartupTests::Transcript;

/// 3 April 2026, 09:05.
std::tm AprilMorning() {
  std::tm time{};
  time.tm_mday = 3;
  time.tm_mon = 3;
  time.tm_year = 126;
  time.tm_hour = 9;
  time.tm_min = 5;
  return time;
}

class Initialisation : public ::testing::Test {
 protected:
  /// The options evaluated on the given arguments, then the start of the run.
  void Start(const std::vector<std::string>& arguments) {
    gProgramOptions->Evaluate(arguments, "Kasprel V2.3");
    gProgramInitialisation->Initialise("Kasprel V2.3");
  }

  TestSupport::TestEngine engine;
  StartupTests::FakeReceivers fakes;
  TestSupport::ScratchFolder folder;
};

struct HeaderRow {
  const char* name;
  std::optional<std::string> signature;
  const char* signatureSection;
};

void PrintTo(const HeaderRow& row, std::ostream* out) {
  *out << row.name;
}

class LogHeader : public Initialisation, public ::testing::WithParamInterface<HeaderRow> {};

TEST_P(LogHeader, NamesBannerCommandLineSignatureAndTime) {
  engine.services.now = AprilMorning();
  engine.services.signature = GetParam().signature;
  const std::string input = folder.WriteText("tape.csw", "").string();
  Start({"-i", input, "-c"});
  EXPECT_EQ(fakes.log.text.str(), "Kasprel V2.3.\n\nCommand line:\n-i " + input + " -c\n\n" +
                                      GetParam().signatureSection +
                                      "Date (D/M/Y) and time:\n03/04/2026   09:05\n\n");
  EXPECT_EQ(fakes.transcript,
            (Transcript{"UEF.SetUncompressed",
                        "Log.Open(" + input.substr(0, input.size() - 3) + "log)"}));
}

INSTANTIATE_TEST_SUITE_P(
    Initialisation, LogHeader,
    ::testing::Values(HeaderRow{"NoSignatureStore", std::nullopt, ""},
                      HeaderRow{"StoredSignature", "A. N. Archivist",
                                "Creator's signature:\nA. N. Archivist\n\n"},
                      HeaderRow{"StoreWithoutValue", "", "Creator's signature:\n\n\n"}),
    [](const ::testing::TestParamInfo<HeaderRow>& row) { return row.param.name; });

// Lookup errors come before the LOG is opened, so they leave no LOG behind.
TEST_F(Initialisation, MissingInputOpensNoLog) {
  const std::string input = (folder.Path() / "none.csw").string();
  EXPECT_THROW(
      try {
        Start({"-i", input});
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "Could not find " + input);
        throw;
      },
      std::runtime_error);
  EXPECT_TRUE(fakes.transcript.empty());
}

TEST_F(Initialisation, InputInTheWrongCaseOpensNoLog) {
  folder.WriteText("Tape.csw", "");
  EXPECT_THROW(
      try {
        Start({"-i", (folder.Path() / "TAPE.CSW").string()});
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Wrong case of letter in input file name");
        throw;
      },
      std::runtime_error);
  EXPECT_TRUE(fakes.transcript.empty());
}

struct FinaliseRow {
  const char* name;
  Edition edition;
  bool possibleHiss;
  const char* writeError;
  Transcript expectedCalls;
  const char* expectedLog;
};

void PrintTo(const FinaliseRow& row, std::ostream* out) {
  *out << row.name;
}

class Finalisation : public ::testing::TestWithParam<FinaliseRow> {};

TEST_P(Finalisation, WritesTheUEFThenClosesTheLog) {
  const FinaliseRow& row = GetParam();
  TestSupport::TestEngine engine(row.edition);
  StartupTests::FakeReceivers fakes;
  fakes.hiss.possible = row.possibleHiss;
  fakes.uef.writeError = row.writeError;
  if (*row.writeError == '\0') {
    gProgramFinalisation->Finalise();
  } else {
    EXPECT_THROW(gProgramFinalisation->Finalise(), std::runtime_error);
  }
  EXPECT_EQ(fakes.transcript, row.expectedCalls);
  EXPECT_EQ(fakes.log.text.str(), row.expectedLog);
}

constexpr const char* kHissNote = "Note possibly hiss were written as readable waves.\n\n";

INSTANTIATE_TEST_SUITE_P(
    Initialisation, Finalisation,
    ::testing::Values(
        FinaliseRow{"Plain", Edition::Standard, false, "", {"UEF.WriteToDrive", "Log.Close"}, ""},
        FinaliseRow{
            "HissNoted", Edition::Standard, true, "", {"UEF.WriteToDrive", "Log.Close"}, kHissNote},
        FinaliseRow{"PellinoWritesNoHissNote",
                    Edition::Pellino,
                    true,
                    "",
                    {"UEF.WriteToDrive", "Log.Close"},
                    ""},
        // The main program's error handler closes the LOG after a failed write.
        FinaliseRow{"FailedWriteSkipsNoteAndClose",
                    Edition::Standard,
                    true,
                    "Could not open output UEF file on drive",
                    {"UEF.WriteToDrive"},
                    ""}),
    [](const ::testing::TestParamInfo<FinaliseRow>& row) { return row.param.name; });

}  // namespace
