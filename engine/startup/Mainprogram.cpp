// The engine's top level: one run from the arguments to the written UEF and LOG, and the one
// place where an error ends a run and reaches the user. Engine frame.
#include "engine/startup/Mainprogram.h"

#include <array>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/common/Interruption.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/processing/Inputsourceprocessing.h"
#include "engine/results/Closingsummary.h"
#include "engine/results/Jsonreport.h"
#include "engine/results/Peaklevel.h"
#include "engine/results/Pulsewindows.h"
#include "engine/results/Tapefindings.h"
#include "engine/results/Tapemap.h"
#include "engine/startup/Automaticchoice.h"
#include "engine/startup/Batch.h"
#include "engine/startup/Consolecontrolhandler.h"
#include "engine/startup/Filenames.h"
#include "engine/startup/Initialisationfinalisation.h"
#include "engine/startup/Pointerstoimportedfunctionsfordll.h"
#include "engine/startup/Programoptions.h"
#include "engine/startup/Versionnumbers.h"
#include "engine/waves/Wavesinput.h"
#include "platform/Platform.h"

namespace StartUpAndShutDown_ns {

MainProgram* gMainProgram = nullptr;

namespace {

constexpr const char* kStandardBanner = "Kasprel V2.3";
constexpr const char* kPellinoBanner = "Kasprel Pellino V2.3";
constexpr const char* kNonStandardExceptionMessage =
    "Non STL exception.  Report this problem to the program's author with the command line used, "
    "the input file and LOG file.";
constexpr const char* kExecutionInterrupted = "\nExecution interrupted\n";
constexpr const char* kWasInterrupted = " was interrupted.";
// The launcher's buffer: a length byte and up to 255 characters.
constexpr std::size_t kArgumentBufferBytes = 256;

class MainProgramImplementation final : public MainProgram {
 public:
  MainProgramImplementation()
      : banner_(Globals_ns::IsPellino() ? kPellinoBanner : kStandardBanner) {}

  std::string Name() const override { return banner_; }
  bool BeepOnErrors() const override { return beepOnErrors_; }
  void SetNoBeep() override { beepOnErrors_ = false; }
  bool Quiet() const override { return quiet_; }
  void SetQuiet() override { quiet_ = true; }

  RunOutcome Run(std::int32_t argumentCount, void* launcherModule) override {
    RunOutcome outcome = RunOutcome::kCompleted;
    try {
      outcome = Convert(argumentCount, launcherModule);
    } catch (const Interruption_ns::Interruption& interruption) {
      outcome = ReportInterruption(interruption);
    } catch (const std::exception& error) {
      outcome = ReportError(error);
    } catch (...) {
      ReleaseSoundCard();
      CloseLog();
      Globals_ns::Platform().ShowMessage(kNonStandardExceptionMessage);
      Globals_ns::Platform().Beep();
      gConsoleControlHandler->EndConversion();
      throw;
    }
    ReleaseSoundCard();
    gConsoleControlHandler->EndConversion();
    return outcome;
  }

 private:
  RunOutcome Convert(std::int32_t argumentCount, void* launcherModule) {
    gImportsHandlerForDLL->SetLauncherModule(launcherModule);
    const std::vector<std::string> arguments = PullArguments(argumentCount);
    gProgramOptions->Evaluate(arguments, banner_);
    if (gProgramOptions->HelpShown()) return RunOutcome::kCompleted;
    if (gProgramOptions->Batch().Wanted()) return RunBatchOfTapes();

    // From here to the end of the run a console control signal stops the conversion at its
    // next safe point instead of ending the process at once.
    gConsoleControlHandler->BeginConversion();
    gProgramInitialisation->Initialise(banner_);
    InputSourceProcessing_ns::gInputSourceProcessing->Process();
    TryAdvice();
    gProgramFinalisation->Finalise();
    // The UEF is on the drive, but a LOG that could not be written is not a success; whether
    // the tape shows damage is known only once the findings are complete.
    const RunOutcome outcome =
        OutputFiles_ns::gLog->LogFailed() ? RunOutcome::kLogFailed : RunOutcome::kCompleted;
    return ConcludeResults(outcome, true);
  }

