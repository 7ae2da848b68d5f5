// Test support: byte builders for the recordings the converter reads. Headers are written field
// by field and every field can be overridden, so that a test can make exactly one of them wrong.
//
// CSW version 2 (numbers little-endian):
//   0x00 22  "Compressed Square Wave"       0x21  1  compression: 1 RLE, 2 Z-RLE
//   0x16  1  0x1A                           0x22  1  flags: bit 0 initial level high
//   0x17  1  major version (2)              0x23  1  header extension length (HDR)
//   0x18  1  minor version                  0x24 16  encoding application, NUL padded
//   0x19  4  sample rate                    0x34 HDR header extension records
//   0x1D  4  number of pulses               then the pulse data
// RLE pulse data: a pulse of 1 to 255 samples is one byte; a longer one is 0 followed by its
// length in 32 bits. Z-RLE is one zlib stream of the RLE bytes.
//
// WAV: "RIFF" | size (4) | "WAVE" | chunks, each id (4), size (4), body. The format chunk body
// is tag (2) | channels (2) | rate (4) | byte rate (4) | block align (2) | bits (2) and, in its
// 18-byte form, an extension size (2); the data chunk holds unsigned 8-bit samples.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/TapeRendering.h"

namespace TestSupport {

enum class CswCompression : std::uint8_t { Rle = 1, ZRle = 2 };

/// The CSW header fields; a field left empty takes the value that fits the pulses.
struct CswFields {
  std::string signature = "Compressed Square Wave";  // written as given
  std::uint8_t terminator = 0x1A;
  std::uint8_t majorVersion = 2;
  std::uint8_t minorVersion = 0;
  std::optional<std::uint32_t> rateHz;               // default: the rate passed in
  std::optional<std::uint32_t> declaredPulses;       // default: the number of pulses
  std::optional<std::uint8_t> compressionByte;       // default: the compression used
  std::optional<std::uint8_t> flags;                 // default: bit 0 = initial level high
  std::optional<std::uint8_t> extensionLength;       // default: the size of extension
  std::vector<std::uint8_t> extension;               // the header extension records
  std::string encodingApplication = "Kasprel test";  // padded with NUL bytes to 16
};

/// The RLE bytes of the pulses.
std::vector<std::uint8_t> RleBytes(std::span<const std::uint32_t> pulses);

/// A whole CSW file.
std::vector<std::uint8_t> CswBytes(std::span<const std::uint32_t> pulses, std::uint32_t rateHz,
                                   CswCompression compression, bool initialHigh,
                                   const CswFields& fields = {});
std::vector<std::uint8_t> CswBytes(const Pulses& pulses, CswCompression compression,
                                   const CswFields& fields = {});

/// How a tape writer's timeline becomes a CSW file.
struct CswRendering {
  std::uint32_t rateHz = 44100;
  CswCompression compression = CswCompression::ZRle;
  Realism realism{};
  PulseOptions pulses{};
  /// The file states the other level for its first pulse than the one the pulses were squared
  /// from: the recording of a deck that inverts the signal.
  bool inverted = false;
};

/// The tape rendered as pulses and written as a whole CSW file.
std::vector<std::uint8_t> TapeCsw(std::span<const Half> halves, const CswRendering& rendering = {});

/// A header extension of text records (type 2), with the record count in front.
std::vector<std::uint8_t> CswTextExtension(std::span<const std::string> texts);

/// One RIFF chunk written as given; declaredSize overrides the size field. No pad byte is
/// added after an odd body unless the body holds it.
struct RiffChunk {
  std::string id;
  std::vector<std::uint8_t> body;
  std::optional<std::uint32_t> declaredSize;
};

/// The WAV header fields; a field left empty takes the value that fits the samples.
struct WavFields {
  std::optional<std::uint32_t> riffSize;  // default: file size - 8
  std::string riffId = "RIFF";
  std::string waveId = "WAVE";
  std::uint32_t formatChunkSize = 16;  // 16, or 18 with a zero extension size field
  std::optional<std::uint32_t> declaredFormatChunkSize;
  std::uint16_t formatTag = 1;  // PCM
  std::uint16_t channels = 1;
  std::optional<std::uint32_t> rateHz;      // default: the rate passed in
  std::optional<std::uint32_t> byteRate;    // default: rate x block align
  std::optional<std::uint16_t> blockAlign;  // default: channels x bits / 8
  std::uint16_t bitsPerSample = 8;
  std::optional<std::uint32_t> dataSize;  // default: the number of samples
  std::vector<RiffChunk> chunksBeforeFormat;
  std::vector<RiffChunk> chunksBeforeData;
  std::vector<RiffChunk> chunksAfterData;
};

/// A WAV file of 8-bit mono samples (written unsigned, 128 as zero).
std::vector<std::uint8_t> WavBytes(std::span<const std::int8_t> samples, std::uint32_t rateHz,
                                   const WavFields& fields = {});

/// A headerless RAW file: signed bytes, or unsigned with 128 as zero.
std::vector<std::uint8_t> RawBytes(std::span<const std::int8_t> samples, bool isSigned);

/// What ZlibInflate accepts: a zlib stream or gzip members one after another (a reader's
/// view), or exactly one gzip member with nothing after it (what a gzip writer must leave).
enum class Inflation { kZlibOrGzipMembers, kOneGzipMember };

/// zlib stream helpers over memory; ZlibInflate throws std::runtime_error on data it does not
/// accept.
std::vector<std::uint8_t> ZlibDeflate(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> ZlibInflate(std::span<const std::uint8_t> bytes,
                                      Inflation accepted = Inflation::kZlibOrGzipMembers);

}  // namespace TestSupport
