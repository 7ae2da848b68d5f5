// The console control events on Windows: Ctrl+C, Ctrl+Break, a closed console, a log-off and a
// shutdown. The system calls the handler on a thread of its own; like a signal handler it only
// asks the engine what the event means, and the conversion thread writes the LOG note and the
// files at its next safe point.
#include "platform/ConsoleControl.h"

#include <windows.h>

#include <array>
#include <chrono>
#include <thread>

namespace Platform_ns {

namespace {

struct ControlSignal {
  int number;
  const char* name;
};

// Windows numbers its console control events from 0 (Ctrl+C); the engine's recorded state
// needs a number above 0, so an event is passed on as its control type + 1.
constexpr int EventNumber(DWORD controlType) {
  return static_cast<int>(controlType) + 1;
}

// The console control events and the names they are reported under.
const std::array<ControlSignal, 5> kControlSignals = {{
    {EventNumber(CTRL_C_EVENT), "Control C"},
    {EventNumber(CTRL_BREAK_EVENT), "Control Break"},
    {EventNumber(CTRL_CLOSE_EVENT), "Close"},
    {EventNumber(CTRL_LOGOFF_EVENT), "Log Off"},
    {EventNumber(CTRL_SHUTDOWN_EVENT), "Shutdown"},
}};
constexpr const char* kUnrecognisedName = "Unrecognised control signal type";

// After the handler returns from a closed console, a log-off or a shutdown, the system ends
// the process; it waits for the handler a few seconds only (five for a closed console).
constexpr std::chrono::milliseconds kLongestWaitForTheFiles{4500};
constexpr std::chrono::milliseconds kWaitStep{10};

// The engine's answers; set while the handler is installed.
ControlSignalRecorder gRecord = nullptr;
ConversionOverCheck gConversionOver = nullptr;

bool EndsTheProcessOnReturn(DWORD controlType) {
  return controlType == CTRL_CLOSE_EVENT || controlType == CTRL_LOGOFF_EVENT ||
         controlType == CTRL_SHUTDOWN_EVENT;
}

BOOL WINAPI OnControlEvent(DWORD controlType) {
  if (gRecord(EventNumber(controlType)) == ControlSignalAction::kEndProcess) {
    // No conversion yet: the system's own handler ends the process, as for any program.
    return FALSE;
  }
  if (EndsTheProcessOnReturn(controlType)) {
    // Hold the process until the conversion has written the interrupted UEF and the LOG.
    const auto deadline = std::chrono::steady_clock::now() + kLongestWaitForTheFiles;
    while (!gConversionOver() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kWaitStep);
    }
  }
  return TRUE;
}

class ConsoleEventHandler final : public ControlSignalHandlers {
 public:
  ConsoleEventHandler(ControlSignalRecorder record, ConversionOverCheck conversionOver) {
    gRecord = record;
    gConversionOver = conversionOver;
    installed_ = SetConsoleCtrlHandler(OnControlEvent, TRUE) != 0;
  }

  ~ConsoleEventHandler() override {
    // No handler may be left pointing into an unloaded library.
    if (installed_) SetConsoleCtrlHandler(OnControlEvent, FALSE);
  }

  ConsoleEventHandler(const ConsoleEventHandler&) = delete;
  ConsoleEventHandler& operator=(const ConsoleEventHandler&) = delete;

 private:
  bool installed_ = false;
};

}  // namespace

std::unique_ptr<ControlSignalHandlers> InstallControlSignalHandlers(
    ControlSignalRecorder record, ConversionOverCheck conversionOver) {
  return std::make_unique<ConsoleEventHandler>(record, conversionOver);
}

const char* ControlSignalName(int signalNumber) {
  for (const ControlSignal& signal : kControlSignals) {
    if (signal.number == signalNumber) {
      return signal.name;
    }
  }
  return kUnrecognisedName;
}

BreakableWait::BreakableWait() = default;
BreakableWait::~BreakableWait() = default;

}  // namespace Platform_ns