  /// Where the tape read badly, options that might read it better are tried in trial readings
  /// before the LOG closes; those that read more good blocks end the LOG and go to the summary,
  /// the report and the map with what they gained. Nothing is suggested that was not tried.
  static void TryAdvice() {
    Results_ns::TapeFindings& findings = *Results_ns::gTapeFindings;
    findings.Conclude();
    for (const InputSourceProcessing_ns::TriedAdvice& advice :
         InputSourceProcessing_ns::TryAdvice()) {
      findings.AddAdvice({advice.options, advice.gainedBlocks});
      OutputFiles_ns::gLog->Stream()
          << "A trial reading with " << advice.options << " read " << advice.gainedBlocks
          << " more good block" << (advice.gainedBlocks == 1 ? "" : "s") << ".\n"
          << std::flush;
    }
  }

  /// The one place where a completed run becomes status 5: the UEF is written, and the tape
  /// as found (concluded by now) shows damage. Other outcomes stay as they are.
  static RunOutcome WithDamageFound(RunOutcome outcome) {
    const Results_ns::TapeFindings& findings = *Results_ns::gTapeFindings;
    if (outcome == RunOutcome::kCompleted &&
        (findings.HasDataFaults() || findings.Input().cutShort)) {
      return RunOutcome::kDataFaults;
    }
    return outcome;
  }

  /// The one place that settles the status a run ends with once its outputs are written: an
  /// output the user asked for that is not on the drive (the kept CSW file, the report, the
  /// map) turns a finished conversion into that of a missing LOG (3), the UEF being written.
  static RunOutcome WithOutputs(RunOutcome outcome, bool outputFailed) {
    if (!outputFailed) return outcome;
    if (outcome == RunOutcome::kCompleted || outcome == RunOutcome::kDataFaults) {
      return RunOutcome::kLogFailed;
    }
    return outcome;
  }

  /// After the LOG's last report: the map and the JSON report when asked for, then the closing
  /// summary on standard error. Both files carry the status the run ends with: the map is
  /// written first, so that a map that fails settles the status before the report is written;
  /// a report that fails after the map was written has the map written again with the status
  /// it gives.
  RunOutcome ConcludeResults(RunOutcome outcome, bool uefWritten) const {
    Results_ns::TapeFindings& findings = *Results_ns::gTapeFindings;
    ConcludeFindings(findings);
    outcome = WithDamageFound(outcome);
    std::ostream& console = Globals_ns::ConsoleError();
    const FileNames& names = gProgramInitialisation->Names();
    outcome = WithOutputs(outcome, gProgramFinalisation->PulsesKeptFailed());
    Results_ns::SummaryContext summary;
    summary.uefName = names.outputName;
    summary.uefWritten = uefWritten;
    summary.pellino = Globals_ns::IsPellino();
    std::string mapWritten;
    Results_ns::ReportContext context;
    context.banner = banner_;
    context.version = VersionText();
    context.pellino = summary.pellino;
    context.uefName = names.outputName;
    context.logName = names.logName;
    context.uefWritten = uefWritten;
    context.compressed = !HasSetting(findings, Results_ns::kUncompressedSetting);
    context.exitStatus = static_cast<int>(outcome);
    const bool map = WriteMap(findings, context);
    if (!names.mapName.empty()) {
      if (map) mapWritten = names.mapName;
      outcome = WithOutputs(outcome, !map);
      context.exitStatus = static_cast<int>(outcome);
    }
    if (findings.ReportRequested()) {
      const std::string& reportName = names.reportName;
      const std::optional<std::string> failure =
          Results_ns::WriteReportFile(reportName, [&findings, &context](std::ostream& out) {
            Results_ns::WriteReport(out, findings, context);
          });
      if (failure) {
        console << *failure << ".\n" << std::flush;
        const RunOutcome before = outcome;
        outcome = WithOutputs(outcome, true);
        context.exitStatus = static_cast<int>(outcome);
        if (outcome != before && !mapWritten.empty() && !WriteMap(findings, context)) {
          mapWritten.clear();
        }
      } else {
        summary.reportName = reportName;
      }
    }
    WriteBatchEntry(EntryOf(findings, summary, mapWritten, names, outcome));
    std::vector<std::string> lines = Results_ns::SummaryLines(findings, summary);
    const std::vector<std::string> outputs =
        Results_ns::OutputLines(mapWritten, gProgramFinalisation->PulsesKept(),
                                OutputFiles_ns::gLog->LogFailed() ? std::string() : names.logName);
    lines.insert(lines.end(), outputs.begin(), outputs.end());
    const std::vector<std::string>& recording = gProgramFinalisation->RecordingLines();
    lines.insert(lines.end(), recording.begin(), recording.end());
    for (const std::string& line : lines) console << line << '\n';
    console << std::flush;
    return outcome;
  }

