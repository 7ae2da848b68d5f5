// The RAW reader: headerless 8-bit mono recordings, signed or unsigned, at a rate given by
// option -f (Pellino edition). Input stage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/input/Soundinterface.h"

namespace unspecified_ns {

class RAWSound final : public SamplesInputWithCloningInterface {
 public:
  static constexpr std::uint32_t kDefaultSamplingRate = 44100;

  RAWSound();
  ~RAWSound() override;
  void OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) override;
  std::pair<std::int8_t, bool> ReadSample() override;
  std::int8_t PeekSample() override;
  void CloneSample(std::int8_t sample) override;

  /// Option -f: samples per second of the file.
  void SetRate(std::uint32_t samplesPerSecond) { rate_ = samplesPerSecond; }
  /// Option -t sets false: the bytes are unsigned.
  void SetSigned(bool isSigned) { signed_ = isSigned; }

 protected:
  const char* AlreadyOpenMessage() const override;

 private:
  std::uint32_t rate_ = kDefaultSamplingRate;
  bool signed_ = true;
};

}  // namespace unspecified_ns
