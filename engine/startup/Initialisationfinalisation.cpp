// The start and end of one conversion. The order of the start matters: the input is checked
// and opened before the LOG exists (so a bad input leaves no LOG behind), the LOG is open before
// anything reports, and the UEF is open before the first chunk. Engine frame.
#include "engine/startup/Initialisationfinalisation.h"

#include <cstdint>
#include <ctime>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Datablockprocessing.h"
#include "engine/datablocks/Datafound.h"
#include "engine/found/Hissdetector.h"
#include "engine/input/Dcoffsetfixingfunctions.h"
#include "engine/input/Inputformats.h"
#include "engine/input/Soundinterface.h"
#include "engine/output/Cswwriting.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/output/Uefformatwriting.h"
#include "engine/processing/Inputsourceprocessing.h"
#include "engine/recovery/Recoveryreading.h"
#include "engine/results/Jsonreport.h"
#include "engine/results/Pulsewindows.h"
#include "engine/results/Tapefindings.h"
#include "engine/results/Tapemap.h"
#include "engine/startup/Automaticchoice.h"
#include "engine/startup/Programoptions.h"
#include "engine/waves/Baudrateandphasechanges.h"
#include "engine/waves/Pulsefetching.h"
#include "engine/waves/Wavefetching.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"
#include "platform/Platform.h"