  /// A batch of tapes: each converted in a child process. A console control signal stops the
  /// batch (the children have it too) and its outcome is that of the signal.
  RunOutcome RunBatchOfTapes() {
    gConsoleControlHandler->BeginConversion();
    return RunBatch(gProgramOptions->Batch(), banner_);
  }

  /// What this tape's run tells a batch that started it.
  static BatchEntry EntryOf(const Results_ns::TapeFindings& findings,
                            const Results_ns::SummaryContext& summary,
                            const std::string& mapWritten, const FileNames& names,
                            RunOutcome outcome) {
    const Results_ns::Counts counts = findings.Totals();
    BatchEntry entry;
    entry.files = counts.files;
    entry.goodBlocks = counts.goodBlocks;
    entry.defectiveBlocks = counts.defectiveBlocks;
    entry.missingBlocks = counts.missingBlocks;
    const Results_ns::InputFacts& input = findings.Input();
    entry.seconds = input.samplingRate == 0 ? 0.0
                                            : static_cast<double>(input.samples) /
                                                  static_cast<double>(input.samplingRate);
    entry.uefWritten = summary.uefWritten;
    entry.uef = names.outputName;
    entry.log = names.logName;
    entry.report = summary.reportName;
    entry.map = mapWritten;
    entry.keptCsw = gProgramFinalisation->PulsesKept();
    entry.exitStatus = static_cast<int>(outcome);
    return entry;
  }

  /// Option -m: the map of the tape beside the LOG, with the LOG's lines about each block as
  /// they were written. False when it was asked for and could not be written (said on the
  /// console).
  static bool WriteMap(const Results_ns::TapeFindings& findings,
                       const Results_ns::ReportContext& context) {
    Results_ns::PulseWindows* windows = Results_ns::gPulseWindows;
    const FileNames& names = gProgramInitialisation->Names();
    if (windows == nullptr || !windows->Enabled() || names.mapName.empty()) return true;
    windows->Finish();
    const std::vector<Results_ns::BlockLines>& linesAboutBlocks =
        windows->LogLines().For(findings.Blocks());
    const std::optional<std::string> failure =
        Results_ns::WriteReportFile(names.mapName, [&](std::ostream& out) {
          Results_ns::WriteMap(out, findings, context, windows->Windows(), linesAboutBlocks,
                               windows->WindowsNotKept());
        });
    if (failure) Globals_ns::ConsoleError() << *failure << ".\n" << std::flush;
    return !failure;
  }

  /// What only the end of the run knows: how many waves were read, how long a recording from
  /// the sound card was, and the baud rates chosen while reading.
  static void ConcludeFindings(Results_ns::TapeFindings& findings) {
    WavesInput_ns::InputSource& input = *WavesInput_ns::gInputSource;
    // Pulse inputs (a CSW file, an audio file cut into pulses) count their pulses; sample
    // inputs are read wave by wave and keep no count.
    if (HasPulses(input)) {
      findings.NoteWavesRead(static_cast<std::int64_t>(input.Pulses().PulsesRead() / 2));
    }
    gProgramInitialisation->NoteChoicesMadeWhileReading();
    Results_ns::InputFacts facts = findings.Input();
    if (facts.samples == 0) facts.samples = input.Sound().SamplePosition();
    // What the input tells of itself; an audio file also knows its peak level by now.
    const Input_ns::InputFacts told = input.Facts();
    facts.sampleFormat = told.sampleFormat;
    facts.channels = told.channels;
    facts.lossy = told.lossy;
    if (input.Format().audioFile) {
      facts.kind = told.kind;
      facts.channel = told.channelRead;
      facts.channelReason = told.channelReason;
      if (!std::isnan(told.peakDbfs)) facts.peakDbfs = told.peakDbfs;
    }
    // The 8-bit sample files tell their level; a CSW file keeps only the pulse lengths.
    const Input_ns::InputFormatId format = input.Format().id;
    if (!facts.peakDbfs && format == Input_ns::InputFormatId::WAV)
      facts.peakDbfs = Results_ns::WavPeakDbfs(facts.name);
    if (!facts.peakDbfs && format == Input_ns::InputFormatId::RAW) {
      const bool isSigned = !HasSetting(findings, Results_ns::kUnsignedRawSetting);
      facts.peakDbfs = Results_ns::RawPeakDbfs(facts.name, isSigned);
    }
    findings.SetInput(facts);
    findings.Conclude();
  }

