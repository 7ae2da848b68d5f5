// The console control signals of the operating system: Ctrl+C, the terminal's break key, a
// closed terminal, a shutdown. On Linux they are signals, on Windows console control events
// that the system delivers on a thread of its own. The engine decides what a signal means; this
// layer only installs the handler that asks it, names the signals, and lets a wait for
// something outside the program be broken off by one.
#pragma once

#include <memory>

namespace Platform_ns {

/// What the engine decides about a console control signal at the moment it arrives.
enum class ControlSignalAction : unsigned char {
  kRecorded,   // a conversion is under way: its next safe point acts on the signal
  kIgnored,    // an earlier signal is pending or being acted on, or the conversion is over
  kEndProcess  // no conversion has started: the signal's default action ends the process
};

/// The engine's decision on a signal; called inside the signal handler, so it may do nothing
/// but lock-free atomic operations. Windows numbers its events from 0; they reach the engine
/// as the event number + 1, so that every signal number is above 0.
using ControlSignalRecorder = ControlSignalAction (*)(int signalNumber) noexcept;
/// True once the conversion is over and its files are complete. Windows ends the process when
/// the handler returns from a closed console, a log-off or a shutdown, so there the handler
/// waits a few seconds for this.
using ConversionOverCheck = bool (*)() noexcept;

/// The handler installed for the console control signals while this object lives; the earlier
/// dispositions come back when it is destroyed, so that no handler is left pointing into an
/// unloaded library. On Linux a signal that is ignored when the handler is installed (nohup, a
/// background job of a script) stays ignored.
class ControlSignalHandlers {
 public:
  virtual ~ControlSignalHandlers() = default;
};

/// Installs the handler; only one installation may live at a time.
std::unique_ptr<ControlSignalHandlers> InstallControlSignalHandlers(
    ControlSignalRecorder record, ConversionOverCheck conversionOver);

/// The name a console control signal is reported under: "Control C", "Control Break", "Close",
/// "Shutdown" (on Windows also "Log Off"), anything else "Unrecognised control signal type".
const char* ControlSignalName(int signalNumber);

/// A wait for something outside the program that must end on a console control signal: the
/// open of a named pipe that nobody reads yet, a write to a pipe or a device that takes no
/// more. While it lasts, a control signal breaks off the system call under way (which fails
/// with EINTR) instead of letting it start again; the signal is recorded as always. Reads of
/// the recording keep restarting outside it, so a signal never makes a read fail. On Windows,
/// where a console control event comes on a thread of its own and breaks off nothing, it does
/// nothing.
class BreakableWait {
 public:
  BreakableWait();
  ~BreakableWait();
  BreakableWait(const BreakableWait&) = delete;
  BreakableWait& operator=(const BreakableWait&) = delete;
};

}  // namespace Platform_ns
