// The facts about the loaded engine, as the component owner set them.
#include "engine/common/Globals.h"

#include <cassert>
#include <ostream>

#include "engine/startup/Engine.h"
#include "engine/startup/Mainprogram.h"

namespace Globals_ns {

namespace {
const StartUpAndShutDown_ns::EngineSetup& Setup() {
  const StartUpAndShutDown_ns::EngineSetup* setup = StartUpAndShutDown_ns::CurrentSetup();
  assert(setup != nullptr && "no engine alive");
  return *setup;
}
constexpr char kBell = '\a';
}  // namespace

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

void BeepOnDataError() {
  if (StartUpAndShutDown_ns::gMainProgram == nullptr ||
      StartUpAndShutDown_ns::gMainProgram->BeepOnErrors()) {
    ConsoleOut() << kBell << std::flush;
  }
}

}  // namespace Globals_ns
