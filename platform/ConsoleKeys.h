// The console keyboard while a recording runs: a key typed on standard input is taken without
// waiting for it and without echoing it. Each platform supplies one implementation.
#pragma once

#include <memory>
#include <optional>

namespace Platform_ns {

class ConsoleKeys {
 public:
  /// A key that sends a sequence of codes (arrow and function keys on a terminal) counts as one
  /// key of this value, so that it is never mistaken for the Esc key that begins its sequence.
  static constexpr int kSequenceKey = 0x100;

  /// Gives the console back in the mode it had before.
  virtual ~ConsoleKeys() = default;
  /// The next key waiting (a character code 0 to 255, or kSequenceKey), or nothing when no key
  /// is waiting or the input has ended. Never waits.
  virtual std::optional<int> TakeKey() = 0;
};

/// Takes keys from standard input until the object goes. A terminal is switched to reading key
/// by key without echo, its signal keys (Ctrl+C) still working; a pipe or file is read as it
/// is, and its end means that no more keys come.
std::unique_ptr<ConsoleKeys> OpenConsoleKeys();

/// Whether standard output is a terminal (a console window), not a pipe or a file: a bell
/// character rings only there, and anywhere else it would only be a stray byte.
bool StandardOutputIsTerminal();

}  // namespace Platform_ns
