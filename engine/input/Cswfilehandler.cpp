// The CSW reader: checks the header of a Compressed Square Wave file, counts its samples in one
// scan when it is opened, then hands out its pulses one at a time, inflating Z-RLE data on the
// way. Input stage.
//
// The file's layout is drawn in engine/input/Cswlayout.h.
#include "engine/input/Cswfilehandler.h"

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>

#include "engine/common/Interruption.h"
#include "engine/common/Messages.h"
#include "engine/input/Cswlayout.h"

namespace Input_ns {

namespace {

using Messages_ns::kUnexpectedEnd;

constexpr const char* kAlreadyOpen = "A CSW file is already open";
constexpr const char* kNotCSW = "Doesn't appear to be a valid CSW file";
constexpr const char* kUnsupportedVersion = "Not a supported version of CSW file format";
constexpr const char* kUnsupportedCompression = "Not a supported compression type";
constexpr const char* kBadHeaderExtension = "Doesn't appear to have a valid header extention";
constexpr const char* kIncorrectPulses = "Incorrect number of pulses by ";
constexpr const char* kFileReadingError = "File reading error";

using Input_ns::Csw::kFirstMajorVersion;
using Input_ns::Csw::kFirstVersionDataOffset;
using Input_ns::Csw::kFlagInitialLevelHigh;
using Input_ns::Csw::kFlagTextRecordAllowed;
using Input_ns::Csw::kHeaderExtensionOffset;
using Input_ns::Csw::kMinHeaderExtensionBytes;
using Input_ns::Csw::kRecordSkipped;
using Input_ns::Csw::kRecordText;
using Input_ns::Csw::kSecondMajorVersion;

constexpr auto kSignatureBytes = static_cast<std::streamsize>(Input_ns::Csw::kSignatureBytes);
constexpr auto kEncodingApplicationBytes =
    static_cast<std::streamsize>(Input_ns::Csw::kEncodingApplicationBytes);
// Pulses handed to the watcher of the opening pass at once.
constexpr std::size_t kWatchedBatch = 512;

constexpr bool IsPrintable(unsigned char byte) {
  return byte >= 32 && byte <= 126;
}

// A single-byte read gives EOF (-1) at the end of the file; as a header byte that is 0xFF, which
// no check accepts where it matters.
constexpr std::uint8_t AsByte(int value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

CSWSound::CSWSound() = default;

CSWSound::~CSWSound() = default;

const char* CSWSound::AlreadyOpenMessage() const {
  return kAlreadyOpen;
}

void CSWSound::Reset() {
  PulsesInputLayer::Reset();
  majorVersion_ = 0;
  minorVersion_ = 0;
  compressionType_ = 0;
  headerExtensionLength_ = 0;
  textRecordAllowed_ = false;
  skippedRecordPresent_ = false;
  pulsesDeclared_ = true;
  scanning_ = false;
  endsInsidePulse_ = false;
  cutShortWarning_.clear();
  encodingApplication_.clear();
  extensionText_.clear();
}

void CSWSound::Restart() {
  decompressor_.Clear();
  streamEnded_ = false;
  textRecordSeen_ = false;
  PulsesInputLayer::Restart();
}

void CSWSound::OpenStream(std::unique_ptr<std::istream> stream, const std::string& /*name*/) {
  CheckNotOpen();
  AttachStream(std::move(stream));
  ReadHeader();

  // Scan: every pulse once, through the same limits as the real decoding, to learn the number
  // of samples and of pulses. A long recording takes a while, so a console control signal
  // stops the scan.
  scanning_ = true;
  StartDecompressor();
  if (openingWatcher_ == nullptr) {
    while (ReadCheckedPulse(*this) != 0) {
      Interruption_ns::CheckForInterruption();
    }
  } else {
    HandOpeningPulsesToTheWatcher();
  }
  scanning_ = false;
  SetNumberOfSamples(samplePosition_);
  AcceptPulsesHeld();

  Restart();
  GoToDataStart();
}

void CSWSound::HandOpeningPulsesToTheWatcher() {
  // The watcher gets the pulses in batches, and passes by as many as it asks between them.
  std::array<std::uint32_t, kWatchedBatch> batch{};
  std::size_t held = 0;
  std::uint32_t passBy = 0;
  while (const std::uint32_t pulse = ReadCheckedPulse(*this)) {
    if (passBy > 0) {
      --passBy;
    } else {
      batch[held++] = pulse;
      if (held == batch.size()) {
        passBy = openingWatcher_->Take(*this, batch);
        held = 0;
      }
    }
    Interruption_ns::CheckForInterruption();
  }
  if (held > 0) openingWatcher_->Take(*this, std::span(batch.data(), held));
}

std::uint32_t CSWSound::ReadHeaderUInt32() {
  std::array<unsigned char, 4> bytes{};
  ReadBlock(reinterpret_cast<char*>(bytes.data()), 4);
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

void CSWSound::ReadHeader() {
  std::array<char, kSignatureBytes> signature{};
  ReadBlock(signature.data(), kSignatureBytes);
  if (std::string(signature.data(), signature.size()) != Input_ns::Csw::kSignature) {
    throw std::runtime_error(kNotCSW);
  }
  if (ReadByte() != Input_ns::Csw::kSignatureEnd) {
    throw std::runtime_error(kNotCSW);
  }

  majorVersion_ = AsByte(ReadByte());
  minorVersion_ = AsByte(ReadByte());
  if (majorVersion_ == kFirstMajorVersion) {
    ReadFirstVersionHeader();
    return;
  }
  if (majorVersion_ != kSecondMajorVersion) {
    throw std::runtime_error(kUnsupportedVersion);
  }

  SetSamplingRate(ReadHeaderUInt32());
  const std::uint32_t declaredPulses = ReadHeaderUInt32();

  compressionType_ = AsByte(ReadByte());
  if (compressionType_ != kCompressionRLE && compressionType_ != kCompressionZRLE) {
    throw std::runtime_error(kUnsupportedCompression);
  }

  const std::uint8_t flags = AsByte(ReadByte());
  initialLevel_ = (flags & kFlagInitialLevelHigh) != 0 ? InitialLevel::High : InitialLevel::Low;
  textRecordAllowed_ = (flags & kFlagTextRecordAllowed) != 0;

  headerExtensionLength_ = AsByte(ReadByte());

  std::array<char, kEncodingApplicationBytes> application{};
  ReadBlock(application.data(), kEncodingApplicationBytes);
  std::size_t printable = 0;
  while (printable < application.size() &&
         IsPrintable(static_cast<unsigned char>(application[printable]))) {
    ++printable;
  }
  for (std::size_t i = printable; i < application.size(); ++i) {
    if (application[i] != 0) {
      throw std::runtime_error(kBadHeaderExtension);
    }
  }
  encodingApplication_.assign(application.data(), printable);

  if (headerExtensionLength_ != 0) {
    ReadHeaderExtension();
  }

  stream_->seekg(static_cast<std::streamoff>(kHeaderExtensionOffset + headerExtensionLength_));
  dataStart_ = Position();
  SetNumberOfPulses(declaredPulses);
}

void CSWSound::ReadFirstVersionHeader() {
  std::array<unsigned char, 2> rate{};
  ReadBlock(reinterpret_cast<char*>(rate.data()), 2);
  SetSamplingRate(std::uint32_t{rate[0]} | std::uint32_t{rate[1]} << 8);
  compressionType_ = AsByte(ReadByte());
  if (compressionType_ != kCompressionRLE) {
    throw std::runtime_error(kUnsupportedCompression);
  }
  const std::uint8_t flags = AsByte(ReadByte());
  initialLevel_ = (flags & kFlagInitialLevelHigh) != 0 ? InitialLevel::High : InitialLevel::Low;
  stream_->seekg(static_cast<std::streamoff>(kFirstVersionDataOffset));
  dataStart_ = Position();
  pulsesDeclared_ = false;
  SetNumberOfPulses(0);
}

void CSWSound::ReadHeaderExtension() {
  if (headerExtensionLength_ < kMinHeaderExtensionBytes) {
    throw std::runtime_error(kBadHeaderExtension);
  }
  int records = AsByte(ReadByte());
  if (records == 0) {
    records = 1;  // a count of 0 still announces one record
  }
  int remaining = headerExtensionLength_ - 1;
  for (int record = 0; record < records; ++record) {
    const std::uint8_t type = AsByte(ReadByte());
    const std::uint8_t length = AsByte(ReadByte());
    remaining -= length + 2;
    if (type == kRecordText) {
      if (textRecordSeen_ || !textRecordAllowed_) {
        throw std::runtime_error(kBadHeaderExtension);
      }
      textRecordSeen_ = true;
      std::array<char, 255> text{};
      const std::streamsize arrived = ReadBlock(text.data(), length);
      for (std::streamsize i = 0; i < length; ++i) {
        if (!IsPrintable(static_cast<unsigned char>(text[static_cast<std::size_t>(i)]))) {
          throw std::runtime_error(kBadHeaderExtension);
        }
      }
      extensionText_.assign(text.data(), static_cast<std::size_t>(arrived));
    } else {
      if (type == kRecordSkipped) {
        skippedRecordPresent_ = true;
      }
      SkipBytes(length);
    }
  }
  if (remaining != 0) {
    throw std::runtime_error(kBadHeaderExtension);
  }
}

std::uint32_t CSWSound::ReadPulseRLE() {
  const int first = ReadByte();
  if (first == std::char_traits<char>::eof()) {
    CheckPulseCount(0);
    return 0;
  }
  if (first != Input_ns::Csw::kLongPulseMarker) {
    return static_cast<std::uint32_t>(first);
  }
  // A long pulse: the 32-bit length must follow in full.
  std::array<unsigned char, 4> bytes{};
  stream_->read(reinterpret_cast<char*>(bytes.data()), 4);
  if (stream_->rdstate() != std::ios_base::goodbit) {
    if (!stream_->bad() && stream_->eof()) return EndInsidePulse(kFileReadingError);
    ThrowFileReadingError();
  }
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

inline std::uint8_t CSWSound::TakeByte() {
  const std::uint8_t byte = decompressor_.Current();
  if (!decompressor_.Advance(*stream_)) [[unlikely]] {
    EndCompressedData();
  }
  return byte;
}

void CSWSound::EndCompressedData() {
  streamEnded_ = true;
  // The pulse of the byte just taken has not been counted yet.
  CheckPulseCount(1);
}

inline std::uint32_t CSWSound::ReadPulseZRLE() {
  // Not started (a restart without GoToDataStart) reads as the end, never as stale bytes.
  if (streamEnded_ || !decompressor_.HasByte()) {
    SetEndOfInput();
    return 0;
  }
  const std::uint8_t first = TakeByte();
  if (first != Input_ns::Csw::kLongPulseMarker) {
    return first;
  }
  std::uint32_t lengthSamples = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    if (streamEnded_) {
      return EndInsidePulse(kUnexpectedEnd);
    }
    lengthSamples |= std::uint32_t{TakeByte()} << shift;
  }
  return lengthSamples;
}

// Every pulse of every pass over the recording comes through here. Most Z-RLE pulses are one
// non-zero byte in the middle of an inflated step: that case is taken straight away, exactly as
// TakeByte would take it; everything else goes the full way.
std::uint32_t CSWSound::ReadPulse() {
  if (compressionType_ == kCompressionZRLE && !streamEnded_) {
    if (const std::uint8_t samples = decompressor_.TakeNonZeroWithinStep(); samples != 0) {
      return samples;
    }
  }
  return ReadPulseInFull();
}

std::uint32_t CSWSound::ReadPulseInFull() {
  switch (compressionType_) {
    case kCompressionRLE:
      return ReadPulseRLE();
    case kCompressionZRLE:
      return ReadPulseZRLE();
    default:
      return 0;  // closed
  }
}

void CSWSound::StartDecompressor() {
  if (compressionType_ != kCompressionZRLE || !stream_) {
    return;
  }
  streamEnded_ = !decompressor_.Start(*stream_);
  if (streamEnded_) {
    CheckPulseCount(0);
  }
}

void CSWSound::AfterGoToDataStart() {
  StartDecompressor();
  // A Z-RLE file that declares no pulse delivers none. Its open-time scan passed, so its data
  // is empty or stops at a long pulse of length 0; either way every rewind must agree.
  if (numberOfPulses_ == 0 && compressionType_ == kCompressionZRLE) {
    streamEnded_ = true;
  }
}

void CSWSound::CheckPulseCount(std::uint32_t pending) {
  if (!pulsesDeclared_) return;
  const std::int64_t difference = std::int64_t{pending} + pulsesRead_ - numberOfPulses_;
  if (difference == 0) return;
  // The opening scan counts what the file holds; what differs is said once it is done.
  if (scanning_) return;
  // A file that ends inside a pulse ends the same way in every pass: that pulse was never one.
  if (endsInsidePulse_) return;
  throw std::runtime_error(kIncorrectPulses + std::to_string(difference));
}

std::uint32_t CSWSound::EndInsidePulse(const char* message) {
  if (!scanning_ && !endsInsidePulse_) throw std::runtime_error(message);
  endsInsidePulse_ = true;
  streamEnded_ = true;
  SetEndOfInput();
  return 0;
}

void CSWSound::AcceptPulsesHeld() {
  // A tape copied to a CSW file that was cut short (a copy that stopped, a download that broke
  // off) still holds minutes of tape; its header's count is then a promise the data did not
  // keep. The pulses held are read, and the difference is said.
  const std::uint32_t declared = numberOfPulses_;
  const std::uint32_t held = pulsesRead_;
  if (pulsesDeclared_ && held != declared) {
    cutShortWarning_ = held < declared
                           ? "input cut short: " + std::to_string(held) + " pulses of " +
                                 std::to_string(declared) + " declared, " +
                                 std::to_string(declared - held) + " missing"
                           : "input longer than declared: " + std::to_string(held) + " pulses of " +
                                 std::to_string(declared) + " declared, " +
                                 std::to_string(held - declared) + " more";
  } else if (endsInsidePulse_) {
    cutShortWarning_ = "input cut short: the data ends inside a pulse after " +
                       std::to_string(held) + " whole pulses";
  }
  // Every later pass counts the pulses the file holds; version 1 declares none.
  SetNumberOfPulses(held);
  pulsesDeclared_ = true;
}

}  // namespace Input_ns
