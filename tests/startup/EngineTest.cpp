// The component owner: one engine at a time, and the global pointers live exactly as long.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/common/Globals.h"
#include "engine/startup/Engine.h"
#include "tests/support/EngineFixture.h"

namespace {

TEST(Engine, RefusesASecondEngineWhileOneIsAlive) {
  TestSupport::TestEngine first;
  EXPECT_THROW(TestSupport::TestEngine second, std::logic_error);
}

TEST(Engine, EditionAndConsoleAreThoseOfTheLiveEngine) {
  {
    TestSupport::TestEngine pellino(Globals_ns::Edition::Pellino);
    EXPECT_TRUE(Globals_ns::IsPellino());
    Globals_ns::ConsoleOut() << "x";
    EXPECT_EQ(pellino.console.str(), "x");
  }
  EXPECT_EQ(StartUpAndShutDown_ns::CurrentSetup(), nullptr);
  TestSupport::TestEngine standard(Globals_ns::Edition::Standard);
  EXPECT_FALSE(Globals_ns::IsPellino());
}

}  // namespace
