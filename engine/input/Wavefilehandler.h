// The WAV reader: 8-bit mono PCM WAV files delivered as signed samples (Pellino edition).
// Input stage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/input/Soundinterface.h"

namespace unspecified_ns {

class WAVSound final : public SamplesInputWithCloningInterface {
 public:
  WAVSound();
  ~WAVSound() override;
  void OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) override;
  std::pair<std::int8_t, bool> ReadSample() override;
  std::int8_t PeekSample() override;
  void CloneHeader() override;

 protected:
  const char* AlreadyOpenMessage() const override;
};

}  // namespace unspecified_ns
