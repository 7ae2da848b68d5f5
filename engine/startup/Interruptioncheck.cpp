// The interruption check: the console control handler, which only records a signal, and the
// state that the conversion thread's safe points read. Engine frame.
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

#include <cerrno>
#include <csignal>

#include <array>
#include <cstddef>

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
constexpr const char* kUnrecognisedName = "Unrecognised control signal type";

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
// to the default and the signal is raised again. Inside the handler the signal is blocked, so it
// is delivered, and ends the process, as the handler returns. Both calls are async-signal-safe.
void EndProcessBySignal(int signalNumber) {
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

class ConsoleControlHandlerImplementation final : public ConsoleControlHandler {
 public:
  ConsoleControlHandlerImplementation() {
    is::state.store(is::kNoConversion);
    struct sigaction handler {};
    handler.sa_handler = OnControlSignal;
    sigemptyset(&handler.sa_mask);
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
