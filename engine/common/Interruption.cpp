// The interruption state that the conversion thread's safe points read and the signal handler
// writes.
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
#include "engine/common/Interruption.h"

namespace Interruption_ns {

namespace InterruptionState_ns {

std::atomic<int> state{kNoConversion};

void ThrowInterruption() {
  // Only this thread moves the state away from a recorded signal, so the one seen by the check
  // is still there.
  throw Interruption(state.exchange(kBeingActedOn));
}

}  // namespace InterruptionState_ns

namespace is = InterruptionState_ns;

ControlSignalAction RecordControlSignal(int signalNumber) noexcept {
  int expected = is::kConversionRunning;
  if (is::state.compare_exchange_strong(expected, signalNumber)) {
    return ControlSignalAction::kRecorded;
  }
  return expected == is::kNoConversion ? ControlSignalAction::kEndProcess
                                       : ControlSignalAction::kIgnored;
}

bool ConversionOver() noexcept {
  return is::state.load() == is::kConversionOver;
}

}  // namespace Interruption_ns
