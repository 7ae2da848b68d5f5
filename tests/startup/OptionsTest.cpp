// The command line read into a value: argument lists against the options they give, the
// faults with their words, and the file names derived from them. No engine is alive while a
// command line is read here: reading it must touch no component.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/startup/Engine.h"
#include "engine/startup/Options.h"
#include "engine/startup/Programoptions.h"
#include "engine/waves/Baudrateandphasechanges.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

namespace {

using Globals_ns::Edition;
namespace sus = StartUpAndShutDown_ns;

// The edition is a parameter of the parser, so one list of letters can give different results: -d,
// -l, -p and -t set four fields under kPe and nothing under kStd.
constexpr Edition kStd = Edition::Standard;
constexpr Edition kPe = Edition::Pellino;

/// Every field of the value that the command line sets, one expectation each.
void ExpectSameOptions(const sus::Options& got, const sus::Options& want) {
  // The checks are EXPECT and not ASSERT, so one failing row reports each field that differs in a
  // single run. A field that the parser sets but that has no line here can go wrong unnoticed, so
  // a new option needs its own comparison.
  EXPECT_EQ(got.edition, want.edition);
  EXPECT_EQ(got.arguments, want.arguments);
  EXPECT_EQ(got.shown, want.shown);
  EXPECT_EQ(got.signatureStore, want.signatureStore);
  EXPECT_EQ(got.signature, want.signature);
  EXPECT_EQ(got.noBeep, want.noBeep);
  EXPECT_EQ(got.quiet, want.quiet);
  EXPECT_EQ(got.uncompressed, want.uncompressed);
  EXPECT_EQ(got.troubleshootingReport, want.troubleshootingReport);
  EXPECT_EQ(got.notVerbose, want.notVerbose);
  EXPECT_EQ(got.fixDCOffsets, want.fixDCOffsets);
  EXPECT_EQ(got.measureByPeak, want.measureByPeak);
  EXPECT_EQ(got.inverted, want.inverted);
  EXPECT_EQ(got.unsignedRaw, want.unsignedRaw);
  EXPECT_EQ(got.keepPulses, want.keepPulses);
  EXPECT_EQ(got.calibrations, want.calibrations);
  EXPECT_EQ(got.atomBlocksWithoutCarrier, want.atomBlocksWithoutCarrier);
  EXPECT_EQ(got.phaseChanges, want.phaseChanges);
  EXPECT_EQ(got.baudRateFormats, want.baudRateFormats);
  EXPECT_EQ(got.dataFormats, want.dataFormats);
  EXPECT_EQ(got.rawRates, want.rawRates);
  EXPECT_EQ(got.channel, want.channel);
  // The batch and fileNames parts are compared member by member. The LOG and kept-pulses names are
  // left out because CompleteFileNames derives them, and the rows compared here go through
  // ParseOptions alone; FileNamesDerived checks those names.
  EXPECT_EQ(got.batch.report, want.batch.report);
  EXPECT_EQ(got.batch.map, want.batch.map);
  EXPECT_EQ(got.batch.inputs, want.batch.inputs);
  EXPECT_EQ(got.batch.outDir, want.batch.outDir);
  EXPECT_EQ(got.batch.jobs, want.batch.jobs);
  EXPECT_EQ(got.fileNames.inputName, want.fileNames.inputName);
  EXPECT_EQ(got.fileNames.outputName, want.fileNames.outputName);
  // The notes are an ordered list of label and value pairs, so this comparison also pins the order
  // in which the options were typed, across different kinds of option.
  EXPECT_EQ(got.noted, want.noted);
}

// A row states the difference from a default Options and not a whole value, so a field the row
// does not mention is still compared, against its default.
struct ParsedRow {
  const char* name;
  Edition edition;
  std::vector<std::string> arguments;
  /// What the arguments set, on top of an empty value of the edition with these arguments.
  std::function<void(sus::Options&)> expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it the
// row would be dumped as raw bytes in the test listing and in failures.
void PrintTo(const ParsedRow& row, std::ostream* out) {
  *out << row.name;
}

class OptionsRead : public ::testing::TestWithParam<ParsedRow> {};

TEST_P(OptionsRead, IntoTheirValues) {
  const ParsedRow& row = GetParam();
  // This runs before the parser is called. An engine left alive would give the parser components
  // to touch, and a dependency on them could then pass unseen.
  ASSERT_EQ(Globals_ns::CurrentSetup(), nullptr) << "no engine may be alive";
  const sus::Options got = sus::ParseOptions(row.arguments, row.edition);
  // A parse fault comes back inside the value and is not thrown, so it has to be ruled out before
  // the fields are compared. The streamed text is evaluated just on failure, which is when the
  // optional holds an error to dereference.
  ASSERT_FALSE(got.error.has_value()) << got.error->what();
  // The wanted value starts from the defaults. Edition and arguments are filled in for each row,
  // which also checks that the parser keeps the argument list exactly as given; then the row's
  // function adds what the options set.
  sus::Options want;
  want.edition = row.edition;
  want.arguments = row.arguments;
  row.expected(want);
  ExpectSameOptions(got, want);
}

// NothingGiven is the base case: with an empty list and an empty function, parsing must leave the
// defaults untouched, and the absence of an input is no fault at this stage. CompleteFileNames is
// what refuses it, as the NoInput row further down shows.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionsRead,
    ::testing::Values(ParsedRow{"NothingGiven", kStd, {}, [](sus::Options&) {}},
                      ParsedRow{"InputAndOutputAsGiven",
                                kStd,
                                {"-i", "Tape", "One.csw", "-o", "out", "x"},
                                [](sus::Options& o) {
                                  // A file name runs on to the next option, its words joined by
                                  // single spaces: "Tape" and "One.csw" after -i become "Tape
                                  // One.csw", so a name with spaces need not be quoted.
                                  o.fileNames.inputName = "Tape One.csw";
                                  o.fileNames.outputName = "out x";
                                  // The joined name also enters the batch list, as one input and
                                  // not as two.
                                  o.batch.inputs = {"Tape One.csw"};
                                }},
                      ParsedRow{"SwitchesNotedInTheOrderTyped",
                                kStd,
                                {"t.csw", "-c", "-B", "-r", "-v", "-q", "-j", "-m"},
                                [](sus::Options& o) {
                                  // A word that stands before any switch is taken as the input,
                                  // just as if -i had come before it.
                                  o.fileNames.inputName = "t.csw";
                                  o.batch.inputs = {"t.csw"};
                                  // Letters are read without regard to case: -B sets noBeep here,
                                  // as -b does in the fault rows.
                                  o.uncompressed = o.noBeep = o.troubleshootingReport =
                                      o.notVerbose = true;
                                  o.quiet = o.batch.report = o.batch.map = true;
                                  // Seven switches give six notes, because -q sets quiet without
                                  // leaving one.
                                  o.noted = {{"uncompressed UEF", "on"},
                                             {"no beep on errors", "on"},
                                             {"troubleshooting report", "on"},
                                             {"no verbose messages", "on"},
                                             {"JSON report", "on"},
                                             {"HTML map", "on"}};
                                }},
                      ParsedRow{"PellinoSwitchesSetNothingInStandard",
                                kStd,
                                {"-d", "-l", "-p", "-t"},
                                [](sus::Options&) {}},
                      ParsedRow{"PellinoSwitches",
                                kPe,
                                {"-d", "-l", "-p", "-t", "-r", "-v", "-k"},
                                [](sus::Options& o) {
                                  // The four flags belong to -d, -l, -p and -t in that order, the
                                  // same letters that the row before gives to the Standard edition
                                  // without effect.
                                  o.fixDCOffsets = o.measureByPeak = o.inverted = o.unsignedRaw =
                                      true;
                                  // The arguments also hold -r and -v, yet neither their flags nor
                                  // any notes for them are expected: in this edition they are
                                  // accepted and set nothing.
                                  o.keepPulses = true;
                                  o.noted = {{"fix DC offsets", "on"},
                                             {"wavelength measured by", "peak"},
                                             {"expected phase shift", "+180"},
                                             {"unsigned RAW samples", "on"},
                                             {"recording kept", "on"}};
                                }},
                      ParsedRow{"EntriesInTheOrderGiven",
                                kStd,
                                {"-s", "3", "1200", "-w", "0", "180", "-y5", "300", "-z", "19",
                                 "8e1", "-u", "7", "-s", "1", "300", "-w", "2147483647", "0"},
                                [](sus::Options& o) {
                                  // Entries keep the order typed and are not sorted, so file 3
                                  // stays ahead of file 1. The file number comes first in each
                                  // pair and the baud rate second.
                                  o.calibrations = {{3, 1200}, {1, 300}};
                                  // 2147483647 is the largest 32-bit signed value, so the top of
                                  // that range must be read as a sample number without overflow.
                                  o.phaseChanges = {{0, 180}, {2147483647, 0}};
                                  // A first value may be joined to its letter: "-y5" followed by
                                  // "300" reads the same as "-y", "5", "300".
                                  o.baudRateFormats = {{5, 300}};
                                  // The format is stored in upper case: "8e1" becomes "8E1", both
                                  // here and in the note.
                                  o.dataFormats = {{19, "8E1"}};
                                  o.atomBlocksWithoutCarrier = {7};
                                  // The fields group entries by kind while the notes keep one
                                  // common sequence. The second -s is typed after -u, so its note
                                  // comes sixth, although its entry sits right behind the first
                                  // calibration.
                                  o.noted = {{"calibration from file 3", "1200"},
                                             {"phase shift from sample 0", "180"},
                                             {"baud rate from block 5", "300"},
                                             {"data format from block 19", "8E1"},
                                             {"Atom block without leading carrier tone", "7"},
                                             {"calibration from file 1", "300"},
                                             {"phase shift from sample 2147483647", "0"}};
                                }},
                      ParsedRow{"EveryRAWRateAndOneChannel",
                                kPe,
                                {"-f", "22050", "-f2147483647", "-a", "Mix"},
                                [](sus::Options& o) {
                                  // -f may be repeated and each rate is kept in turn, whether
                                  // joined to the letter or not. -a is different: the
                                  // SecondChannel fault row shows a second one being refused.
                                  o.rawRates = {22050, 2147483647};
                                  o.channel = Input_ns::ChannelChoice::Mix;
                                  // The channel is noted in lower case although it was typed as
                                  // "Mix", so the note comes from the choice that was recognised
                                  // and not from the raw word.
                                  o.noted = {{"RAW sampling rate", "22050"},
                                             {"RAW sampling rate", "2147483647"},
                                             {"channel", "mix"}};
                                }},
                      ParsedRow{
                          "HelpAndVersionInOrder",
                          kStd,
                          {"--version", "-h", "--help"},
                          [](sus::Options& o) {
                            // Requests are collected and not merged: -h and --help both give
                            // kHelp, so it appears twice, behind the version that was asked for
                            // first.
                            o.shown = {sus::Shown::kVersion, sus::Shown::kHelp, sus::Shown::kHelp};
                          }},
                      ParsedRow{"SignatureWithSpacesStored",
                                kStd,
                                {"-g", "My", "Name", "-h"},
                                [](sus::Options& o) {
                                  o.shown = {sus::Shown::kHelp};
                                  o.signatureStore = sus::SignatureStore::kStore;
                                  // The signature takes words up to the next option, so "My" and
                                  // "Name" are joined with a space while -h is still read as a
                                  // request for help.
                                  o.signature = "My Name";
                                }},
                      ParsedRow{"FinalBareSignatureClears",
                                kStd,
                                {"-h", "-g"},
                                [](sus::Options& o) {
                                  o.shown = {sus::Shown::kHelp};
                                  // With no word after it, -g asks for the stored signature to be
                                  // cleared. The signature text itself stays at its default, and
                                  // the earlier -h is kept.
                                  o.signatureStore = sus::SignatureStore::kClear;
                                }},
                      ParsedRow{"BatchOptions",
                                kStd,
                                {"--out-dir=out", "--jobs", "3", "--quiet"},
                                [](sus::Options& o) {
                                  // A long option takes its value after an equals sign or as the
                                  // next argument; the row uses one form for the folder and the
                                  // other for the jobs. None of the three options leaves a note.
                                  o.batch.outDir = "out";
                                  o.batch.jobs = 3;
                                  o.quiet = true;
                                }}),
    TestSupport::RowName());

// The message is the fixed text for the option, and the words are the part of the command line it
// complains about, so a row checks both what is said and where it points.
struct FaultRow {
  const char* name;
  Edition edition;
  std::vector<std::string> arguments;
  const char* message;
  const char* words;
  /// What was read before the fault stays in the value: the help shown, -b and -q.
  std::vector<sus::Shown> shownBefore;
  bool noBeepBefore;
};

void PrintTo(const FaultRow& row, std::ostream* out) {
  *out << row.name;
}

class OptionsFault : public ::testing::TestWithParam<FaultRow> {};

// Parsing stops at the fault but still returns the value, which lets a caller honour a help
// request or -b that came earlier on the line.
TEST_P(OptionsFault, ReturnedWithItsWords) {
  const FaultRow& row = GetParam();
  const sus::Options got = sus::ParseOptions(row.arguments, row.edition);
  // The lines below dereference the error, so the test has to stop here when there is none.
  ASSERT_TRUE(got.error.has_value());
  // Both sides are C strings. EXPECT_EQ would compare their addresses, whereas EXPECT_STREQ
  // compares the characters.
  EXPECT_STREQ(got.error->what(), row.message);
  EXPECT_EQ(got.error->Words(), row.words);
  EXPECT_EQ(got.shown, row.shownBefore);
  EXPECT_EQ(got.noBeep, row.noBeepBefore);
}

// The words end at the value where the fault was noticed. A repeated -s is refused at its file
// number, so "-s 2 300 -s 2 1200" gives "-s 2" without the rate. A repeated -z is reported
// together with its format, as "-z 4 ATM". The first option of each pair, which was accepted, is
// not quoted.
INSTANTIATE_TEST_SUITE_P(Options, OptionsFault,
                         ::testing::Values(FaultRow{"UnknownLetterAfterHelp",
                                                    kStd,
                                                    {"-h", "-b", "-x"},
                                                    "UNUSED COMMAND LETTER",
                                                    "-x",
                                                    {sus::Shown::kHelp},
                                                    true},
                                           FaultRow{"SecondValueOfPhaseChange",
                                                    kStd,
                                                    {"-w", "5", "90"},
                                                    "-W SWITCH ERROR",
                                                    "-w 5 90",
                                                    {},
                                                    false},
                                           FaultRow{"SameFileCalibratedTwice",
                                                    kStd,
                                                    {"-s", "2", "300", "-s", "2", "1200"},
                                                    "-S SWITCH ERROR",
                                                    "-s 2",
                                                    {},
                                                    false},
                                           FaultRow{"SameBlockFormattedTwice",
                                                    kStd,
                                                    {"-z", "4", "BBC", "-z", "4", "ATM"},
                                                    "-Z SWITCH ERROR",
                                                    "-z 4 ATM",
                                                    {},
                                                    false},
                                           FaultRow{"UnknownDataFormat",
                                                    kStd,
                                                    {"-z", "4", "9N1"},
                                                    "-Z SWITCH ERROR",
                                                    "-z 4 9N1",
                                                    {},
                                                    false},
                                           FaultRow{"SecondChannel",
                                                    kPe,
                                                    {"-a", "left", "-a", "right"},
                                                    "-A SWITCH ERROR",
                                                    "-a right",
                                                    {},
                                                    false},
                                           FaultRow{"LongOptionWithoutItsValue",
                                                    kStd,
                                                    {"--jobs"},
                                                    "--JOBS TAKES A NUMBER FROM 1 TO 64",
                                                    "--jobs",
                                                    {},
                                                    false}),
                         TestSupport::RowName());

// The length of the expected list tells the outcomes apart: four strings for derived names, two
// for a CommandLineError, even when its words are empty, and one for a plain std::runtime_error.
struct NamesRow {
  const char* name;
  Edition edition;
  std::vector<std::string> arguments;
  /// Input, output, LOG and kept-pulses names, or the fault's message and words.
  std::vector<std::string> expected;
  // The reader is chosen from the input's extension. It stays empty for a sound card recording,
  // which has no input file, and where a fault comes before the choice.
  std::optional<Input_ns::InputFormatId> reader;
};

void PrintTo(const NamesRow& row, std::ostream* out) {
  *out << row.name;
}

// These tests take the second step of reading a command line: ParseOptions has succeeded, and
// CompleteFileNames then fills in the names or throws.
class FileNamesDerived : public ::testing::TestWithParam<NamesRow> {};

TEST_P(FileNamesDerived, FromTheOptions) {
  const NamesRow& row = GetParam();
  sus::Options options = sus::ParseOptions(row.arguments, row.edition);
  // Parsing must be free of faults here, so that any message caught below comes from deriving the
  // names.
  ASSERT_FALSE(options.error.has_value()) << options.error->what();
  std::vector<std::string> got;
  try {
    sus::CompleteFileNames(options);
    const sus::FileNames& names = options.fileNames;
    got = {names.inputName, names.outputName, names.logName, names.pulsesName};
    EXPECT_TRUE(options.namesDerived);
  } catch (const sus::CommandLineError& error) {
    // Handlers are tried in the order written, so the one that can report the words has to stay
    // ahead of the handler for std::runtime_error.
    got = {error.what(), error.Words()};
    // A caller can tell from this flag that the names are not complete, even though some fields
    // may have been filled in before the throw.
    EXPECT_FALSE(options.namesDerived);
  } catch (const std::runtime_error& error) {
    got = {error.what()};
  }
  // Comparing after the try block covers both directions: a row that expects names fails if
  // something is thrown, and a row that expects a fault fails if names come out.
  EXPECT_EQ(got, row.expected);
  // The reader is checked after a fault too. In KeptPulsesOverTheUEF it is already set when the
  // name clash is found, so a throw does not undo it.
  EXPECT_EQ(options.reader, row.reader);
}

// Just the last extension is cut, so "Tape.v2.flac" keeps the stem "Tape.v2". Standard then adds
// ".hq.uef" and Pellino ".uef". The LOG follows the input even when -o names the output: "t.wav"
// with "x.uef" gives "t.log". Without an input it follows the output, so "rec" gives "rec.log".
INSTANTIATE_TEST_SUITE_P(
    Options, FileNamesDerived,
    ::testing::Values(
        NamesRow{"StandardCSW",
                 kStd,
                 {"-i", "TAPE.CSW"},
                 {"TAPE.CSW", "TAPE.hq.uef", "TAPE.log", ""},
                 Input_ns::InputFormatId::CSW},
        NamesRow{"StandardAudioKeepsItsPulses",
                 kStd,
                 {"-k", "-i", "Tape.v2.flac"},
                 {"Tape.v2.flac", "Tape.v2.hq.uef", "Tape.v2.log", "Tape.v2.hq.csw"},
                 Input_ns::InputFormatId::AudioPulses},
        NamesRow{"PellinoWAV",
                 kPe,
                 {"-i", "t.wav", "-o", "x.uef"},
                 {"t.wav", "x.uef", "t.log", ""},
                 Input_ns::InputFormatId::WAV},
        NamesRow{"PellinoRAW",
                 kPe,
                 {"-i", "T.RAW"},
                 {"T.RAW", "T.uef", "T.log", ""},
                 Input_ns::InputFormatId::RAW},
        NamesRow{
            "PellinoSoundCard", kPe, {"-o", "rec"}, {"", "rec.uef", "rec.log", ""}, std::nullopt},
        NamesRow{"NoInput", kStd, {"-c"}, {"NO INPUT FILE NAME SPECIFIED", ""}, std::nullopt},
        NamesRow{"UnknownExtension",
                 kStd,
                 {"-i", "tape.doc"},
                 {"EXTENTION NOT CSW, WAV, W64, RF64, AIF, AIFF, AIFC, CAF, FLAC, OGG, OGA, OPUS "
                  "OR MP3",
                  "tape.doc"},
                 std::nullopt},
        NamesRow{
            "KeptPulsesOverTheUEF",
            kStd,
            {"-k", "-i", "t.wav", "-o", "T.HQ.CSW"},
            {"-K WOULD WRITE THE CSW FILE OVER THE UEF FILE; CHOOSE ANOTHER NAME WITH -O", "t.wav"},
            Input_ns::InputFormatId::AudioPulses},
        NamesRow{"PellinoKeepsOnlyRecordings",
                 kPe,
                 {"-k", "-i", "t.wav"},
                 {"-K KEEPS A RECORDING FROM THE SOUND CARD AS A FLAC FILE; THE INPUT IS A FILE "
                  "ALREADY"},
                 std::nullopt},
        NamesRow{
            "OutputFolderThatIsNotThere",
            kStd,
            {"-i", "t.csw", "--out-dir", "/no/such/folder"},
            {"--OUT-DIR TAKES THE NAME OF A FOLDER THAT IS THERE", "--out-dir /no/such/folder"},
            std::nullopt}),
    TestSupport::RowName());

TEST(Options, OutputFolderTakesTheStem) {
  // The folder has to exist on disk, because CompleteFileNames refuses an --out-dir that is not
  // there.
  TestSupport::TempDir folder;
  const std::string out = folder.Path().string();
  sus::Options options = sus::ParseOptions({"-i", "in/Tape.csw", "--out-dir", out}, kStd);
  sus::CompleteFileNames(options);
  // The input's own folder is dropped and its stem kept: "in/Tape.csw" gives "Tape.hq.uef" inside
  // the output folder, and the LOG goes beside it.
  EXPECT_EQ(options.fileNames.outputName, out + "/Tape.hq.uef");
  EXPECT_EQ(options.fileNames.logName, out + "/Tape.log");
}

// A trial reading applies the run's options with its candidate's entries to its own fresh
// components; the engine's components and options are as they were once it ends.
TEST(Options, TrialReadingAppliesItsOwnOptions) {
  // The engine comes first because ApplyOptions writes to components reached through global
  // pointers, unlike the parsing tests above, which need no engine alive.
  TestSupport::TestEngine engine;
  sus::Options run = sus::ParseOptions({"-i", "TAPE.CSW", "-w", "100", "180"}, kStd);
  sus::CompleteFileNames(run);
  sus::ApplyOptions(run);
  // This is the starting point for the rest: the run's phase change at sample 100 has reached the
  // component.
  ASSERT_TRUE(WavesInput_ns::gPhaseChanges->Contains(100));
  {
    // The copy is taken before the trial engine is built, while gProgramOptions still holds the
    // run's options. The entry at sample 0 goes into the copy alone.
    sus::Options trial = sus::gProgramOptions->Current();
    trial.phaseChanges.push_back({0, 180});
    sus::TrialEngine trialEngine;
    // Building the trial engine adds no candidate entry by itself; that takes the ApplyOptions
    // call below.
    EXPECT_FALSE(WavesInput_ns::gPhaseChanges->Contains(0));
    sus::ApplyOptions(trial);
    EXPECT_TRUE(WavesInput_ns::gPhaseChanges->Contains(0));
    // The entry at 100 arrives with the copied options, so a trial reads with the run's settings
    // plus its own candidate and not with the candidate alone.
    EXPECT_TRUE(WavesInput_ns::gPhaseChanges->Contains(100));
    EXPECT_EQ(sus::gProgramOptions->Current().phaseChanges, trial.phaseChanges);
  }
  // The trial engine was destroyed at the closing brace, so the globals lead to the run's
  // components again, where sample 0 was not added.
  EXPECT_FALSE(WavesInput_ns::gPhaseChanges->Contains(0));
  // Comparing the whole list shows that the run's entry survived and that the trial's entry did
  // not leak into the options.
  EXPECT_EQ(sus::gProgramOptions->Current().phaseChanges,
            (std::vector<sus::PhaseChange>{{100, 180}}));
}

}  // namespace
