// The facts about the loaded engine, as the component owner set them.
#include "engine/common/Globals.h"

#include <cassert>
#include <ostream>

namespace Globals_ns {

namespace {
const EngineSetup* currentSetup = nullptr;

const EngineSetup& Setup() {
  assert(currentSetup != nullptr && "no engine alive");
  return *currentSetup;
}
constexpr char kBell = '\a';
}  // namespace

const EngineSetup* CurrentSetup() {
  return currentSetup;
}
void SetCurrentSetup(const EngineSetup* setup) {
  currentSetup = setup;
}

Edition CurrentEdition() {
  return Setup().edition;
}
std::ostream& ConsoleOut() {
  return *Setup().consoleOut;
}
std::ostream& ConsoleError() {
  return *Setup().consoleError;
}
Platform_ns::Services& Platform() {
  return *Setup().platform;
}

bool ConsoleQuiet() {
  // A LOG opened with no engine alive (a unit test of one stage) has every report shown.
  if (currentSetup == nullptr) return false;
  const auto consoleQuiet = Setup().consoleQuiet;
  return consoleQuiet != nullptr && consoleQuiet();
}

void BeepOnDataError() {
  const auto beepOnErrors = Setup().beepOnErrors;
  if (!Setup().consoleIsTerminal) return;
  if ((beepOnErrors == nullptr || beepOnErrors()) && !ConsoleQuiet()) {
    ConsoleOut() << kBell << std::flush;
  }
}

}  // namespace Globals_ns
