// A fresh engine for the wave identification tests, with the input replaced by pulses or
// samples from memory, a block form whose baud rate and file number the test sets, and a
// record of the wave type last identified. Reports and chunks can be read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/sequences/Wavesequenceprocessing.h"
#include "engine/waves/Wavesinput.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeBlockForm.h"
#include "tests/support/FakePulseSource.h"
#include "tests/support/ScopedGlobal.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace WavesTestSupport {

using WavesInput_ns::PulseType;
using WavesInput_ns::Wave;

/// Keeps the type that wave identification stores; nothing else of the sequence processing.
class TypeRecorder final : public WaveSequenceProcessing_ns::WaveSequences {
 public:
  void SetType(PulseType type) override { type_ = type; }
  PulseType Type() const override { return type_; }
  void SkipGap(bool) override { ADD_FAILURE() << "wave identification never walks gaps"; }
  void HandleOddHalves() override { ADD_FAILURE() << "wave identification never walks gaps"; }

 private:
  PulseType type_{};
};

/// The pulses of the given waves in file order; a half of 0 is left out, so (p, 0) at the end
/// is the odd last pulse of a recording.
inline std::vector<std::uint32_t> PulsesOf(std::initializer_list<std::pair<int, int>> waves) {
  std::vector<std::uint32_t> pulses;
  for (const auto& [first, second] : waves) {
    if (first != 0) pulses.push_back(static_cast<std::uint32_t>(first));
    if (second != 0) pulses.push_back(static_cast<std::uint32_t>(second));
  }
  return pulses;
}

inline std::vector<std::uint32_t> Repeated(std::size_t count, std::uint32_t first,
                                           std::uint32_t second) {
  std::vector<std::uint32_t> pulses;
  for (std::size_t i = 0; i < count; ++i) {
    pulses.push_back(first);
    pulses.push_back(second);
  }
  return pulses;
}

inline void Append(std::vector<std::uint32_t>& to, const std::vector<std::uint32_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

class WavesTest : public ::testing::Test {
 protected:
  explicit WavesTest(Globals_ns::Edition edition = Globals_ns::Edition::Standard)
      : engine(edition) {}

  /// Reports reach the console (and a LOG file in a private folder) from here on.
  void OpenReports() { OutputFiles_ns::gLog->Open(folder.File("test.log").string()); }
  std::string Reports() const { return engine.console.str(); }
  std::string LogFile() {
    OutputFiles_ns::gLog->Close();
    return folder.ReadText("test.log");
  }
  void OpenUef() {
    OutputFiles_ns::gUEF->Writer(false).OpenInMemory(folder.File("test.uef").string(), 10, 0);
  }
  std::vector<TestSupport::UefChunk> Chunks() const {
    return TestSupport::ParseUef(OutputFiles_ns::gUEF->Writer(false).Data()).chunks;
  }

  /// Pulses at 44100 samples per second, and the nominal wavelengths for them.
  void UsePulses(std::vector<std::uint32_t> pulses, std::uint32_t samplesPerSecond = 44100,
                 unspecified_ns::PulsesInputLayer::InitialLevel level =
                     unspecified_ns::PulsesInputLayer::InitialLevel::High) {
    input.UsePulses(std::move(pulses), samplesPerSecond, level);
    WavesInput_ns::gWaveMean->SetNominal();
  }

  PulseType IdentifyFront() {
    WavesInput_ns::gWaveIdentifying->Identify();
    return recorder.Type();
  }

  TestSupport::TestEngine engine;
  TestSupport::TempDir folder;
  TestSupport::FakeInputSource input;
  TestSupport::FakeBlockForm blockForm;
  TypeRecorder recorder;

 private:
  TestSupport::ScopedGlobal<WavesInput_ns::InputSource> inputGuard_{WavesInput_ns::gInputSource,
                                                                    &input};
  TestSupport::ScopedGlobal<InputSourceProcessing_ns::BlockForm> blockFormGuard_{
      InputSourceProcessing_ns::gBlockForm, &blockForm};
  TestSupport::ScopedGlobal<WaveSequenceProcessing_ns::WaveSequences> recorderGuard_{
      WaveSequenceProcessing_ns::gWaveSequences, &recorder};
};

class PellinoWavesTest : public WavesTest {
 protected:
  PellinoWavesTest() : WavesTest(Globals_ns::Edition::Pellino) {}
};

}  // namespace WavesTestSupport
