// The interruption check: the console control handler, which only records a signal (on
// Windows, a console control event), and the state that the conversion thread's safe points
// read. Engine frame.
//
// Why the handler does so little: a signal can arrive in the middle of anything, a chunk being
// appended to the in-memory UEF, a report half written, a memory allocation. Writing the LOG
// note, the origin chunk and the UEF file from the handler would need locks that the
// interrupted code may already hold. So the handler records the signal in one atomic and the
// conversion thread, at a safe point, throws an Interruption that unwinds to the main program.
//
// The state, one atomic int:
//
//   kNoConversion (-1)       --BeginConversion-->  kConversionRunning (0)
//   kConversionRunning (0)   --signal n-------->   n (recorded, > 0)
//   n                        --safe point------>   kBeingActedOn (-2), Interruption(n) thrown
//   anything                 --EndConversion--->   kConversionOver (-3)
//
// A signal in kNoConversion ends the process by its default action: no file is open, nothing
// is lost. A signal in any other state is dropped: during the conversion only the first counts,
// so that a shutdown that sends SIGTERM and SIGHUP together does not kill the process while it
// writes the interrupted UEF file; once the conversion is over, the process is on its way to a
// normal end, and ending it by the signal would only skip the engine's unloading, which gives
// the terminal its mode back after a sound-card recording.
#include "engine/startup/Interruptioncheck.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#endif

#include <array>
#include <chrono>
#include <cstddef>
#include <thread>

namespace StartUpAndShutDown_ns {

ConsoleControlHandler* gConsoleControlHandler = nullptr;

namespace InterruptionState_ns {

std::atomic<int> state{kNoConversion};

void ThrowInterruption() {
  // Only this thread moves the state away from a recorded signal, so the one seen by the check
  // is still there.
  throw Interruption(state.exchange(kBeingActedOn));
}

}  // namespace InterruptionState_ns

namespace {

namespace is = InterruptionState_ns;

constexpr const char* kControlCName = "Control C";
constexpr const char* kControlBreakName = "Control Break";
constexpr const char* kCloseName = "Close";
constexpr const char* kShutdownName = "Shutdown";
[[maybe_unused]] constexpr const char* kLogOffName = "Log Off";
constexpr const char* kUnrecognisedName = "Unrecognised control signal type";

#ifdef _WIN32

struct ControlSignal {
  int number;
  const char* name;
};

// Windows numbers its console control events from 0 (Ctrl+C); the recorded state needs a
// number above 0, so an event is recorded as its control type + 1.
constexpr int EventNumber(DWORD controlType) {
  return static_cast<int>(controlType) + 1;
}

// The console control events and the names they are reported under.
const std::array<ControlSignal, 5> kControlSignals = {{
    {EventNumber(CTRL_C_EVENT), kControlCName},
    {EventNumber(CTRL_BREAK_EVENT), kControlBreakName},
    {EventNumber(CTRL_CLOSE_EVENT), kCloseName},
    {EventNumber(CTRL_LOGOFF_EVENT), kLogOffName},
    {EventNumber(CTRL_SHUTDOWN_EVENT), kShutdownName},
}};

// After the handler returns from a closed console, a log-off or a shutdown, the system ends
// the process; it waits for the handler a few seconds only (five for a closed console).
constexpr std::chrono::milliseconds kLongestWaitForTheFiles{4500};
constexpr std::chrono::milliseconds kWaitStep{10};

bool EndsTheProcessOnReturn(DWORD controlType) {
  return controlType == CTRL_CLOSE_EVENT || controlType == CTRL_LOGOFF_EVENT ||
         controlType == CTRL_SHUTDOWN_EVENT;
}

// The system calls the handler on a thread of its own. Like a signal handler it only records
// the event; the conversion thread writes the LOG note and the files at its next safe point.
BOOL WINAPI OnControlEvent(DWORD controlType) {
  if (RecordControlSignal(EventNumber(controlType)) == ControlSignalAction::kEndProcess) {
    // No conversion yet: the system's own handler ends the process, as for any program.
    return FALSE;
  }
  if (EndsTheProcessOnReturn(controlType)) {
    // Hold the process until the conversion has written the interrupted UEF and the LOG.
    const auto deadline = std::chrono::steady_clock::now() + kLongestWaitForTheFiles;
    while (is::state.load() != is::kConversionOver && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kWaitStep);
    }
  }
  return TRUE;
}

class ConsoleControlHandlerImplementation final : public ConsoleControlHandler {
 public:
  ConsoleControlHandlerImplementation() {
    is::state.store(is::kNoConversion);
    installed_ = SetConsoleCtrlHandler(OnControlEvent, TRUE) != 0;
  }

  ~ConsoleControlHandlerImplementation() override {
    // No handler may be left pointing into an unloaded library.
    if (installed_) SetConsoleCtrlHandler(OnControlEvent, FALSE);
    is::state.store(is::kNoConversion);
  }

  void BeginConversion() override { is::state.store(is::kConversionRunning); }

  void EndConversion() override { is::state.store(is::kConversionOver); }

