// A fresh engine for the found-sequence tests: reports and the in-memory UEF file open, the
// input replaced by pulses from memory at 44100 samples per second, and the hiss detector
// replaced by a counter of the notes it receives.
#pragma once

#include <gtest/gtest.h>

#include "engine/found/Hissdetector.h"
#include "engine/processing/Inputsourceprocessing.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ScopedGlobal.h"

namespace FoundTestSupport {

class CountingHiss final : public FoundSequences_ns::Hiss {
 public:
  bool PossibleHiss() const override { return false; }
  void NoteCarrierOrBlock() override { ++carrierOrBlockNotes; }
  void NoteGap() override { ++gapNotes; }
  void NoteSecurityWaves() override { ++securityNotes; }

  int carrierOrBlockNotes = 0;
  int gapNotes = 0;
  int securityNotes = 0;
};

class FoundTest : public TestSupport::EngineFixture,
                  protected TestSupport::FolderOutputParts,
                  protected TestSupport::FakeInputParts {
 protected:
  explicit FoundTest(Globals_ns::Edition edition = Globals_ns::Edition::Standard)
      : EngineFixture(edition) {}

  void SetUp() override {
    UsePulses({18, 18, 9, 9, 18, 19});
    OpenReports();
    OpenUefInMemory();
  }

  CountingHiss hiss;

 private:
  TestSupport::ScopedGlobal<FoundSequences_ns::Hiss> hissGuard_{FoundSequences_ns::gHiss, &hiss};
};

using PellinoFoundTest = TestSupport::PellinoOf<FoundTest>;

}  // namespace FoundTestSupport
