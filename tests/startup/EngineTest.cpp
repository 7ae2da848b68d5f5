// The component owner: one engine at a time, and the global pointers live exactly as long.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/common/Globals.h"
#include "engine/results/Pulsewindows.h"
#include "engine/startup/Engine.h"
#include "engine/startup/Options.h"
#include "engine/startup/Programoptions.h"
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

// A trial reading (the automatic choice reads the recording once per candidate setting) must
// not capture half waves for the map: it applies the run's options, -m included, and
// finds no pulse windows to switch on; the engine's own come back untouched.
TEST(Engine, TrialReadingReachesNoPulseWindows) {
  TestSupport::TestEngine engine;
  Results_ns::PulseWindows* const own = Results_ns::gPulseWindows;
  ASSERT_NE(own, nullptr);
  own->Enable();
  {
    StartUpAndShutDown_ns::TrialEngine trial;
    EXPECT_EQ(Results_ns::gPulseWindows, nullptr);
    StartUpAndShutDown_ns::Options options = StartUpAndShutDown_ns::ParseOptions(
        {"-i", "TAPE.CSW", "-m"}, Globals_ns::Edition::Standard);
    StartUpAndShutDown_ns::CompleteFileNames(options);
    StartUpAndShutDown_ns::ApplyOptions(options);
    EXPECT_EQ(Results_ns::gPulseWindows, nullptr);
  }
  EXPECT_EQ(Results_ns::gPulseWindows, own);
  EXPECT_TRUE(own->Enabled());
}

}  // namespace