 private:
  bool installed_ = false;
};

}  // namespace

BreakableWait::BreakableWait() = default;
BreakableWait::~BreakableWait() = default;

namespace {

#else

struct ControlSignal {
  int number;
  const char* name;
};

// The console control events of a terminal session and the names they are reported under.
const std::array<ControlSignal, 4> kControlSignals = {{
    {SIGINT, kControlCName},       // Ctrl+C
    {SIGQUIT, kControlBreakName},  // Ctrl+\, the terminal's break key
    {SIGHUP, kCloseName},          // the terminal closed or the session ended
    {SIGTERM, kShutdownName},      // system shutdown, kill
}};

// Ends the process as the signal's default action ends any program: the disposition goes back
// to the default and the signal is raised again. Inside the handler every control signal is
// blocked, so this one is delivered, and ends the process, as the handler returns. Another
// control signal that came meanwhile is dropped (ignoring a pending signal discards it), so
// that the first of two near-simultaneous signals is the one the process ends by. All calls
// are async-signal-safe.
void EndProcessBySignal(int signalNumber) {
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  for (const ControlSignal& other : kControlSignals) {
    if (other.number != signalNumber) sigaction(other.number, &ignored, nullptr);
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signalNumber, &byDefault, nullptr);
  raise(signalNumber);
}

void OnControlSignal(int signalNumber) {
  const int savedErrno = errno;
  if (RecordControlSignal(signalNumber) == ControlSignalAction::kEndProcess) {
    EndProcessBySignal(signalNumber);
  }
  errno = savedErrno;
}

// Sets or clears SA_RESTART of the control signals whose handler is this engine's.
void RestartInterruptedCalls(bool restart) {
  for (const ControlSignal& signal : kControlSignals) {
    struct sigaction current {};
    if (sigaction(signal.number, nullptr, &current) != 0 || current.sa_handler != OnControlSignal) {
      continue;
    }
    if (restart) {
      current.sa_flags |= SA_RESTART;
    } else {
      current.sa_flags &= ~SA_RESTART;
    }
    sigaction(signal.number, &current, nullptr);
  }
}

}  // namespace

BreakableWait::BreakableWait() {
  RestartInterruptedCalls(false);
}

BreakableWait::~BreakableWait() {
  RestartInterruptedCalls(true);
}

namespace {

class ConsoleControlHandlerImplementation final : public ConsoleControlHandler {
 public:
  ConsoleControlHandlerImplementation() {
    is::state.store(is::kNoConversion);
    struct sigaction handler {};
    handler.sa_handler = OnControlSignal;
    // While the handler runs for one control signal the others wait: the handler decides on
    // the first of them before a second one can overtake it.
    sigemptyset(&handler.sa_mask);
    for (const ControlSignal& signal : kControlSignals) sigaddset(&handler.sa_mask, signal.number);
    // Interrupted system calls restart: a read of the recording or of a named pipe must not
    // fail with EINTR and end the run with a reading error; the conversion looks at the signal
    // at its next safe point instead.
    handler.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kControlSignals.size(); ++i) {
      struct sigaction previous {};
      if (sigaction(kControlSignals[i].number, nullptr, &previous) != 0 || IsIgnored(previous)) {
        continue;
      }
      if (sigaction(kControlSignals[i].number, &handler, &previous_[i]) == 0) {
        installed_[i] = true;
      }
    }
  }

  ~ConsoleControlHandlerImplementation() override {
    for (std::size_t i = 0; i < kControlSignals.size(); ++i) {
      if (installed_[i]) {
        sigaction(kControlSignals[i].number, &previous_[i], nullptr);
      }
    }
    is::state.store(is::kNoConversion);
  }

  void BeginConversion() override { is::state.store(is::kConversionRunning); }

  void EndConversion() override { is::state.store(is::kConversionOver); }

 private:
  static bool IsIgnored(const struct sigaction& disposition) {
    return (disposition.sa_flags & SA_SIGINFO) == 0 && disposition.sa_handler == SIG_IGN;
  }

  std::array<struct sigaction, kControlSignals.size()> previous_{};
  std::array<bool, kControlSignals.size()> installed_{};
};

#endif  // _WIN32

}  // namespace

const char* ControlSignalName(int signalNumber) {
  for (const ControlSignal& signal : kControlSignals) {
    if (signal.number == signalNumber) {
      return signal.name;
    }
  }
  return kUnrecognisedName;
}

ControlSignalAction RecordControlSignal(int signalNumber) noexcept {
  int expected = is::kConversionRunning;
  if (is::state.compare_exchange_strong(expected, signalNumber)) {
    return ControlSignalAction::kRecorded;
  }
  return expected == is::kNoConversion ? ControlSignalAction::kEndProcess
                                       : ControlSignalAction::kIgnored;
}

std::unique_ptr<ConsoleControlHandler> CreateConsoleControlHandler() {
  return std::make_unique<ConsoleControlHandlerImplementation>();
}

}  // namespace StartUpAndShutDown_ns