namespace StartUpAndShutDown_ns {

ProgramInitialisation* gProgramInitialisation = nullptr;
ProgramFinalisation* gProgramFinalisation = nullptr;

using WavesInput_ns::gInputSource;

namespace {

constexpr const char* kCommandLineHeading = "Command line:\n";
constexpr const char* kSignatureHeading = "Creator's signature:\n";
constexpr const char* kDateHeading = "Date (D/M/Y) and time:\n";
constexpr const char* kDateTimeSeparator = "   ";
constexpr const char* kSectionEnd = "\n\n";
constexpr const char* kHissNote = "Note possibly hiss were written as readable waves.\n\n";
constexpr const char* kInputFormatText = "The input format was ";
constexpr const char* kExpectedPhaseShift = "Expected phase shift is +";
constexpr const char* kAudioFileHeading = "Audio file:\n";
constexpr const char* kLossyWarning =
    "LOSSY CODING SMEARS THE WAVEFORM: A LOSSLESS RECORDING (WAV OR FLAC) READS BETTER.\n";
constexpr const char* kInputWarning = "Warning: ";
constexpr const char* kDCOffsetInMemory =
    "Removing DC offsets in memory; the input file is left as it is.\n";
constexpr const char* kPulsesKept = "The pulses read are kept as a CSW file in ";
constexpr const char* kPulsesNotKept = "THE PULSES READ COULD NOT BE KEPT: ";
// The settings the tape as found records, and where they came from.
constexpr const char* kPhaseSetting = "phase shift";
constexpr const char* kBaudRateSetting = "baud rate";
constexpr const char* kAtomSetting = "Atom blocks";
constexpr const char* kExpectedPhaseSetting = "expected phase shift";
constexpr const char* kAutomatic = "automatic";
constexpr const char* kDefault = "default";
// How the LOG lines of the automatic choice give the options that would do the same.
constexpr const char* kSameAs = "; the same as ";
constexpr const char* kInvertedByChoice =
    "Expected phase shift +180 chosen automatically; the same as -p.\n";
// The UEF version written: 0.10.
constexpr std::uint8_t kUEFMinorVersion = 10;
constexpr std::uint8_t kUEFMajorVersion = 0;
// struct tm counts months from 0 and years from 1900.
constexpr int kFirstMonth = 1;
constexpr int kTmYearBase = 1900;

/// D/M/Y, three spaces, H:M; day, month, hour and minute with two digits.
std::string DateAndTime(const std::tm& now) {
  std::ostringstream text;
  text << std::setfill('0') << std::setw(2) << now.tm_mday << '/' << std::setw(2)
       << now.tm_mon + kFirstMonth << '/' << now.tm_year + kTmYearBase << kDateTimeSeparator
       << std::setw(2) << now.tm_hour << ':' << std::setw(2) << now.tm_min;
  return text.str();
}

std::string JoinedArguments(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  return joined;
}

/// A CSW file, and in the standard edition an audio file cut into pulses.
bool HasPulses() {
  return gInputSource->Format().kind == Input_ns::InputKind::Pulses;
}

}  // namespace

void ProgramInitialisation::TakeFileNames(std::unique_ptr<FileNames> names) {
  fileNames_ = std::move(names);
}

void ProgramInitialisation::Initialise(const std::string& banner) {
  banner_ = banner;
  // Only the Pellino edition's sound-card input has no input name (the options see to that).
  const bool soundCard = fileNames_->inputName.empty();
  if (!soundCard) LookUpInputFile(fileNames_->inputName);
  // The report and the map go beside the LOG.
  if (Results_ns::gTapeFindings != nullptr && Results_ns::gTapeFindings->ReportRequested()) {
    fileNames_->reportName = Results_ns::ReportName(fileNames_->logName);
  }
  if (Results_ns::gPulseWindows != nullptr && Results_ns::gPulseWindows->Enabled()) {
    fileNames_->mapName = Results_ns::MapName(fileNames_->logName);
  }
  CheckOutputNames(*fileNames_);
  SelectTheReader();
  if (soundCard) PrepareRecording();
  const bool pellino = Globals_ns::IsPellino();
  // Neither -p nor -l: the expected phase is the one of +0 and +180 that reads better, where a
  // look at the pulses finds +0 in doubt at all. A CSW file is looked at as it is opened and
  // decided before its pulses are paired; samples once they are as the run will read them.
  const bool choosePhase = pellino && !soundCard && WavesInput_ns::gPolarity->FirstHalfPositive() &&
                           !WavesInput_ns::gWaveFetching->IsByPeak();
  NoteWhetherOptionsFixReading(pellino);
  InputSourceProcessing_ns::PellinoPhaseLook look;
  const bool lookAtOpening = choosePhase && HasPulses();
  if (lookAtOpening) gInputSource->Pulses().WatchOpening(&look);
  try {
    OpenTheInput();
  } catch (...) {
    if (lookAtOpening) gInputSource->Pulses().WatchOpening(nullptr);
    throw;
  }
  if (lookAtOpening) {
    gInputSource->Pulses().WatchOpening(nullptr);
    ChoosePellinoPhase(look);
  }
  NoteInputFacts(soundCard);
  if (pellino && HasPulses()) AlignPulsePairs();

  WarnOfLogOfAnotherInput(*fileNames_, Globals_ns::ConsoleError());
  // The map shows the LOG's lines about each block, taken as they are written.
  if (!fileNames_->mapName.empty()) {
    OutputFiles_ns::gLog->Watch(&Results_ns::gPulseWindows->LogLines());
  }
  OutputFiles_ns::gLog->Open(fileNames_->logName);
  const std::optional<std::string> signature = Globals_ns::Platform().ReadSignature();
  WriteLogHeader(signature);

  const Input_ns::DCOffsetRemoval dcOffset = gInputSource->Format().dcOffset;
  if (pellino && dcOffset == Input_ns::DCOffsetRemoval::InFile) {
    Input_ns::gDCOffsetFixer->FixDCOffsets(
        fileNames_->inputName, gInputSource->SamplesWithCloning(), OutputFiles_ns::gLog->Stream());
  }
  if (pellino && dcOffset == Input_ns::DCOffsetRemoval::InMemory &&
      Input_ns::gDCOffsetFixer->FixingEnabled()) {
    OutputFiles_ns::gLog->Stream() << kDCOffsetInMemory << std::flush;
    gInputSource->RemoveDCOffsetInMemory();
  }
  if (choosePhase && !lookAtOpening) {
    look.LookAtSamples();
    ChoosePellinoPhase(look);
  }
  if (pellino) NoteExpectedPhase();

  WriteOriginChunks(signature);

  if (pellino) {
    StartPellinoDecoder();
  } else {
    StartStandardDecoder();
  }
}

void ProgramInitialisation::NoteWhetherOptionsFixReading(bool pellino) {
  if (Recovery_ns::gRecoveryReading == nullptr) return;
  // Taken before any automatic choice, which fills the same tables as the options do.
  bool fixed = false;
  if (pellino) {
    fixed =
        !WavesInput_ns::gPolarity->FirstHalfPositive() || WavesInput_ns::gWaveFetching->IsByPeak();
  } else {
    fixed = WavesInput_ns::gPhaseChanges->HasEntries() ||
            WavesInput_ns::gBaudRateChanges->Contains(WavesInput_ns::kFirstFile) ||
            InputSourceProcessing_ns::gBaudRateFormats->HasEntries() ||
            DataBlockProcessing_ns::gDataFormats->HasEntries() ||
            DataBlockProcessing_ns::gAtomLeadingCarrierTone->HasEntries();
  }
  Recovery_ns::gRecoveryReading->SetOptionsFixReading(fixed);
}

void ProgramInitialisation::ChoosePellinoPhase(InputSourceProcessing_ns::PellinoPhaseLook& look) {
  if (!look.Doubtful()) return;
  expectedPhaseByChoice_ = true;
  invertedByChoice_ = InputSourceProcessing_ns::PellinoReadsBetterInverted();
  if (invertedByChoice_) WavesInput_ns::gPolarity->SetInverted();
}

void ProgramInitialisation::AlignPulsePairs() const {
  // A pulse source is read as pulse pairs. The pairing must start on the half that the
  // polarity expects first, so when the first pulse is the other level that pulse is dropped.
  WavesInput_ns::gWaveFetching->SelectPulsePairs();
  WavesInput_ns::gPulseFetching->SelectSourcePulses();
  const bool firstHalfPositive = WavesInput_ns::gPolarity->FirstHalfPositive();
  if ((firstHalfPositive && gInputSource->FirstPulseLow()) ||
      (!firstHalfPositive && gInputSource->FirstPulseHigh())) {
    WavesInput_ns::gPulseFetching->Fetch();
  }
}

void ProgramInitialisation::StartStandardDecoder() {
  using namespace WavesInput_ns;
  gWavesBuffer->Fill();
  DataBlockProcessing_ns::SelectHandler();
  if (!gPhaseChanges->HasEntries() || !InputSourceProcessing_ns::gBaudRateFormats->HasEntries()) {
    StartWithAutomaticChoice();
    return;
  }
  // Entries of -z and -y for block 1 take effect before the first block is read.
  InputSourceProcessing_ns::ApplyFirstBlockFormats();
  gPhaseChanges->ApplyInitialAndWrite();
  if (!gBaudRateChanges->Contains(WavesInput_ns::kFirstFile)) {
    // Without a -s entry for file 1 the mean rate of the whole recording calibrates the
    // wavelengths. Measuring reads the input to its end and rewinds it, so the buffer is
    // filled and the pulses paired again.
    gWaveMean->SetNominal();
    gBaudRateChanges->MeasureMeanRate();
    NoteMeanRate();
    gWavesBuffer->Fill();
    gPhaseChanges->ApplyInitial();
  }
  gWaveMean->CalibrateForFile();
}

void ProgramInitialisation::StartWithAutomaticChoice() {
  // The choice reads the input before anything about the decoding is written; what it chose
  // then takes effect in the same order and with the same chunks and LOG lines as the options
  // would, and the console's line on the mean rate comes where it always comes.
  using namespace WavesInput_ns;
  const bool measure = !gBaudRateChanges->Contains(WavesInput_ns::kFirstFile);
  const bool phaseLeftToChoice = !gPhaseChanges->HasEntries();
  baudRateLeftToChoice_ = !InputSourceProcessing_ns::gBaudRateFormats->HasEntries();
  const std::string phaseChoice = InputSourceProcessing_ns::ChooseAutomatically(measure);
  if (phaseLeftToChoice && gPhaseChanges->HasEntries()) gPhaseChanges->MarkChosenAutomatically();
  NoteAutomaticChoices(phaseLeftToChoice, phaseChoice);
  if (measure) NoteMeanRate();
  gWavesBuffer->Fill();
  InputSourceProcessing_ns::ApplyFirstBlockFormats();
  if (!phaseChoice.empty()) OutputFiles_ns::gLog->Stream() << phaseChoice << std::flush;
  gPhaseChanges->ApplyInitialAndWrite();
  if (measure) gBaudRateChanges->ReportMeasurement();
  gWaveMean->CalibrateForFile();
}

void ProgramInitialisation::StartPellinoDecoder() const {
  using namespace WavesInput_ns;
  // The phase shift that the polarity (-p) and the measuring method (-l) make the decoder
  // expect between the first half of a wave and the tape's own phase.
  const bool byPeak = gWaveFetching->IsByPeak();
  const bool firstHalfPositive = gPolarity->FirstHalfPositive();
  const char* degrees =
      byPeak ? (firstHalfPositive ? "90" : "270") : (firstHalfPositive ? "0" : "180");
  OutputFiles_ns::gLog->Stream() << kExpectedPhaseShift << degrees << ".\n" << std::flush;
  if (invertedByChoice_) OutputFiles_ns::gLog->Stream() << kInvertedByChoice << std::flush;
  gWavesBuffer->Fill();
  DataBlockProcessing_ns::SelectHandler();
  gWaveMean->SetNominal();
}

void ProgramInitialisation::OpenForTrial() const {
  // The trial's own input source reads the recording exactly as the run will: the same reader,
  // the same channel (the options set it again), and in memory the same DC offset removal.
  SelectTheReader();
  OpenTheInput();
  const bool pellino = Globals_ns::IsPellino();
  if (pellino && HasPulses()) AlignPulsePairs();
  if (pellino && gInputSource->Format().dcOffset == Input_ns::DCOffsetRemoval::InMemory &&
      Input_ns::gDCOffsetFixer->FixingEnabled()) {
    gInputSource->RemoveDCOffsetInMemory();
  }
  OutputFiles_ns::gUEF->Writer(false).OpenInMemory(fileNames_->outputName, kUEFMinorVersion,
                                                   kUEFMajorVersion);
}

void ProgramInitialisation::SelectTheReader() const {
  // A format's reader may hand a file of its extension on to the next reader of it: the
  // Pellino edition's WAV reader takes 8-bit mono PCM with a plain header only.
  if (fileNames_->inputName.empty()) return;
  const Input_ns::InputFormat& format = Input_ns::FormatForFile(
      gInputSource->Format(), fileNames_->inputName, Input_ns::CurrentEditionSet());
  if (&format != &gInputSource->Format()) gInputSource->Select(format);
}

namespace {

/// "... chosen automatically; the same as -w 0 180.\n" -> "the same as -w 0 180".
std::string SameAsOptions(const std::string& line) {
  const std::size_t from = line.find(kSameAs);
  if (from == std::string::npos) return line;
  std::string options = line.substr(from + 2);
  while (!options.empty() && (options.back() == '\n' || options.back() == '.')) {
    options.pop_back();
  }
  return options;
}

void NoteSetting(const std::string& name, const std::string& value, const char* origin) {
  Results_ns::gTapeFindings->AddSetting({name, value, origin});
}

}  // namespace

void ProgramInitialisation::NoteMeanRate() {
  NoteSetting("wavelength calibration from file 1",
              std::to_string(WavesInput_ns::gBaudRateChanges->RateForCurrentFile()) +
                  " baud, the mean rate of the recording",
              kAutomatic);
}

void ProgramInitialisation::NoteAutomaticChoices(bool phaseLeftToChoice,
                                                 const std::string& phaseChoice) const {
  if (phaseLeftToChoice) {
    if (phaseChoice.empty()) {
      NoteSetting(kPhaseSetting, "0", kDefault);
    } else {
      NoteSetting(kPhaseSetting, SameAsOptions(phaseChoice), kAutomatic);
    }
  }
}

void ProgramInitialisation::NoteChoicesMadeWhileReading() const {
  if (!baudRateLeftToChoice_ || InputSourceProcessing_ns::gBaudRateFormats == nullptr) return;
  const std::string baudChoice = InputSourceProcessing_ns::gBaudRateFormats->AutomaticChoiceText();
  if (baudChoice.empty()) {
    NoteSetting(kBaudRateSetting, "1200", kDefault);
  } else {
    NoteSetting(kBaudRateSetting, SameAsOptions(baudChoice), kAutomatic);
  }
  // Atom blocks are a choice of format (and of blocks without a carrier tone) beside the baud
  // rate: the rate's options alone would not read them.
  if (DataBlockProcessing_ns::gDataFormats == nullptr) return;
  const std::string atomChoice = DataBlockProcessing_ns::gDataFormats->AutomaticChoiceText();
  if (!atomChoice.empty()) NoteSetting(kAtomSetting, SameAsOptions(atomChoice), kAutomatic);
}

void ProgramInitialisation::NoteExpectedPhase() const {
  // -p and -l record themselves as options; without them the reading expects +0 unless the
  // trial readings chose +180.
  if (!expectedPhaseByChoice_) {
    if (WavesInput_ns::gPolarity->FirstHalfPositive() &&
        !WavesInput_ns::gWaveFetching->IsByPeak()) {
      NoteSetting(kExpectedPhaseSetting, "+0", kDefault);
    }
    return;
  }
  NoteSetting(kExpectedPhaseSetting, invertedByChoice_ ? "+180" : "+0", kAutomatic);
}

void ProgramInitialisation::NoteChannel() const {
  if (!gInputSource->Format().audioFile) return;
  const Input_ns::InputFacts facts = gInputSource->Facts();
  // A channel given with -a is recorded as an option already.
  for (const Results_ns::Setting& setting : Results_ns::gTapeFindings->Settings()) {
    if (setting.name == Results_ns::kChannelSetting) return;
  }
  NoteSetting(Results_ns::kChannelSetting, facts.channelRead,
              facts.channels <= 1 ? kDefault : kAutomatic);
}

void ProgramInitialisation::NoteInputFacts(bool soundCard) const {
  const Input_ns::SoundInterface& sound = gInputSource->Sound();
  Results_ns::InputFacts facts;
  facts.name = soundCard ? fileNames_->outputName : fileNames_->inputName;
  facts.kind = gInputSource->InputFormatName();
  facts.samplingRate = sound.SamplingRate();
  facts.samples = sound.NumberOfSamples();
  const Input_ns::InputFacts told = gInputSource->Facts();
  facts.warnings = told.warnings;
  facts.cutShort = told.cutShort;
  Results_ns::gTapeFindings->SetInput(facts);
  Results_ns::gTapeFindings->AddSetting(
      {"edition", Globals_ns::IsPellino() ? "Pellino" : "standard", "default"});
  NoteChannel();
}

void ProgramInitialisation::OpenTheInput() const {
  Input_ns::OpenInput(WavesInput_ns::gInputSource->Sound(), fileNames_->inputName);
}

void ProgramInitialisation::WriteLogHeader(const std::optional<std::string>& signature) const {
  std::ostream& log = OutputFiles_ns::gLog->Stream();
  log << banner_ << '.' << kSectionEnd << std::flush;
  log << kCommandLineHeading << JoinedArguments(gProgramOptions->Arguments()) << kSectionEnd
      << std::flush;
  if (signature) log << kSignatureHeading << *signature << kSectionEnd << std::flush;
  log << kDateHeading << DateAndTime(Globals_ns::Platform().LocalTime()) << kSectionEnd
      << std::flush;
  if (gInputSource->Format().audioFile) WriteAudioFileHeader();
  // A file that is not what its header says was read as far as it goes; the LOG says so first.
  for (const std::string& warning : gInputSource->Facts().warnings) {
    log << kInputWarning << warning << ".\n" << std::flush;
  }
}

void ProgramInitialisation::WriteAudioFileHeader() const {
  const Input_ns::InputFacts facts = gInputSource->Facts();
  std::ostream& log = OutputFiles_ns::gLog->Stream();
  log << kAudioFileHeading << facts.kind << ", " << facts.sampleFormat << ", " << facts.channels
      << (facts.channels == 1 ? " channel" : " channels") << " at " << facts.samplesPerSecond
      << " samples per second.\nReading the " << facts.channelRead
      << (facts.channelRead.starts_with("channel") ? "" : " channel") << ": " << facts.channelReason
      << '.' << kSectionEnd << std::flush;
  if (!fileNames_->pulsesName.empty()) {
    log << kPulsesKept << fileNames_->pulsesName << '.' << kSectionEnd << std::flush;
  }
  if (facts.lossy) log << kLossyWarning << '\n' << std::flush;
}

void ProgramInitialisation::WriteOriginChunks(const std::optional<std::string>& signature) const {
  using OutputFiles_ns::gUEF;
  gUEF->Writer(false).OpenInMemory(fileNames_->outputName, kUEFMinorVersion, kUEFMajorVersion);
  gUEF->Writer(false).WriteTextChunk(UEFFormat_ns::kOriginChunk, banner_ + '.');
  if (signature && !signature->empty()) {
    gUEF->Writer(false).WriteTextChunk(UEFFormat_ns::kOriginChunk, *signature);
  }
  gUEF->Writer(false).WriteTextChunk(
      UEFFormat_ns::kOriginChunk,
      kInputFormatText + WavesInput_ns::gInputSource->InputFormatName() + '.');
}

void ProgramFinalisation::Finalise() {
  EndRecording();
  if (InputSourceProcessing_ns::gBaudRateFormats != nullptr) {
    const std::string baudChoice =
        InputSourceProcessing_ns::gBaudRateFormats->AutomaticChoiceText();
    if (!baudChoice.empty()) OutputFiles_ns::gLog->Stream() << baudChoice << std::flush;
  }
  if (DataBlockProcessing_ns::gDataFormats != nullptr) {
    const std::string atomChoice = DataBlockProcessing_ns::gDataFormats->AutomaticChoiceText();
    if (!atomChoice.empty()) OutputFiles_ns::gLog->Stream() << atomChoice << std::flush;
  }
  OutputFiles_ns::gUEF->WriteToDrive();
  uefOnDrive_ = true;
  const FileNames& names = gProgramInitialisation->Names();
  if (!names.pulsesName.empty() && gInputSource->Format().audioFile) {
    try {
      OutputFiles_ns::WriteKeptPulses(names.pulsesName, gInputSource->Pulses());
      pulsesKept_ = names.pulsesName;
    } catch (const std::runtime_error& error) {
      // The UEF is on the drive: the run goes on to its report, and ends saying what failed.
      pulsesFailed_ = true;
      Globals_ns::ConsoleError() << error.what() << ".\n" << std::flush;
      OutputFiles_ns::gLog->Stream() << kPulsesNotKept << error.what() << ".\n\n" << std::flush;
    }
  }
  if (!Globals_ns::IsPellino() && FoundSequences_ns::gHiss != nullptr &&
      FoundSequences_ns::gHiss->PossibleHiss()) {
    OutputFiles_ns::gLog->Stream() << kHissNote << std::flush;
  }
  OutputFiles_ns::gLog->Close();
}

}  // namespace StartUpAndShutDown_ns
