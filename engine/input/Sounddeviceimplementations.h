// Recording from the sound card: 8-bit mono samples at 44100 (or 22050) samples per second,
// through three rotating buffers, until a stop key (Pellino edition). Input stage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/input/Soundinterface.h"

namespace unspecified_ns {

class CardSound final : public SamplesInputInterface {
 public:
  CardSound();
  ~CardSound() override;
  void Open(const std::string& name) override;
  void OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) override;
  void Close() override;
  void GoToDataStart() override;
  std::pair<std::int8_t, bool> ReadSample() override;
  std::int8_t PeekSample() override;

 protected:
  const char* AlreadyOpenMessage() const override;
};

}  // namespace unspecified_ns
