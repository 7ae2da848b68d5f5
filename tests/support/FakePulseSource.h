// Test support: an input source that feeds the decoder a list of pulses (as a CSW file would)
// or a list of signed samples (as a WAV or RAW file would), without a file. Swap it in for
// WavesInput_ns::gInputSource with a ScopedGlobal.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/input/Soundinterface.h"
#include "engine/waves/Wavesinput.h"

namespace TestSupport {

/// Delivers the given pulses one by one; after the last one it reports 0 and the end of input.
/// Rewinding (Restart, then GoToDataStart) starts the list again.
class FakePulseLayer final : public Input_ns::PulsesInputInterface {
 public:
  void Load(std::vector<std::uint32_t> pulses, std::uint32_t samplesPerSecond,
            InitialLevel level = InitialLevel::High);
  std::uint32_t ReadPulse() override;
  void AfterGoToDataStart() override { next_ = 0; }
  void OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) override;
  /// How many times ReadPulse was called.
  std::size_t Reads() const { return reads_; }

 protected:
  const char* AlreadyOpenMessage() const override { return "A fake pulse source is open"; }

 private:
  std::vector<std::uint32_t> pulses_;
  std::size_t next_ = 0;
  std::size_t reads_ = 0;
};

/// Delivers the given samples one by one; after the last one (0, end) and the end of input.
class FakeSampleLayer final : public Input_ns::SamplesInputWithCloningInterface {
 public:
  void Load(std::vector<std::int8_t> samples, std::uint32_t samplesPerSecond);
  std::pair<std::int8_t, bool> ReadSample() override;
  std::int8_t PeekSample() override;
  void AfterGoToDataStart() override { next_ = 0; }
  void OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) override;

 protected:
  const char* AlreadyOpenMessage() const override { return "A fake sample source is open"; }

 private:
  std::vector<std::int8_t> samples_;
  std::size_t next_ = 0;
};

/// The input source seen by the decoder: the pulse layer (reported as CSW) or the sample layer
/// (reported as WAV) is current.
class FakeInputSource final : public WavesInput_ns::InputSource {
 public:
  /// Makes the pulse layer current with these pulses.
  void UsePulses(std::vector<std::uint32_t> pulses, std::uint32_t samplesPerSecond,
                 Input_ns::PulsesInputLayer::InitialLevel level =
                     Input_ns::PulsesInputLayer::InitialLevel::High);
  /// Makes the sample layer current with these samples.
  void UseSamples(std::vector<std::int8_t> samples, std::uint32_t samplesPerSecond);

  FakePulseLayer& PulseLayer() { return pulses_; }
  FakeSampleLayer& SampleLayer() { return samples_; }

  Input_ns::SoundInterface& Sound() override;
  Input_ns::PulsesInputInterface& Pulses() override { return pulses_; }
  Input_ns::SamplesInputInterface& Samples() override { return samples_; }
  Input_ns::SamplesInputWithCloningInterface& SamplesWithCloning() override { return samples_; }
  bool AtEnd() const override;
  std::string InputFormatName() const override { return usePulses_ ? "CSW" : "WAV"; }
  bool FirstPulseHigh() const override;
  bool FirstPulseLow() const override;
  /// A pulse format makes the pulse layer current, any other the sample layer.
  void Select(const Input_ns::InputFormat& format) override {
    usePulses_ = format.kind == Input_ns::InputKind::Pulses;
  }
  const Input_ns::InputFormat& Format() const override {
    return Input_ns::Format(usePulses_ ? Input_ns::InputFormatId::CSW
                                       : Input_ns::InputFormatId::WAV);
  }
  void SetRAWRate(std::uint32_t) override {}
  void SetRAWSignedness(bool) override {}
  void SetChannelChoice(Input_ns::ChannelChoice) override {}
  void RemoveDCOffsetInMemory() override {}
  Input_ns::InputFacts Facts() const override { return {}; }

 private:
  FakePulseLayer pulses_;
  FakeSampleLayer samples_;
  bool usePulses_ = true;
};

}  // namespace TestSupport
