// Whether this process can put a window in front of a user. A run without a desktop (a
// service, a remote shell, a build machine) must never wait for a window that nobody can see
// or close, so every window of the program asks this first and falls back to the console.
#pragma once

namespace Platform_ns {

/// True when the process's window station is the interactive one and a window can be made
/// on its desktop. The environment variable KASPREL_NO_WINDOWS, set to anything, makes it
/// false, so that scripts can keep every message on the console.
bool InteractiveDesktop();

}  // namespace Platform_ns
