// Facts about the loaded engine that every stage may ask: which edition it is and where the
// console is. The component owner (engine/startup/Engine.h) sets them for its lifetime.
#pragma once

#include <iosfwd>

namespace Platform_ns {
class Services;
}

namespace Globals_ns {

/// The two editions built from one source tree. The standard edition reads CSW files and has
/// the options for difficult tapes; the Pellino edition reads CSW, WAV, RAW and the sound card.
enum class Edition : unsigned char { Standard, Pellino };

/// Everything the outside world gives an engine: production passes the real console and the
/// platform's services, tests pass string streams and fakes. The component owner
/// (engine/startup/Engine.h) hands its setup here for its lifetime; nothing in this folder
/// reaches up to the owner itself.
struct EngineSetup {
  Edition edition = Edition::Standard;
  std::ostream* consoleOut = nullptr;
  std::ostream* consoleError = nullptr;
  Platform_ns::Services* platform = nullptr;
  /// Whether a data error rings the console's bell now (option -b says not); the owner sets it
  /// to ask its main program. Without it every data error rings.
  bool (*beepOnErrors)() = nullptr;
  /// Whether the console's standard output is a terminal: the bell goes only there.
  bool consoleIsTerminal = true;
  /// Whether the console shows only the summary and errors now (option -q); the owner sets it
  /// to ask its main program. Without it the console shows every report.
  bool (*consoleQuiet)() = nullptr;
};

/// The setup of the engine now alive, or null.
const EngineSetup* CurrentSetup();
/// Called by the component owner only: its setup while it lives, then the one before (null).
void SetCurrentSetup(const EngineSetup* setup);

/// The edition of the engine that owns the components now alive.
Edition CurrentEdition();
inline bool IsPellino() {
  return CurrentEdition() == Edition::Pellino;
}

/// The console's standard output (reports, the BEL character) and standard error.
std::ostream& ConsoleOut();
std::ostream& ConsoleError();

/// The platform services of this process (message box, help window, signature store, clock).
Platform_ns::Services& Platform();

/// Option -q: the console's standard output carries no reports (the LOG file keeps them all).
bool ConsoleQuiet();

/// Writes the BEL character to the console's standard output when it is a terminal, unless
/// option -b or -q was given.
void BeepOnDataError();

}  // namespace Globals_ns
