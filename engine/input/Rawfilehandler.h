// The RAW reader: headerless 8-bit mono recordings, signed or unsigned, at a rate given by
// option -f (Pellino edition). Input stage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/input/Soundinterface.h"

namespace Input_ns {

class RAWSound final : public SamplesInputWithCloningInterface {
 public:
  static constexpr std::uint32_t kDefaultSamplingRate = 44100;

  RAWSound();
  ~RAWSound() override;
  /// Takes every byte of the file as one sample, at the configured rate. Throws "Sampling rate
  /// is greater than the allowed maximum" for a rate from -f above 2,000,000,000, and "Number
  /// of samples is outwith the valid range" for a file of 4,294,967,295 bytes or more.
  void OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) override;
  std::pair<std::int8_t, bool> ReadSample() override;
  std::int8_t PeekSample() override;
  /// Seeks over the samples.
  std::uint64_t SkipSamples(std::uint64_t count) override;
  /// Writes the sample back in the file's own coding, signed or unsigned.
  void CloneSample(std::int8_t sample) override;

  /// Option -f: samples per second of the file, applied when it is opened. Neither this nor
  /// the signedness is touched by Reset, Restart or Close.
  void SetRate(std::uint32_t samplesPerSecond) { rate_ = samplesPerSecond; }
  /// Option -t sets false: the bytes are unsigned.
  void SetSigned(bool isSigned) { signed_ = isSigned; }

 protected:
  const char* AlreadyOpenMessage() const override;

 private:
  std::int8_t ToSample(int byte) const;

  std::uint32_t rate_ = kDefaultSamplingRate;
  bool signed_ = true;
};

}  // namespace Input_ns
