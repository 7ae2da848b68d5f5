// The start and end of a run: the input looked up before the LOG exists, the LOG header, and
// the end that writes the UEF before the LOG is closed.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/startup/Initialisationfinalisation.h"
#include "engine/startup/Programoptions.h"
#include "tests/startup/ReceiverFakes.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TempDir.h"

namespace {

using Globals_ns::Edition;
using StartUpAndShutDown_ns::gProgramFinalisation;
using StartUpAndShutDown_ns::gProgramInitialisation;
using StartUpAndShutDown_ns::gProgramOptions;
using StartupTests::Transcript;

/// 3 April 2026, 09:05.
std::tm AprilMorning() {
  // The braces zero the fields that are not set below, seconds included.
  std::tm time{};
  time.tm_mday = 3;
  // std::tm counts months from 0 and years from 1900, so 3 is April and 126 is 2026.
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
    // Initialise receives only the title, so the arguments must have been evaluated before it. An
    // exception from either call passes through to the test, which the error tests rely on.
    gProgramOptions->Evaluate(arguments, "Kasprel V2.3");
    gProgramInitialisation->Initialise("Kasprel V2.3");
  }

  /// A CSW file of four pulses at 44100 samples/s.
  std::string WriteTape(const std::string& name) {
    const std::vector<std::uint32_t> pulses = {18, 18, 9, 9};
    return folder
        .Write(name, TestSupport::CswBytes(pulses, 44100, TestSupport::CswCompression::Rle, false))
        .string();
  }

  // Members are built in this order and destroyed in reverse, so the fakes exist only while the
  // engine is alive.
  TestSupport::TestEngine engine;
  StartupTests::FakeReceivers fakes;
  TestSupport::TempDir folder;
};

