// A fresh engine for the found-sequence tests: reports and the in-memory UEF file open, the
// input replaced by pulses from memory at 44100 samples per second, and the hiss detector
// replaced by a counter of the notes it receives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/processing/Inputsourceprocessing.h"
#include "engine/waves/Wavesinput.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeBlockForm.h"
#include "tests/support/FakePulseSource.h"
#include "tests/support/ScopedGlobal.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace FoundTestSupport {

class CountingHiss final : public InputSourceProcessing_ns::Hiss {
 public:
  bool PossibleHiss() const override { return false; }
  void NoteCarrierOrBlock() override { ++carrierOrBlockNotes; }
  void NoteGap() override { ++gapNotes; }
  void NoteSecurityWaves() override { ++securityNotes; }

  int carrierOrBlockNotes = 0;
  int gapNotes = 0;
  int securityNotes = 0;
};

class FoundTest : public ::testing::Test {
 protected:
  explicit FoundTest(Globals_ns::Edition edition = Globals_ns::Edition::Standard)
      : engine(edition) {}

  void SetUp() override {
    input.UsePulses({18, 18, 9, 9, 18, 19}, 44100);
    WavesInput_ns::gWaveMean->SetNominal();
    OutputFiles_ns::gLog->Open(folder.File("test.log").string());
    OutputFiles_ns::gUEF->Writer(false).OpenInMemory(folder.File("test.uef").string(), 10, 0);
  }

  std::string Reports() const { return engine.console.str(); }
  std::vector<TestSupport::UefChunk> Chunks() const {
    return TestSupport::ParseUef(OutputFiles_ns::gUEF->Writer(false).Data()).chunks;
  }

  TestSupport::TestEngine engine;
  TestSupport::TempDir folder;
  TestSupport::FakeInputSource input;
  TestSupport::FakeBlockForm blockForm;
  CountingHiss hiss;

 private:
  TestSupport::ScopedGlobal<WavesInput_ns::InputSource> inputGuard_{WavesInput_ns::gInputSource,
                                                                    &input};
  TestSupport::ScopedGlobal<InputSourceProcessing_ns::BlockForm> blockFormGuard_{
      InputSourceProcessing_ns::gBlockForm, &blockForm};
  TestSupport::ScopedGlobal<InputSourceProcessing_ns::Hiss> hissGuard_{
      InputSourceProcessing_ns::gHiss, &hiss};
};

class PellinoFoundTest : public FoundTest {
 protected:
  PellinoFoundTest() : FoundTest(Globals_ns::Edition::Pellino) {}
};

}  // namespace FoundTestSupport
