// The help text in a window of its own on Windows.
#pragma once

#include <string>
#include <vector>

namespace Platform_ns {

/// Shows the banner followed by "." as the first line, an empty line, then the lines, in a
/// modal window captioned with the banner, until a key is pressed in it or it is closed. False,
/// showing nothing, when no window can be shown (no desktop); the caller then prints the text.
bool ShowHelpWindow(const std::string& banner, const std::vector<std::string>& lines);

}  // namespace Platform_ns