/// The UEF 0.10 header, then each text as an origin chunk (0x0000) with its zero byte.
std::vector<std::uint8_t> UEFWithOrigins(const std::vector<std::string>& texts) {
  // The explicit length of 12 keeps the zero bytes inside the literal; without it the string would
  // stop after the 9 characters of "UEF File!".
  const std::string header("UEF File!\0\x0A\x00", 12);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  for (const std::string& text : texts) {
    const std::size_t length = text.size() + 1;
    // Two bytes of chunk id, then the length as four bytes, lowest first. Only the lowest is
    // filled in, so a text may have at most 254 characters besides its zero byte. "Kasprel V2.3."
    // has 13, giving a length of 14 and the bytes 00 00 0E 00 00 00.
    const std::uint8_t framing[6] = {0x00, 0x00, static_cast<std::uint8_t>(length), 0, 0, 0};
    bytes.insert(bytes.end(), framing, framing + 6);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  return bytes;
}

struct StartRow {
  const char* name;
  // Absent and empty are different cases: without a value the LOG has no signature section, while
  // an empty one still gets the heading. Neither adds an origin chunk.
  std::optional<std::string> signature;
  const char* signatureSection;
  std::vector<std::string> originTexts;
};

void PrintTo(const StartRow& row, std::ostream* out) {
  *out << row.name;
}

class StartOfRun : public Initialisation, public ::testing::WithParamInterface<StartRow> {};

TEST_P(StartOfRun, WritesTheLogHeaderAndTheOriginChunks) {
  // The clock and the signature must be set before Start, because the LOG header and the origin
  // chunks are made during it.
  engine.services.now = AprilMorning();
  engine.services.signature = GetParam().signature;
  const std::string input = WriteTape("tape.csw");
  // The phase and baud rate are given, so that nothing is chosen by reading the tape first.
  Start({"-i", input, "-c", "-w", "0", "0", "-y", "1", "1200"});
  EXPECT_EQ(fakes.log.text.str(), "Kasprel V2.3.\n\nCommand line:\n-i " + input +
                                      " -c -w 0 0 -y 1 1200\n\n" + GetParam().signatureSection +
                                      "Date (D/M/Y) and time:\n03/04/2026   09:05\n\n");
  // Cutting three characters removes "csw" but keeps the dot, so the stem ends in "tape." and the
  // names become tape.log and tape.hq.uef.
  const std::string stem = input.substr(0, input.size() - 3);
  // The calls caused by -c, -w and -y come before the LOG is opened. No UEF.WriteToDrive follows,
  // as the start only fills the UEF in memory.
  EXPECT_EQ(fakes.transcript,
            (Transcript{"UEF.SetUncompressed", "PhaseChanges.Add(0,0)",
                        "BaudRateFormats.Add(1,1200)", "Log.Open(" + stem + "log)"}));
  EXPECT_EQ(fakes.uef.writer.FileName(), stem + "hq.uef");
  EXPECT_EQ(fakes.uef.writer.Data(), UEFWithOrigins(GetParam().originTexts));
  EXPECT_EQ(fakes.inputSource.csw.NumberOfPulses(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Initialisation, StartOfRun,
    ::testing::Values(StartRow{"NoSignatureStore",
                               std::nullopt,
                               "",
                               {"Kasprel V2.3.", "The input format was CSW."}},
                      StartRow{"StoredSignature",
                               "A. N. Archivist",
                               "Creator's signature:\nA. N. Archivist\n\n",
                               {"Kasprel V2.3.", "A. N. Archivist", "The input format was CSW."}},
                      StartRow{"StoreWithoutValue",
                               "",
                               "Creator's signature:\n\n\n",
                               {"Kasprel V2.3.", "The input format was CSW."}}),
    [](const ::testing::TestParamInfo<StartRow>& row) { return row.param.name; });

// Lookup and input errors come before the LOG is opened, so they leave no LOG behind.
TEST_F(Initialisation, MissingInputOpensNoLog) {
  // The path is only composed and no file is written there, so the lookup itself fails.
  const std::string input = (folder.Path() / "none.csw").string();
  try {
    Start({"-i", input});
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), "Could not find " + input);
  }
  EXPECT_TRUE(fakes.transcript.empty());
}

TEST_F(Initialisation, InputInTheWrongCaseOpensNoLog) {
  // The stored and the requested name differ only in case, which must give its own message instead
  // of "Could not find".
  WriteTape("Tape.csw");
  try {
    Start({"-i", (folder.Path() / "TAPE.CSW").string()});
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& error) {
    // what() returns a character pointer, so the contents need EXPECT_STREQ; above, EXPECT_EQ
    // works because the other side is a std::string.
    EXPECT_STREQ(error.what(), "Wrong case of letter in input file name");
  }
  EXPECT_TRUE(fakes.transcript.empty());
}

TEST_F(Initialisation, InputTheReaderRefusesOpensNoLog) {
  // The file exists under the exact name, so the lookup succeeds and the error comes from reading
  // its ten characters as CSW.
  const std::string input = folder.WriteText("short.csw", "0123456789").string();
  try {
    Start({"-i", input});
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Doesn't appear to be a valid CSW file");
  }
  EXPECT_TRUE(fakes.transcript.empty());
}

struct FinaliseRow {
  const char* name;
  Edition edition;
  bool possibleHiss;
  // An empty text means that the write succeeds. It must not be null, since the test reads its
  // first character to choose between the two branches.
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
  // The edition differs by row, so the engine is built here and not in a fixture; it has to
  // precede the fakes.
  TestSupport::TestEngine engine(row.edition);
  StartupTests::FakeReceivers fakes;
  fakes.hiss.possible = row.possibleHiss;
  fakes.uef.writeError = row.writeError;
  if (*row.writeError == '\0') {
    gProgramFinalisation->Finalise();
  } else {
    // The checks below also run after the throw, and show that a failed write leaves the LOG
    // without a note and still open.
    EXPECT_THROW(gProgramFinalisation->Finalise(), std::runtime_error);
  }
  EXPECT_EQ(fakes.transcript, row.expectedCalls);
  EXPECT_EQ(fakes.log.text.str(), row.expectedLog);
}

constexpr const char* kHissNote = "Note possibly hiss were written as readable waves.\n\n";

// Three rows have possible hiss, but the note appears only in the Standard edition after a
// successful write.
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
