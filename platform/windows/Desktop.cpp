// The desktop check on Windows.
#include "platform/windows/Desktop.h"

#include <windows.h>

#include <cstdlib>

namespace Platform_ns {

namespace {

constexpr const char* kNoWindowsVariable = "KASPREL_NO_WINDOWS";

/// The window station of a service or of a remote shell's logon is not visible: a window
/// made there would wait for a key nobody can press.
bool WindowStationVisible() {
  HWINSTA station = GetProcessWindowStation();
  if (station == nullptr) return false;
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (!GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed)) {
    return false;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

/// Within the visible window station, a desktop other than the one taking the user's input
/// (the secure desktop, a desktop of another program) shows nothing either. Where the system
/// cannot say (wine), the window station decides and making the window is the last test.
bool DesktopTakesInput() {
  HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
  if (desktop == nullptr) return false;
  BOOL takesInput = FALSE;
  DWORD needed = 0;
  if (!GetUserObjectInformationA(desktop, UOI_IO, &takesInput, sizeof takesInput, &needed)) {
    return true;
  }
  return takesInput != FALSE;
}

}  // namespace

bool InteractiveDesktop() {
  if (std::getenv(kNoWindowsVariable) != nullptr) return false;
  return WindowStationVisible() && DesktopTakesInput();
}

}  // namespace Platform_ns
