// The command line of both editions: every option, as argument lists against the settings the
// receiving components were given, or against the exact error text. The options reach the
// components in one place, frame first (-b, -q), then outputs, sample reading, entries and the
// input; within one component in the order given.
#include <gtest/gtest.h>
#include <algorithm>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/results/Tapefindings.h"
#include "engine/startup/Initialisationfinalisation.h"
#include "engine/startup/Programoptions.h"
#include "engine/waves/Pulsefetching.h"
#include "engine/waves/Wavefetching.h"
#include "tests/startup/ReceiverFakes.h"
#include "tests/support/EngineFixture.h"

namespace {

using Globals_ns::Edition;
using StartUpAndShutDown_ns::gProgramInitialisation;
using StartUpAndShutDown_ns::gProgramOptions;
using StartupTests::Transcript;

// The two editions share one set of tests but differ in letters, defaults and file types. The rows
// show the standard edition adding .hq.uef to the input's stem and Pellino adding .uef, so an
// expected name copied from one to the other has to change as well.
constexpr Edition kStd = Edition::Standard;
constexpr Edition kPe = Edition::Pellino;
// A stand-alone text passed to Evaluate as the program's banner. Since the options only hand it
// on, it comes back in the transcript as Help(Banner), or on the console for --version.
constexpr const char* kBanner = "Banner";

// Turns a row into the last part of its test's name, for any row type with a name member.
// GoogleTest accepts only letters, digits and underscores there and demands that names be unique
// within a suite instance, so a new row needs a fresh name without spaces or dashes.
struct {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
} RowName;

/// One engine of the given edition with every receiver faked.
struct OptionsBench {
  // Building the engine for an edition comes first; the tests then reach its parts through the
  // engine's global pointers, so a bench has to stay in scope for as long as those globals are
  // read.
  explicit OptionsBench(Edition edition) : engine(edition) {}

  /// Evaluates and returns the transcript of what the options did: the receivers' calls in
  /// order, then one Help entry per help shown, the stored signature, and the file names if
  /// they were handed over.
  Transcript Evaluate(const std::vector<std::string>& arguments) {
    // A refused command line leaves here as an exception, so no transcript is returned for it.
    // Tests that need the state after an error read it from the engine instead.
    gProgramOptions->Evaluate(arguments, kBanner);
    // Taken as a copy, so that the entries added below do not end up in the receivers' own record.
    Transcript result = fakes.transcript;
    // One entry per banner, so help asked for twice, as with -h -H, gives two Help entries and not
    // one.
    for (const std::string& banner : engine.services.helpBanners) {
      result.push_back("Help(" + banner + ")");
    }
    // Tests whether a signature is present, not whether it has text: a stored empty signature
    // would give Signature(), while none stored gives no entry.
    if (engine.services.signature)
      result.push_back("Signature(" + *engine.services.signature + ")");
    // The names come from the initialisation component, not from the options, so this checks what
    // was really handed over.
    const StartUpAndShutDown_ns::FileNames& names = gProgramInitialisation->Names();
    // HelpShown is also true after --version, although no banner entry is recorded then. That is
    // why the LongVersion rows expect an entirely empty transcript.
    if (!gProgramOptions->HelpShown()) {
      // The fields are input, output and log, split by bars. A fourth, the kept pulses, appears
      // only when that name is set: -k -i T.wav gives Files(T.wav|T.hq.uef|T.log|T.hq.csw), while
      // Pellino recording from the sound card leaves the first field empty, as in
      // Files(|rec.uef|rec.log).
      result.push_back("Files(" + names.inputName + "|" + names.outputName + "|" + names.logName +
                       (names.pulsesName.empty() ? "" : "|" + names.pulsesName) + ")");
    }
    return result;
  }

