// The CSW reader: a Compressed Square Wave file (version 2, RLE or Z-RLE) delivered as pulses.
// Input stage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/input/Soundinterface.h"

namespace unspecified_ns {

class ZStream;

class CSWSound final : public PulsesInputInterface {
 public:
  CSWSound();
  ~CSWSound() override;

  void OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) override;
  std::uint32_t ReadPulse() override;
  void AfterGoToDataStart() override;
  void Reset() override;
  void Restart() override;

  std::uint8_t CompressionType() const { return compressionType_; }
  const std::string& EncodingApplication() const { return encodingApplication_; }
  const std::string& ExtensionText() const { return extensionText_; }

 private:
  std::uint32_t ReadPulseRLE();
  std::uint32_t ReadPulseZRLE();
  void CheckPulseCount(std::uint32_t pending) const;

  std::uint8_t majorVersion_ = 0;
  std::uint8_t minorVersion_ = 0;
  std::uint8_t compressionType_ = 0;
  std::uint8_t headerExtensionLength_ = 0;
  bool textRecordAllowed_ = false;
  bool skippedRecordPresent_ = false;
  std::string encodingApplication_;
  std::string extensionText_;
  std::unique_ptr<ZStream> decompressor_;
  bool streamEnded_ = false;
  bool textRecordSeen_ = false;
};

}  // namespace unspecified_ns
