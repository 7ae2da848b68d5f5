// The CSW reader: a Compressed Square Wave file (version 1 with RLE, version 2 with RLE or
// Z-RLE) delivered as pulses.
// Input stage.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

#include "engine/input/Cswlayout.h"
#include "engine/input/Soundinterface.h"
#include "engine/input/Zstream.h"

namespace Input_ns {

class CSWSound final : public PulsesInputInterface {
 public:
  static constexpr std::uint8_t kCompressionRLE = Input_ns::Csw::kCompressionRLE;
  static constexpr std::uint8_t kCompressionZRLE = Input_ns::Csw::kCompressionZRLE;

  CSWSound();
  ~CSWSound() override;

  /// Reads and checks the header, then scans every pulse once through ReadCheckedPulse to
  /// count the samples and the pulses; leaves the reader at the first pulse. A file cut short
  /// (or holding more pulses than its header declares) is read as far as it goes: the pulses it
  /// holds are its pulses from then on, and CutShortWarning says what differs. Throws the
  /// reader's messages ("A CSW file is already open", "Doesn't appear to be a valid CSW file",
  /// ...).
  void OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) override;
  /// The next pulse length in samples, 0 when none is left (also when closed). Throws "File
  /// reading error", "Incorrect number of pulses by " + difference (a file that changed since
  /// it was opened) and the decompressor's messages.
  std::uint32_t ReadPulse() override;
  /// Z-RLE: starts the decompressor again from the first compressed byte.
  void AfterGoToDataStart() override;
  void Reset() override;
  void Restart() override;

  std::uint8_t CompressionType() const { return compressionType_; }
  const std::string& EncodingApplication() const { return encodingApplication_; }
  const std::string& ExtensionText() const { return extensionText_; }
  /// Empty for a file that holds what its header declares; else what differs, as a person
  /// reads it ("input cut short: 97 pulses of 100 declared, 3 missing").
  const std::string& CutShortWarning() const { return cutShortWarning_; }

 protected:
  const char* AlreadyOpenMessage() const override;

 private:
  void ReadHeader();
  /// The opening pass with a watcher of its pulses.
  void HandOpeningPulsesToTheWatcher();
  void ReadHeaderExtension();
  /// Version 1: rate, compression (RLE only) and flags; the data starts at 0x20.
  void ReadFirstVersionHeader();
  std::uint32_t ReadHeaderUInt32();
  /// ReadPulse for any compression and any position in the data.
  std::uint32_t ReadPulseInFull();
  std::uint32_t ReadPulseRLE();
  std::uint32_t ReadPulseZRLE();
  /// Takes the next inflated byte; when it was the last, ends the stream and checks the pulse
  /// count with the pulse of this byte still pending.
  std::uint8_t TakeByte();
  /// The decompressor gave no more data: the stream has ended.
  void EndCompressedData();
  void StartDecompressor();
  /// Throws "Incorrect number of pulses by " + (pending + pulses read - declared pulses), except
  /// while the opening scan counts the pulses.
  void CheckPulseCount(std::uint32_t pending);
  /// The data ends inside a pulse: that pulse is lost and the input ends before it. Only the
  /// opening scan and the passes over a file found cut short take it so; otherwise it throws
  /// `message`.
  std::uint32_t EndInsidePulse(const char* message);
  /// After the opening scan: the pulses counted become the file's pulses, and the warning.
  void AcceptPulsesHeld();

  std::uint8_t majorVersion_ = 0;
  std::uint8_t minorVersion_ = 0;
  std::uint8_t compressionType_ = 0;
  std::uint8_t headerExtensionLength_ = 0;
  bool textRecordAllowed_ = false;
  bool skippedRecordPresent_ = false;
  std::string encodingApplication_;
  std::string extensionText_;
  ZStream decompressor_;
  bool streamEnded_ = false;
  bool textRecordSeen_ = false;
  /// Version 2 declares its number of pulses; version 1 has it counted when it is opened.
  bool pulsesDeclared_ = true;
  /// The opening scan is counting; the file was found to end inside a pulse.
  bool scanning_ = false;
  bool endsInsidePulse_ = false;
  std::string cutShortWarning_;
};

}  // namespace Input_ns
