// The engine's top level: pulls the arguments, lets the options evaluate them, drives one
// conversion and is the one place where an error ends a run. Engine frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/common/Noncopyable.h"

namespace StartUpAndShutDown_ns {

/// How a run ended; the launcher turns it into the process exit status.
enum class RunOutcome : int {
  kCompleted = 0,         // conversion done, or help shown
  kError = 2,             // an error ended the run (message shown)
  kLogFailed = 3,         // the UEF was written but the LOG could not be
  kForeignException = 4,  // something that is not a standard exception escaped
  kDataFaults = 5         // the UEF was written, but it holds defective or missing blocks, or
                          // no data block at all
};

#ifdef _WIN32
/// A console control event interrupted the conversion: the status Windows gives a console
/// program that Ctrl+C ended (STATUS_CONTROL_C_EXIT), so that scripts can tell an interrupted
/// conversion from a complete one.
constexpr unsigned kControlCExitStatus = 0xC000013AU;
constexpr RunOutcome InterruptedBy(int /*eventNumber*/) {
  return static_cast<RunOutcome>(static_cast<int>(kControlCExitStatus));
}
#else
/// A console control signal interrupted the conversion: 128 + the signal's number, the status
/// a shell reports for a program that the signal ended, so that scripts can tell an interrupted
/// conversion from a complete one.
constexpr int kInterruptedOutcomeBase = 128;
constexpr RunOutcome InterruptedBy(int signalNumber) {
  return static_cast<RunOutcome>(kInterruptedOutcomeBase + signalNumber);
}
#endif

class MainProgram : Common_ns::noncopyable {
 public:
  virtual ~MainProgram() = default;
  /// The banner: "Kasprel V2.3" or "Kasprel Pellino V2.3".
  virtual std::string Name() const = 0;
  virtual bool BeepOnErrors() const = 0;
  /// Option -b.
  virtual void SetNoBeep() = 0;
  /// Option -q: the console shows the summary and errors only. A main program that has no
  /// console of its own (a test's) is never quiet.
  virtual bool Quiet() const { return false; }
  virtual void SetQuiet() {}
  /// One whole run. argumentCount counts the program name; launcherModule is the launcher's
  /// own module handle, in which GetNextArgument is looked up. An error ends the run: the LOG is
  /// closed, the text is shown with a full stop, and the outcome says so. Anything thrown that is
  /// not a standard exception is shown as such, beeped, and thrown on to the launcher. A console
  /// control signal during the conversion ends it with the LOG note, the UEF as far as it got
  /// (marked as interrupted) and the outcome InterruptedBy(signal).
  virtual RunOutcome Run(std::int32_t argumentCount, void* launcherModule) = 0;
};

extern MainProgram* gMainProgram;

std::unique_ptr<MainProgram> CreateMainProgram();

}  // namespace StartUpAndShutDown_ns
