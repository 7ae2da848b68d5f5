// The console control signals on Linux: SIGINT, SIGQUIT, SIGHUP and SIGTERM. The handler asks
// the engine what the signal means and, before a conversion, ends the process as the signal's
// default action would.
#include "platform/ConsoleControl.h"

#include <cerrno>
#include <csignal>

#include <array>
#include <cstddef>

namespace Platform_ns {

namespace {

struct ControlSignal {
  int number;
  const char* name;
};

// The console control events of a terminal session and the names they are reported under.
const std::array<ControlSignal, 4> kControlSignals = {{
    {SIGINT, "Control C"},       // Ctrl+C
    {SIGQUIT, "Control Break"},  // Ctrl+\, the terminal's break key
    {SIGHUP, "Close"},           // the terminal closed or the session ended
    {SIGTERM, "Shutdown"},       // system shutdown, kill
}};
constexpr const char* kUnrecognisedName = "Unrecognised control signal type";

// The engine's decision; set while the handler is installed. A signal handler can reach
// nothing but process-wide state.
ControlSignalRecorder gRecord = nullptr;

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
  if (gRecord(signalNumber) == ControlSignalAction::kEndProcess) {
    EndProcessBySignal(signalNumber);
  }
  errno = savedErrno;
}

// Sets or clears SA_RESTART of the control signals whose handler is this one.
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

class SignalHandlers final : public ControlSignalHandlers {
 public:
  explicit SignalHandlers(ControlSignalRecorder record) {
    gRecord = record;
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

  ~SignalHandlers() override {
    for (std::size_t i = 0; i < kControlSignals.size(); ++i) {
      if (installed_[i]) {
        sigaction(kControlSignals[i].number, &previous_[i], nullptr);
      }
    }
  }

  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

 private:
  static bool IsIgnored(const struct sigaction& disposition) {
    return (disposition.sa_flags & SA_SIGINFO) == 0 && disposition.sa_handler == SIG_IGN;
  }

  std::array<struct sigaction, kControlSignals.size()> previous_{};
  std::array<bool, kControlSignals.size()> installed_{};
};

}  // namespace

std::unique_ptr<ControlSignalHandlers> InstallControlSignalHandlers(
    ControlSignalRecorder record, ConversionOverCheck /*conversionOver*/) {
  return std::make_unique<SignalHandlers>(record);
}

const char* ControlSignalName(int signalNumber) {
  for (const ControlSignal& signal : kControlSignals) {
    if (signal.number == signalNumber) {
      return signal.name;
    }
  }
  return kUnrecognisedName;
}

BreakableWait::BreakableWait() {
  RestartInterruptedCalls(false);
}

BreakableWait::~BreakableWait() {
  RestartInterruptedCalls(true);
}

}  // namespace Platform_ns