  // Declared ahead of the fakes, and members are built in the order of declaration, so the engine
  // exists before the fake receivers are made and outlives them on the way down. Keep this order.
  TestSupport::TestEngine engine;
  StartupTests::FakeReceivers fakes;
};

// One accepted command line. The expected transcript is compared as a whole and in order, so a
// call too many, a call missing or two calls swapped makes the row fail.
struct AcceptedRow {
  const char* name;
  Edition edition;
  std::vector<std::string> arguments;
  Transcript expected;
};

// GoogleTest finds this overload by the row's type and uses it when it prints a parameter. Without
// it, a failing row would be shown as a dump of raw bytes.
void PrintTo(const AcceptedRow& row, std::ostream* out) {
  *out << row.name;
}

// Carries no state of its own; each row builds a new bench in the test body, so settings made by
// one row are not carried in the bench to the next.
class OptionsAccepted : public ::testing::TestWithParam<AcceptedRow> {};

TEST_P(OptionsAccepted, HandTheirSettingsOver) {
  const AcceptedRow& row = GetParam();
  OptionsBench bench(row.edition);
  // An exception from Evaluate is not caught here, so GoogleTest reports a refused row as a
  // failure of that row.
  EXPECT_EQ(bench.Evaluate(row.arguments), row.expected);
}

// With .csw behind it this makes an argument of 259 characters. The same stem then has to come
// back uncut in the input, output and log names.
const std::string k255(255, 'n');

// Calls are expected in the order of the components, not of the arguments: -s3 1200 -c records
// UEF.SetUncompressed before BaudRateChanges.Add(3,1200). Within one component the given order
// stays, so -z 19 comes before -z 20. The standard edition records a Select only for audio files,
// while Pellino records one for each input file, CSW included. Words after one switch are joined
// by a space, but a repeated -i appends without one: a.csw and b.csw give a.cswb.csw, whose stem
// a.cswb then names the output and the log.
INSTANTIATE_TEST_SUITE_P(
    ProgramOptions, OptionsAccepted,
    ::testing::Values(
        // Syntax.
        AcceptedRow{"NoArgumentsShowHelp", kStd, {}, {"Help(Banner)"}},
        AcceptedRow{"InputNameGivesOutputAndLog",
                    kStd,
                    {"-i", "TAPE.CSW"},
                    {"Files(TAPE.CSW|TAPE.hq.uef|TAPE.log)"}},
        AcceptedRow{
            "ParameterAttached", kStd, {"-iTAPE.CSW"}, {"Files(TAPE.CSW|TAPE.hq.uef|TAPE.log)"}},
        AcceptedRow{"NameWithSpacesJoined",
                    kStd,
                    {"-i", "Tape", "One.csw"},
                    {"Files(Tape One.csw|Tape One.hq.uef|Tape One.log)"}},
        AcceptedRow{"AttachedNameWithSpacesJoined",
                    kStd,
                    {"-iTape", "One.csw"},
                    {"Files(Tape One.csw|Tape One.hq.uef|Tape One.log)"}},
        AcceptedRow{"QuotedNameKeepsItsSpaces",
                    kStd,
                    {"-i", "My  Tape.csw"},
                    {"Files(My  Tape.csw|My  Tape.hq.uef|My  Tape.log)"}},
        AcceptedRow{"RepeatedInputAppends",
                    kStd,
                    {"-i", "a.csw", "-i", "b.csw"},
                    {"Files(a.cswb.csw|a.cswb.hq.uef|a.cswb.log)"}},
        AcceptedRow{"OutputUsedAsGivenLogFollowsInput",
                    kStd,
                    {"-i", "t.csw", "-o", "out", "x"},
                    {"Files(t.csw|out x|t.log)"}},
        AcceptedRow{"SeparateParameterMayStartWithDash",
                    kStd,
                    {"-i", "t.csw", "-o", "-x"},
                    {"Files(t.csw|-x|t.log)"}},
        AcceptedRow{
            "SlashPrefixAndUpperCaseLetters",
            kStd,
            {"/I", "t.csw", "/C", "-B"},
            {"MainProgram.SetNoBeep", "UEF.SetUncompressed", "Files(t.csw|t.hq.uef|t.log)"}},
        AcceptedRow{"ShortestInputName", kStd, {"-i", "A.CSW"}, {"Files(A.CSW|A.hq.uef|A.log)"}},
        // Audio files: the stem runs to the extension's full stop, whatever its length.
        AcceptedRow{
            "AudioFileStemToItsFullStop",
            kStd,
            {"-i", "Tape.v2.flac"},
            {"InputSource.Select(audio)", "Files(Tape.v2.flac|Tape.v2.hq.uef|Tape.v2.log)"}},
        AcceptedRow{"PellinoAudioFileInAnyCase",
                    kPe,
                    {"-i", "Tape.OPUS"},
                    {"InputSource.Select(audio)", "Files(Tape.OPUS|Tape.uef|Tape.log)"}},
        AcceptedRow{"PellinoWAVStaysWithTheWAVReaderUntilItIsOpened",
                    kPe,
                    {"-i", "t.wav"},
                    {"InputSource.Select(WAV)", "Files(t.wav|t.uef|t.log)"}},
        AcceptedRow{"KeptPulsesBesideTheUEF",
                    kStd,
                    {"-k", "-i", "T.wav"},
                    {"InputSource.Select(audio)", "Files(T.wav|T.hq.uef|T.log|T.hq.csw)"}},
        AcceptedRow{"ChannelInAnyCase",
                    kStd,
                    {"-a", "Right", "-i", "t.w64"},
                    {"InputSource.SetChannelChoice(2)", "InputSource.Select(audio)",
                     "Files(t.w64|t.hq.uef|t.log)"}},
        AcceptedRow{"PellinoChannelMix",
                    kPe,
                    {"-aMIX", "-i", "t.aiff"},
                    {"InputSource.SetChannelChoice(3)", "InputSource.Select(audio)",
                     "Files(t.aiff|t.uef|t.log)"}},
        AcceptedRow{"ExtensionInAnyCase",
                    kStd,
                    {"-i", "tape.Csw"},
                    {"Files(tape.Csw|tape.hq.uef|tape.log)"}},
        AcceptedRow{"LongestArgumentTheLauncherPasses",
                    kStd,
                    {"-i", k255 + ".csw"},
                    {"Files(" + k255 + ".csw|" + k255 + ".hq.uef|" + k255 + ".log)"}},
        AcceptedRow{"HelpAmongOptionsStillEvaluatesThem",
                    kStd,
                    {"-c", "-h", "-i", "t.csw"},
                    {"UEF.SetUncompressed", "Help(Banner)"}},
        AcceptedRow{"HelpTwiceShownTwice", kStd, {"-h", "-H"}, {"Help(Banner)", "Help(Banner)"}},
        // A first plain word names the input, as if -i stood before it.
        AcceptedRow{"PlainWordFirstNamesTheInput",
                    kStd,
                    {"tape.csw"},
                    {"Files(tape.csw|tape.hq.uef|tape.log)"}},
        AcceptedRow{"PlainWordFirstThenOptions",
                    kStd,
                    {"TAPE.CSW", "-b", "-c"},
                    {"MainProgram.SetNoBeep", "UEF.SetUncompressed",
                     "Files(TAPE.CSW|TAPE.hq.uef|TAPE.log)"}},
        AcceptedRow{"PlainWordsFirstJoinAsOneName",
                    kStd,
                    {"My", "Tape.csw", "-o", "out"},
                    {"Files(My Tape.csw|out|My Tape.log)"}},
        AcceptedRow{"PlainWordFirstThenMoreInputAppends",
                    kStd,
                    {"a.csw", "-i", "b.csw"},
                    {"Files(a.cswb.csw|a.cswb.hq.uef|a.cswb.log)"}},
        AcceptedRow{
            "PlainWordFirstInPellino",
            kPe,
            {"t.wav", "-p"},
            {"Polarity.SetInverted", "InputSource.Select(WAV)", "Files(t.wav|t.uef|t.log)"}},
        // The long forms of help and version: no conversion follows either.
        AcceptedRow{"LongHelp", kStd, {"--help"}, {"Help(Banner)"}},
        AcceptedRow{"LongHelpAmongOptions", kPe, {"-i", "t.wav", "--help"}, {"Help(Banner)"}},
        AcceptedRow{"LongVersion", kStd, {"--version"}, {}},
        AcceptedRow{"LongVersionAfterPlainWord", kStd, {"t.csw", "--version"}, {}},
        // Commands without a parameter.
        AcceptedRow{"StandardSwitches",
                    kStd,
                    {"-b", "-c", "-r", "-v", "-i", "t.csw"},
                    {"MainProgram.SetNoBeep", "UEF.SetUncompressed", "Log.SetReport",
                     "Log.SetNotVerbose", "Files(t.csw|t.hq.uef|t.log)"}},
        AcceptedRow{"PellinoSwitchesDoNothingInStandard",
                    kStd,
                    {"-d", "-l", "-p", "-t", "-i", "t.csw"},
                    {"Files(t.csw|t.hq.uef|t.log)"}},
        AcceptedRow{"PellinoSwitches",
                    kPe,
                    {"-b", "-c", "-d", "-p", "-t", "-i", "t.wav"},
                    {"MainProgram.SetNoBeep", "UEF.SetUncompressed", "DCOffsetFixer.EnableFixing",
                     "Polarity.SetInverted", "InputSource.SetRAWSignedness(0)",
                     "InputSource.Select(WAV)", "Files(t.wav|t.uef|t.log)"}},
        AcceptedRow{"ReportAndVerboseDoNothingInPellino",
                    kPe,
                    {"-r", "-v", "-i", "t.csw"},
                    {"InputSource.Select(CSW)", "Files(t.csw|t.uef|t.log)"}},
        // Commands with values, standard edition.
        AcceptedRow{"CalibrationForFile",
                    kStd,
                    {"-s", "3", "1200", "-i", "t.csw"},
                    {"BaudRateChanges.Add(3,1200)", "Files(t.csw|t.hq.uef|t.log)"}},
        AcceptedRow{
            "CalibrationAttachedThenNextCommand",
            kStd,
            {"-s3", "1200", "-c", "-i", "t.csw"},
            {"UEF.SetUncompressed", "BaudRateChanges.Add(3,1200)", "Files(t.csw|t.hq.uef|t.log)"}},
        AcceptedRow{"CalibrationLimitsAndNumberForms",
                    kStd,
                    {"-s", "32767", "0", "-s", " +1", "-0", "-i", "t.csw"},
                    {"BaudRateChanges.Add(32767,0)", "BaudRateChanges.Add(1,0)",
                     "Files(t.csw|t.hq.uef|t.log)"}},
        AcceptedRow{"PhaseChangeAtSampleZero",
                    kStd,
                    {"-w", "0", "180", "-i", "t.csw"},
                    {"PhaseChanges.Add(0,180)", "Files(t.csw|t.hq.uef|t.log)"}},
        AcceptedRow{"PhaseChangeAtLastSample",
                    kStd,
                    {"-w", "2147483647", "0", "-i", "t.csw"},
                    {"PhaseChanges.Add(2147483647,0)", "Files(t.csw|t.hq.uef|t.log)"}},
        AcceptedRow{"BaudRateFormats",
                    kStd,
                    {"-y", "5", "1200", "-y6", "300", "-i", "t.csw"},
                    {"BaudRateFormats.Add(5,1200)", "BaudRateFormats.Add(6,300)",
                     "Files(t.csw|t.hq.uef|t.log)"}},
        AcceptedRow{
            "DataFormatInUpperCase",
            kStd,
            {"-z", "19", "8e1", "-z", "20", "atm", "-i", "t.csw"},
            {"DataFormats.Add(19,8E1)", "DataFormats.Add(20,ATM)", "Files(t.csw|t.hq.uef|t.log)"}},
        AcceptedRow{"AtomBlocksWithoutLeadingCarrier",
                    kStd,
                    {"-u", "1", "-u", "32767", "-i", "t.csw"},
                    {"AtomLeadingCarrierTone.Add(1)", "AtomLeadingCarrierTone.Add(32767)",
                     "Files(t.csw|t.hq.uef|t.log)"}},
        // Pellino edition: file types, sound card, RAW rate.
        AcceptedRow{"PellinoRAWFile",
                    kPe,
                    {"-i", "T.RAW"},
                    {"InputSource.Select(RAW)", "Files(T.RAW|T.uef|T.log)"}},
        AcceptedRow{"PellinoSoundCard", kPe, {"-o", "rec"}, {"Files(|rec.uef|rec.log)"}},
        AcceptedRow{"PellinoRAWRateLimits",
                    kPe,
                    {"-f", "22050", "-f2147483647", "-i", "t.raw"},
                    {"InputSource.SetRAWRate(22050)", "InputSource.SetRAWRate(2147483647)",
                     "InputSource.Select(RAW)", "Files(t.raw|t.uef|t.log)"}},
        AcceptedRow{
            "PellinoCalibration",
            kPe,
            {"-s", "2", "300", "-i", "t.csw"},
            {"BaudRateChanges.Add(2,300)", "InputSource.Select(CSW)", "Files(t.csw|t.uef|t.log)"}}),
    RowName);

// One refused command line with the complete error text it must give. The text is compared
// character by character, so a change of wording in the engine has to be repeated here.
struct RefusedRow {
  const char* name;
  Edition edition;
  std::vector<std::string> arguments;
  const char* error;
};

// Same purpose as the overload for accepted rows: a failure names the row instead of dumping its
// bytes.
void PrintTo(const RefusedRow& row, std::ostream* out) {
  *out << row.name;
}

class OptionsRefused : public ::testing::TestWithParam<RefusedRow> {};

// Passes only if Evaluate throws a std::runtime_error with the row's text. Another kind of
// exception is not caught here and is reported by GoogleTest as a failure.
TEST_P(OptionsRefused, WithTheirErrorText) {
  const RefusedRow& row = GetParam();
  OptionsBench bench(row.edition);
  try {
    bench.Evaluate(row.arguments);
    // Reached only when no exception came, which is the failure this test looks for; without this
    // line a wrongly accepted command line would pass unnoticed.
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& error) {
    // Compares the characters, not the two pointers, which would differ even for equal texts.
    EXPECT_STREQ(error.what(), row.error);
  }
}

// One text serves each way in which -s can fail: a number out of range, stray characters, a
// missing rate or a file given twice. The row's name, not the message, tells which case is meant.
// The same holds for the texts of the other letters below.
constexpr const char* kS = "-S SWITCH ERROR";
constexpr const char* kW = "-W SWITCH ERROR";
constexpr const char* kY = "-Y SWITCH ERROR";
constexpr const char* kZ = "-Z SWITCH ERROR";
constexpr const char* kU = "-U SWITCH ERROR";
constexpr const char* kF = "-F SWITCH ERROR";
// Given both for letters that no edition in these rows accepts, such as -x, and for letters of the
// other edition, such as -f in standard and -z in Pellino. By contrast -d, -l, -p and -t are
// accepted by the standard edition and do nothing.
constexpr const char* kUnused = "UNUSED COMMAND LETTER";
// Expected where a command should begin but a plain word stands. After -b, which takes no
// parameter, c.csw cannot be joined to anything; after -i it would have become part of the name.
constexpr const char* kSymbol = "COMMAND DOES NOT START WITH THE CORRECT SYMBOL";
// The limit counts the whole name with its extension: .CSW has four characters and is refused,
// while A.CSW has five and is accepted among the rows above.
constexpr const char* kShort = "INPUT FILE NAME AND EXTENTION NOT GREATER THAN 4 CHARACTERS";

// The numeric rows sit just beyond a limit or aim at a conversion that hides the sign. -4294967116
// plus 4294967296 is 180 and -4294966996 plus the same is 300, so a parser that wrapped to 32 bits
// would take them for allowed values. 2147483648 is one more than the largest accepted sample or
// RAW rate, and 22049 one less than the lowest rate. In the row with T.HQ.CSW the output and the
// kept pulses differ in letter case alone, which still counts as the same file.
INSTANTIATE_TEST_SUITE_P(
    ProgramOptions, OptionsRefused,
    ::testing::Values(
        // Syntax.
        RefusedRow{"EmptyWordFirst", kStd, {""}, kSymbol},
        RefusedRow{
            "PlainWordAfterSwitchWithoutParameter", kStd, {"-i", "a", "-b", "c.csw"}, kSymbol},
        RefusedRow{"DashAlone", kStd, {"-"}, "SWITCH PREFIX ALONE ERROR"},
        RefusedRow{"PlainWordAfterPlainFirstAndSwitch", kStd, {"a.csw", "-b", "c"}, kSymbol},
        RefusedRow{"LongFormOtherThanHelpOrVersion", kStd, {"--verbose"}, kUnused},
        RefusedRow{"LongHelpWithCapitals", kStd, {"--HELP"}, kUnused},
        RefusedRow{"SlashAlone", kStd, {"-i", "t.csw", "/"}, "SWITCH PREFIX ALONE ERROR"},
        RefusedRow{"SwitchWithExtraCharacters",
                   kStd,
                   {"-bx"},
                   "A COMMAND WITHOUT A PARAMETER HAS TOO MANY CHARACTERS"},
        RefusedRow{
            "LongHelp", kStd, {"-help"}, "A COMMAND WITHOUT A PARAMETER HAS TOO MANY CHARACTERS"},
        RefusedRow{"UnknownLetterAfterHelp", kStd, {"-h", "-x"}, kUnused},
        RefusedRow{"PellinoLetterInStandard", kStd, {"-f", "22050"}, kUnused},
        RefusedRow{"StandardLetterInPellino", kPe, {"-z", "1", "8N1"}, kUnused},
        // File names.
        RefusedRow{"NoInputName", kStd, {"-c"}, "NO INPUT FILE NAME SPECIFIED"},
        RefusedRow{"TrailingInputSwitch", kStd, {"-c", "-i"}, "NO INPUT FILE NAME SPECIFIED"},
        RefusedRow{"InputOfFourCharacters", kStd, {"-i", ".CSW"}, kShort},
        RefusedRow{"NotCSW",
                   kStd,
                   {"-i", "tape.doc"},
                   "EXTENTION NOT CSW, WAV, W64, RF64, AIF, AIFF, AIFC, CAF, FLAC, OGG, OGA, OPUS "
                   "OR MP3"},
        RefusedRow{"NoExtensionInTheFileName",
                   kStd,
                   {"-i", "tapes.d/tapecsw"},
                   "EXTENTION NOT CSW, WAV, W64, RF64, AIF, AIFF, AIFC, CAF, FLAC, OGG, OGA, OPUS "
                   "OR MP3"},
        RefusedRow{"PellinoNoNames", kPe, {"-c"}, "NO OUTPUT FILE NAME SPECIFIED"},
        RefusedRow{"PellinoShortInput", kPe, {"-i", ".wav"}, kShort},
        RefusedRow{"PellinoUnknownType",
                   kPe,
                   {"-i", "tape.mp4"},
                   "EXTENTION NOT CSW, RAW, WAV, W64, RF64, AIF, AIFF, AIFC, CAF, FLAC, OGG, OGA, "
                   "OPUS OR MP3"},
        // -a, -k
        RefusedRow{"UnknownChannel", kStd, {"-a", "centre"}, "-A SWITCH ERROR"},
        RefusedRow{"ChannelTwice", kPe, {"-a", "left", "-a", "left"}, "-A SWITCH ERROR"},
        RefusedRow{"KeptPulsesOfACSWFile",
                   kStd,
                   {"-k", "-i", "t.csw"},
                   "-K KEEPS THE PULSES OF AN AUDIO FILE AS A CSW FILE; THE INPUT IS A CSW FILE "
                   "ALREADY"},
        RefusedRow{"KeptPulsesOverTheUEF",
                   kStd,
                   {"-k", "-i", "t.flac", "-o", "T.HQ.CSW"},
                   "-K WOULD WRITE THE CSW FILE OVER THE UEF FILE; CHOOSE ANOTHER NAME WITH -O"},
        RefusedRow{"KeptRecordingOfAFileInPellino",
                   kPe,
                   {"-k", "-i", "t.wav"},
                   "-K KEEPS A RECORDING FROM THE SOUND CARD AS A FLAC FILE; THE INPUT IS A FILE "
                   "ALREADY"},
        // -s
        RefusedRow{"FileZero", kStd, {"-s", "0", "1200"}, kS},
        RefusedRow{"FileTooLarge", kStd, {"-s", "40000", "1200"}, kS},
        RefusedRow{"FileNegative", kStd, {"-s", "-3", "1200"}, kS},
        RefusedRow{"FileWithTrailingCharacter", kStd, {"-s", "3x", "1200"}, kS},
        RefusedRow{"FileInHexadecimal", kStd, {"-s", "0x3", "1200"}, kS},
        RefusedRow{"FileWithoutRate", kStd, {"-s", "3"}, kS},
        RefusedRow{"RateTooLarge", kStd, {"-s", "3", "32768"}, kS},
        RefusedRow{"FileTwice", kStd, {"-s", "3", "1200", "-s", "3", "300"}, kS},
        RefusedRow{"FileAboveLargest32BitNumber", kStd, {"-s", "99999999999", "1200"}, kS},
        // -w
        RefusedRow{"NinetyDegrees", kStd, {"-w", "100", "90"}, kW},
        RefusedRow{"PhaseWithoutDegrees", kStd, {"-w", "100"}, kW},
        RefusedRow{"SwitchTakenAsDegrees", kStd, {"-w", "100", "-c"}, kW},
        RefusedRow{"SampleBeyond31Bits", kStd, {"-w", "2147483648", "0"}, kW},
        RefusedRow{"SampleTwice", kStd, {"-w", "5", "0", "-w", "5", "180"}, kW},
        // A negative number is out of range, even one that wraps to an allowed value.
        RefusedRow{"DegreesNegativeWrappingTo180", kStd, {"-w", "5", "-4294967116"}, kW},
        RefusedRow{"SampleNegative", kStd, {"-w", "-1", "0"}, kW},
        // -y
        RefusedRow{"Baud600", kStd, {"-y", "5", "600"}, kY},
        RefusedRow{"BaudNegativeWrappingTo300", kStd, {"-y", "1", "-4294966996"}, kY},
        RefusedRow{"BlockNegativeSaturatingTo1", kStd, {"-y", "-99999999999", "300"}, kY},
        RefusedRow{"BaudFormatBlockZero", kStd, {"-y", "0", "1200"}, kY},
        RefusedRow{"BaudFormatWithoutRate", kStd, {"-y", "5"}, kY},
        RefusedRow{"BaudFormatBlockTwice", kStd, {"-y", "5", "300", "-y", "5", "1200"}, kY},
        // -z
        RefusedRow{"UnknownDataFormat", kStd, {"-z", "19", "9Q1"}, kZ},
        RefusedRow{"DataFormatBlockZero", kStd, {"-z", "0", "8E1"}, kZ},
        RefusedRow{"DataFormatWithoutFormat", kStd, {"-z", "19"}, kZ},
        RefusedRow{"DataFormatBlockTwice", kStd, {"-z", "19", "8E1", "-z", "19", "BBC"}, kZ},
        // -u
        RefusedRow{"AtomBlockZero", kStd, {"-u", "0"}, kU},
        RefusedRow{"AtomBlockTooLarge", kStd, {"-u", "32768"}, kU},
        RefusedRow{"AtomBlockEmpty", kStd, {"-u", ""}, kU},
        RefusedRow{"AtomBlockTwice", kStd, {"-u", "7", "-u7"}, kU},
        // -f
        RefusedRow{"RAWRateTooLow", kPe, {"-f", "22049"}, kF},
        RefusedRow{"RAWRateInHexadecimal", kPe, {"-f", "0x5622"}, kF},
        RefusedRow{"RAWRateBeyond31Bits", kPe, {"-f", "2147483648"}, kF},
        RefusedRow{"RAWRateEmptyReadsAsZero", kPe, {"-f", ""}, kF}),
    RowName);

// -l selects measuring by peak, and no single pulses are fetched from sample input.
TEST(ProgramOptions, PellinoPeakSwitchSelectsMeasuringByPeak) {
  // Pellino is needed here, since the standard edition accepts -l but ignores it.
  OptionsBench bench(kPe);
  bench.Evaluate({"-l", "-i", "t.wav"});
  // The fakes' transcript has no entry for this setting in any row, so it is read from the wave
  // fetching component itself.
  EXPECT_TRUE(WavesInput_ns::gWaveFetching->IsByPeak());
  // With t.wav as input there is no pulse source, and a fetch has to answer 0 instead of a pulse
  // length.
  EXPECT_EQ(WavesInput_ns::gPulseFetching->Fetch(), 0);
}

// The counterpart of the test above: the letter raises no error, and measuring by peak stays off,
// as it is without the switch.
TEST(ProgramOptions, PeakSwitchIgnoredByStandardEdition) {
  OptionsBench bench(kStd);
  bench.Evaluate({"-l", "-i", "t.csw"});
  EXPECT_FALSE(WavesInput_ns::gWaveFetching->IsByPeak());
}

// --version writes the banner on the console and nothing else; no help is shown.
TEST(ProgramOptions, VersionPrintsTheBanner) {
  // Each edition gets a bench of its own inside the loop, so console text from the first cannot
  // satisfy the check for the second.
  for (const Edition edition : {kStd, kPe}) {
    OptionsBench bench(edition);
    bench.Evaluate({"--version"});
    // The flag is set although no help text was written. It is what keeps the run from going on to
    // a conversion, and the bench relies on it to leave out the Files entry.
    EXPECT_TRUE(gProgramOptions->HelpShown());
    // Compares everything on the console, so the banner has to appear once, end with one newline
    // and have nothing around it.
    EXPECT_EQ(bench.engine.console.str(), std::string(kBanner) + "\n");
    // Separates --version from --help, which would have written its lines through the services.
    EXPECT_TRUE(bench.engine.services.helpLines.empty());
  }
}

// -j asks for the report in both editions and leaves every other setting alone.
TEST(ProgramOptions, ReportSwitchRequestsTheReport) {
  for (const Edition edition : {kStd, kPe}) {
    OptionsBench bench(edition);
    // Checked before the options are evaluated, so that the request found afterwards must come
    // from -j and not from a default or from the previous round of the loop.
    EXPECT_FALSE(Results_ns::gTapeFindings->ReportRequested());
    const Transcript transcript = bench.Evaluate({"-j", "-i", "t.csw"});
    EXPECT_TRUE(Results_ns::gTapeFindings->ReportRequested());
    // Looks at the last entry alone because the editions differ before it: Pellino also records
    // InputSource.Select(CSW) for this input. The Files entry is there because no help was asked
    // for, so the transcript is not empty when back is called.
    EXPECT_EQ(transcript.back(),
              edition == kStd ? "Files(t.csw|t.hq.uef|t.log)" : "Files(t.csw|t.uef|t.log)");
  }
}

// The help text of each edition, word for word where it is easy to get wrong: each line below
// must stand in the text as written, and the first line opens it.
TEST(ProgramOptions, HelpTextOfEachEdition) {
  // The lines that must be found for one edition, a selection and not the complete help text. The
  // first has a special part: it must also be the first line of the help.
  struct Expected {
    Edition edition;
    std::vector<std::string> lines;
  };
  // Strings split over two source lines are joined by the compiler into one, so each entry between
  // commas is a single help line. A forgotten comma would melt two expected lines into one that is
  // never found.
  const std::vector<Expected> editions = {
      {kStd,
       {"[-i <input file name>] [-w <|sample number| |phase shift degrees|>] [-o <output file "
        "name>]",
        "-w Sets a change of phase shift from this sample on; it takes effect in the next gap.",
        "-o The output file name, used as given.  It defaults to the input's stem + hq.uef.",
        "-j Write a JSON report of the tape found beside the LOG (stem + json).",
        "-m Write an HTML map of the tape found beside the LOG (stem + html).",
        "   block 19, 8 data bits, even parity, 1 stop bit.",
        "-a Reads this channel of an audio file: left, right or mix.  Chosen by itself.",
        "-k Keeps the pulses read from an audio file as a CSW file beside the UEF file.",
        "-q Quiet: only the summary and errors on the console; the LOG file stays whole.",
        "--out-dir DIR writes every output into DIR (several inputs: their folders mirrored).",
        "On Linux names must match the letter case of the files and folders; Windows ignores "
        "the",
        "Kasprel TAPE.CSW -b is read as -i TAPE.CSW -b: a first word without - or / names the "
        "input.",
        "--help shows this message, --version the program's name and version.",
        "CSW sound files are supported.",
        "Audio files are supported: WAV, W64, RF64, AIFF, CAF, FLAC, Ogg Vorbis, Opus, MP3."}},
      {kPe,
       {"[-i <input file name>] [-p] [-o <output file name>] [-h] [-b] [-c] [-g <signature>]",
        "-o The output file name, used as given.  It defaults to the input's stem + uef.",
        "-j Write a JSON report of the tape found beside the LOG (stem + json).",
        "-m Write an HTML map of the tape found beside the LOG (stem + html).",
        "-f Sets the sampling rate of a RAW sound file, a decimal number (default is 44100).",
        "-a Reads this channel of an audio file: left, right or mix.  Chosen by itself.",
        "-q Quiet: only the summary and errors on the console; the LOG file stays whole.",
        "-k Keeps the recording as a FLAC file beside the UEF file (<output name>.flac).",
        "A summary goes to standard error; exit status 5: the tape shows damage (bad, missing "
        "or",
        "Without an input file, -o names the recording: the sound card (ALSA on Linux, wave",
        "Audio files are supported: WAV, W64, RF64, AIFF, CAF, FLAC, Ogg Vorbis, Opus, MP3."}}};
  for (const Expected& expected : editions) {
    // Adds the edition to any failure in this round; the checks below would otherwise read alike
    // for both.
    SCOPED_TRACE(expected.edition == kStd ? "standard" : "Pellino");
    OptionsBench bench(expected.edition);
    bench.Evaluate({"-h"});
    // A reference into the bench's services, valid until the bench goes at the end of this round.
    const std::vector<std::string>& lines = bench.engine.services.helpLines;
    // Stops the test here when there is no help at all, because calling front on an empty vector
    // is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), expected.lines.front());
    for (const std::string& line : expected.lines) {
      // Looks for an equal line, not for a part of one, and wherever it stands. Further help lines
      // and a different order are therefore accepted, while a changed space or full stop is
      // reported together with the line that was not found.
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
  }
}

// The input name is split over two words on purpose. The file name becomes Tape One.csw, but the
// kept arguments must still be the four original words, not the joined form.
TEST(ProgramOptions, ArgumentsKeptForTheLogHeader) {
  OptionsBench bench(kStd);
  const std::vector<std::string> arguments = {"-i", "Tape", "One.csw", "-c"};
  bench.Evaluate(arguments);
  EXPECT_EQ(gProgramOptions->Arguments(), arguments);
}

// The creator's signature: stored (also when only the help is shown), appended over repeated
// -g, and cleared by a final bare -g or by the command line ending in -G taken as a parameter.
struct SignatureRow {
  // Shown as the test's name through RowName. The other fields give the signature before, the
  // command line, the signature after, and whether the console confirms a change.
  const char* name;
  // No value means that nothing was ever stored, which differs from an empty text, the result of
  // clearing.
  std::optional<std::string> storedBefore;
  std::vector<std::string> arguments;
  std::optional<std::string> storedAfter;
  bool confirmed;
};

void PrintTo(const SignatureRow& row, std::ostream* out) {
  *out << row.name;
}

// Runs its rows in the standard edition alone; the edition is therefore no field of the row.
class Signature : public ::testing::TestWithParam<SignatureRow> {};

TEST_P(Signature, StoredOrClearedAtTheEndOfTheOptions) {
  const SignatureRow& row = GetParam();
  OptionsBench bench(kStd);
  // Has to be set before Evaluate, since the options change or keep the signature during that
  // call.
  bench.engine.services.signature = row.storedBefore;
  try {
    bench.Evaluate(row.arguments);
  } catch (const std::runtime_error& error) {
    // Only the row without -h comes here, as it names no input file. The error is expected and
    // must not end the test, because the point of that row is that the signature was stored before
    // the file names were checked.
    EXPECT_STREQ(error.what(), "NO INPUT FILE NAME SPECIFIED");
  }
  // Runs after both ways out of the block above, normal return and error. Comparing the optionals
  // also tells a cleared signature, an empty text, from one that was never stored.
  EXPECT_EQ(bench.engine.services.signature, row.storedAfter);
  // The message must appear exactly once for a change, even with -g given twice, and the console
  // must stay empty when nothing was changed.
  EXPECT_EQ(bench.engine.console.str(), row.confirmed ? "Creators signature changed.\n" : "");
}

// Words after one -g are joined with a space, so My and Name give My Name, while a second -g
// appends directly, so A and B give AB. In the two rows with -o, the last word is the parameter of
// -o and not a command, yet -G clears Old to an empty text and -g leaves it alone.
INSTANTIATE_TEST_SUITE_P(
    ProgramOptions, Signature,
    ::testing::Values(
        SignatureRow{"StoredWithHelp", std::nullopt, {"-g", "My", "Name", "-h"}, "My Name", true},
        SignatureRow{"StoredBeforeTheFileNameError", "Old", {"-g", "My", "Name"}, "My Name", true},
        SignatureRow{
            "RepeatedSignatureAppends", std::nullopt, {"-gA", "-g", "B", "-h"}, "AB", true},
        SignatureRow{"FinalBareSwitchClears", "Old", {"-h", "-g"}, "", true},
        SignatureRow{"FinalUpperCaseParameterClears", "Old", {"-h", "-o", "-G"}, "", true},
        SignatureRow{"FinalLowerCaseParameterKeeps", "Old", {"-h", "-o", "-g"}, "Old", false},
        SignatureRow{"NoSignatureSwitchKeeps", "Old", {"-h"}, "Old", false}),
    RowName);

TEST(ProgramOptions, SignatureStoreThatCannotBeWrittenIsNoError) {
  OptionsBench bench(kStd);
  // Makes the faked store refuse the write, while the command line itself stays correct.
  bench.engine.services.signatureWritable = false;
  // The -h spares the test an input name: without it the missing name would raise an error that
  // has nothing to do with the signature.
  bench.Evaluate({"-g", "Name", "-h"});
  EXPECT_FALSE(bench.engine.services.signature.has_value());
  // Neither a confirmation nor a complaint is written. The confirmation thus depends on the store
  // having taken the text, not just on -g being given.
  EXPECT_EQ(bench.engine.console.str(), "");
}

}  // namespace
