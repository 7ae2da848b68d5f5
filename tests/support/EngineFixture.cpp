// A fresh engine per test.
#include "tests/support/EngineFixture.h"

namespace TestSupport {

TestEngine::TestEngine(Globals_ns::Edition edition) {
  StartUpAndShutDown_ns::EngineSetup setup;
  setup.edition = edition;
  setup.consoleOut = &console;
  setup.consoleError = &consoleError;
  setup.platform = &services;
  engine_ = std::make_unique<StartUpAndShutDown_ns::Engine>(setup);
}

TestEngine::~TestEngine() = default;

}  // namespace TestSupport
