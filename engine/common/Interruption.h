// The interruption check: a console control event (Ctrl+C, the terminal's break key, a closed
// terminal, a shutdown) stops a conversion at its next safe point, so that the LOG and the UEF
// still hold everything found up to then.
//
// The signal handler (platform/ConsoleControl.h, installed by the engine's console control
// handler) does nothing but record the event in one lock-free atomic; the conversion thread
// looks at it in its long loops (the CSW open scan, the waves buffer's refills, which carry the
// mean-rate measurement and the decoding, DC-offset fixing, the wait for a sound-card buffer)
// and throws an Interruption, which the main program turns into the LOG note, the interrupted
// UEF file and the exit status of the signal. The safe points lie only in loops that read the
// input, and no chunk write or report reads input: with the conversion thread the only one
// that writes, an interruption always finds the UEF data made of whole chunks and no report
// half written, and needs no lock. Before a conversion (option evaluation, help) nothing would
// be saved, so the signal ends the process as it would end any other program. Once the
// conversion is over the process is about to end normally anyway, with its files complete, so
// a signal then changes nothing.
#pragma once

#include <atomic>

#include "platform/ConsoleControl.h"

namespace Interruption_ns {

using Platform_ns::BreakableWait;
using Platform_ns::ControlSignalAction;

/// The name a console control signal is reported under: SIGINT (Ctrl+C) "Control C", SIGQUIT
/// (the terminal's break key, Ctrl+\) "Control Break", SIGHUP (terminal closed, session ended)
/// "Close", SIGTERM (system shutdown, kill) "Shutdown", anything else "Unrecognised control
/// signal type".
inline const char* ControlSignalName(int signalNumber) {
  return Platform_ns::ControlSignalName(signalNumber);
}

/// Thrown at a safe point of the conversion when a console control signal was recorded. It is
/// deliberately no std::exception: nothing between a safe point and the main program's Run may
/// take it for an error and swallow or report it.
class Interruption {
 public:
  explicit Interruption(int signalNumber) : signalNumber_(signalNumber) {}
  int SignalNumber() const { return signalNumber_; }
  const char* Name() const { return ControlSignalName(signalNumber_); }

 private:
  int signalNumber_;
};

/// The handler's decision, and the recording of the signal when a conversion is under way. One
/// atomic compare-and-exchange, so it is safe inside a signal handler; tests call it directly.
ControlSignalAction RecordControlSignal(int signalNumber) noexcept;

namespace InterruptionState_ns {
/// kNoConversion, kConversionRunning, the number of the recorded signal, kBeingActedOn or
/// kConversionOver.
extern std::atomic<int> state;
constexpr int kNoConversion = -1;
constexpr int kConversionRunning = 0;
constexpr int kBeingActedOn = -2;
constexpr int kConversionOver = -3;
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may touch only this");
/// Claims the recorded signal and throws it as an Interruption.
[[noreturn]] void ThrowInterruption();
}  // namespace InterruptionState_ns

/// The safe-point check of the long loops: throws Interruption when a signal was recorded.
/// One relaxed atomic load, cheap enough for every wave and every sample.
inline void CheckForInterruption() {
  if (InterruptionState_ns::state.load(std::memory_order_relaxed) > 0) [[unlikely]] {
    InterruptionState_ns::ThrowInterruption();
  }
}

/// True when a console control signal was recorded and no safe point has acted on it yet.
inline bool InterruptionPending() {
  return InterruptionState_ns::state.load(std::memory_order_relaxed) > 0;
}

/// True while the main program acts on an interruption (the LOG note, the interrupted UEF).
inline bool ActingOnInterruption() {
  return InterruptionState_ns::state.load(std::memory_order_relaxed) ==
         InterruptionState_ns::kBeingActedOn;
}

/// True once the run is over: a signal from now on changes nothing.
bool ConversionOver() noexcept;

}  // namespace Interruption_ns
