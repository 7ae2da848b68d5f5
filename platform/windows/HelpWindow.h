// The help text in a window of its own on Windows: a modal text window that any key closes.
// Where no window can be shown the caller prints the same lines on the console instead.
#pragma once

#include <string>
#include <vector>

namespace Platform_ns {

/// Shows the banner as the caption, then a text of the banner followed by ".", an empty line
/// and the lines in order, and waits until a key is pressed in the window or it is closed.
/// True once the window has been shown and closed; false, at once and without showing
/// anything, when there is no desktop to show it on or the window cannot be made.
bool ShowHelpWindow(const std::string& banner, const std::vector<std::string>& lines);

}  // namespace Platform_ns
