// The engine's top level: one run from the arguments to the written UEF and LOG, and the one
// place where an error ends a run and reaches the user. Engine frame.
#include "engine/startup/Mainprogram.h"

#include <array>
#include <exception>
#include <string>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/processing/Inputsourceprocessing.h"
#include "engine/startup/Initialisationfinalisation.h"
#include "engine/startup/Interruptioncheck.h"
#include "engine/startup/Pointerstoimportedfunctionsfordll.h"
#include "engine/startup/Programoptions.h"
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

  RunOutcome Run(std::int32_t argumentCount, void* launcherModule) override {
    RunOutcome outcome = RunOutcome::kCompleted;
    try {
      outcome = Convert(argumentCount, launcherModule);
    } catch (const Interruption& interruption) {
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

    // From here to the end of the run a console control signal stops the conversion at its
    // next safe point instead of ending the process at once.
    gConsoleControlHandler->BeginConversion();
    gProgramInitialisation->Initialise(banner_);
    InputSourceProcessing_ns::gInputSourceProcessing->Process();
    gProgramFinalisation->Finalise();
    // The UEF is on the drive, but a LOG that could not be written is not a success.
    return OutputFiles_ns::gLog->LogFailed() ? RunOutcome::kLogFailed : RunOutcome::kCompleted;
  }

  static RunOutcome ReportError(const std::exception& error) {
    CloseLog();
    const std::string text = error.what();
    if (!text.empty()) Globals_ns::Platform().ShowMessage(text + ".");
    return RunOutcome::kError;
  }

  // The interruption was thrown at a safe point on this thread, between two chunk writes and
  // between two reports, and no other thread writes either: the note, the chunk and the file
  // need no lock. Before initialisation opened them, the report stream reaches nothing and no
  // in-memory UEF exists, so then no LOG and no UEF file appear.
  RunOutcome ReportInterruption(const Interruption& interruption) const {
    OutputFiles_ns::gLog->Stream() << "\n"
                                   << interruption.Name() << kExecutionInterrupted << std::flush;
    try {
      OutputFiles_ns::UEF& uef = *OutputFiles_ns::gUEF;
      if (uef.Writer(false).IsOpen()) {
        uef.Writer(false).WriteTextChunk(UEFFormat_ns::kOriginChunk, Name() + kWasInterrupted);
        uef.WriteToDrive();
      }
      CloseLog();
    } catch (const std::exception& error) {
      // The file could not be written: shown like any other error; the run still ends as an
      // interrupted one.
      ReportError(error);
    }
    return InterruptedBy(interruption.SignalNumber());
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
    if (WavesInput_ns::gInputSource->IsSoundCard()) WavesInput_ns::gInputSource->Sound().Close();
  }

  bool beepOnErrors_ = true;
  std::string banner_;
};

}  // namespace

std::unique_ptr<MainProgram> CreateMainProgram() {
  return std::make_unique<MainProgramImplementation>();
}

}  // namespace StartUpAndShutDown_ns
