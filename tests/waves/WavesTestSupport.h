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
#include "engine/sequences/Wavesequenceprocessing.h"
#include "engine/waves/Wavesinput.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ScopedGlobal.h"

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

class WavesTest : public TestSupport::EngineFixture,
                  protected TestSupport::FolderOutputParts,
                  protected TestSupport::FakeInputParts {
 protected:
  explicit WavesTest(Globals_ns::Edition edition = Globals_ns::Edition::Standard)
      : EngineFixture(edition) {}

  std::string LogFile() {
    OutputFiles_ns::gLog->Close();
    return folder.ReadText("test.log");
  }

  PulseType IdentifyFront() {
    WavesInput_ns::gWaveIdentifying->Identify();
    return recorder.Type();
  }

  TypeRecorder recorder;

 private:
  TestSupport::ScopedGlobal<WaveSequenceProcessing_ns::WaveSequences> recorderGuard_{
      WaveSequenceProcessing_ns::gWaveSequences, &recorder};
};

using PellinoWavesTest = TestSupport::PellinoOf<WavesTest>;

}  // namespace WavesTestSupport