  /// A CSW file, and in the standard edition an audio file cut into pulses.
  static bool HasPulses(const WavesInput_ns::InputSource& input) {
    return input.Format().kind == Input_ns::InputKind::Pulses;
  }

  static bool HasSetting(const Results_ns::TapeFindings& findings, const char* name) {
    for (const Results_ns::Setting& setting : findings.Settings()) {
      if (setting.name == name) return true;
    }
    return false;
  }

  static std::string VersionText() {
    return std::to_string(kMajorVersion) + "." + std::to_string(kMinorVersion);
  }

  static RunOutcome ReportError(const std::exception& error) {
    CloseLog();
    const std::string text = error.what();
    if (!text.empty()) Globals_ns::Platform().ShowMessage(text + ".");
    if (const auto* commandLine = dynamic_cast<const CommandLineError*>(&error)) {
      // The message keeps its one line; a second one on standard error names the word at
      // fault and where the options are explained.
      const char* launcher = Globals_ns::IsPellino() ? "KasprelPe" : "Kasprel";
      std::ostream& console = Globals_ns::ConsoleError();
      if (!commandLine->Words().empty())
        console << "At fault: \"" << commandLine->Words() << "\". ";
      console << "See " << launcher << " --help.\n" << std::flush;
    }
    return RunOutcome::kError;
  }

  // The interruption was thrown at a safe point on this thread, between two chunk writes and
  // between two reports, and no other thread writes either: the note, the chunk and the file
  // need no lock. Before initialisation opened them, the report stream reaches nothing and no
  // in-memory UEF exists, so then no LOG and no UEF file appear.
  RunOutcome ReportInterruption(const Interruption_ns::Interruption& interruption) const {
    // A recording from the sound card keeps what came before the interruption, whole.
    gProgramFinalisation->EndRecordingAfterInterruption();
    OutputFiles_ns::gLog->Stream() << "\n"
                                   << interruption.Name() << kExecutionInterrupted << std::flush;
    // An interruption while the extra outputs are written finds the UEF on the drive already:
    // it stays as it is, and the report still says how the run ended.
    bool uefWritten = gProgramFinalisation->UEFOnDrive();
    bool conversionStarted = uefWritten;
    try {
      OutputFiles_ns::UEF& uef = *OutputFiles_ns::gUEF;
      if (!uefWritten && uef.Writer(false).IsOpen()) {
        conversionStarted = true;
        uef.Writer(false).WriteTextChunk(UEFFormat_ns::kOriginChunk, Name() + kWasInterrupted);
        uef.WriteToDrive();
        uefWritten = true;
      }
      CloseLog();
    } catch (const std::exception& error) {
      // The file could not be written: shown like any other error; the run still ends as an
      // interrupted one.
      ReportError(error);
    }
    const RunOutcome outcome = InterruptedBy(interruption.SignalNumber());
    if (conversionStarted) {
      // The report and the summary say how far the conversion got, and that it was stopped.
      Results_ns::gTapeFindings->NoteInterruption(
          {interruption.SignalNumber(), interruption.Name()});
      ConcludeResults(outcome, uefWritten);
    }
    return outcome;
  }

  /// Exactly argumentCount - 1 calls, the program name not being served; empty strings stay.
  static std::vector<std::string> PullArguments(std::int32_t argumentCount) {
    const NextArgumentFunction nextArgument = gImportsHandlerForDLL->GetNextArgumentFunction();
    std::vector<std::string> arguments;
    std::array<unsigned char, kArgumentBufferBytes> buffer{};
    for (std::int32_t i = 1; i < argumentCount; ++i) {
      const unsigned char* text = nextArgument(buffer.data());
      arguments.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]);
    }
    return arguments;
  }

  static void CloseLog() { OutputFiles_ns::gLog->Close(); }

  /// The sound card is let go when the run ends, on this thread, rather than when the library
  /// is unloaded: Windows must not be asked to close a wave-input device while its loader is
  /// unloading a library (closing waits for the audio threads, and they wait for the loader).
  static void ReleaseSoundCard() {
    WavesInput_ns::InputSource& input = *WavesInput_ns::gInputSource;
    if (input.Format().id == Input_ns::InputFormatId::SoundCard) input.Sound().Close();
  }

  bool beepOnErrors_ = true;
  bool quiet_ = false;
  std::string banner_;
};

}  // namespace

std::unique_ptr<MainProgram> CreateMainProgram() {
  return std::make_unique<MainProgramImplementation>();
}

}  // namespace StartUpAndShutDown_ns
