// The pulse windows of the map: a tape with thousands of events keeps only as many windows as
// the map can draw, the first ones in tape order, and counts the rest.
#include "engine/results/Pulsewindows.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/results/Tapefindings.h"
#include "engine/results/Tapemap.h"
#include "tests/support/EngineFixture.h"

namespace {

using PulseWindowsTest = TestSupport::EngineTest;

TEST_F(PulseWindowsTest, KeepAtMostTheWindowsThatAreDrawnWhateverTheDamage) {
  Results_ns::PulseWindows& windows = *Results_ns::gPulseWindows;
  Results_ns::TapeFindings& findings = *Results_ns::gTapeFindings;
  Results_ns::InputFacts facts;
  facts.samplingRate = 44100;
  findings.SetInput(facts);
  windows.Enable();
  constexpr std::size_t kEvents = 3000;
  for (std::size_t event = 0; event < kEvents; ++event) {
    findings.AddPhaseChange({(event + 1) * 5000, 180, "automatic"});
    for (std::uint64_t wave = 0; wave < Results_ns::PulseWindows::kLookInterval; ++wave) {
      windows.Capture(9);
    }
  }
  windows.Finish();
  const std::size_t kept = windows.Windows().size();
  EXPECT_GE(kept, Results_ns::kMaxMapWindows);
  EXPECT_LE(kept, Results_ns::PulseWindows::kMostWindowsKept);
  EXPECT_EQ(kept + windows.WindowsNotKept(), kEvents);
  // The first events in tape order are the ones kept.
  for (std::size_t i = 0; i < kept; ++i) {
    EXPECT_EQ(windows.Windows()[i].eventFirstSample, (i + 1) * 5000) << i;
  }
}

}  // namespace
