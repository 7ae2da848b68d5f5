// Test support: CSW, WAV and RAW files built byte by byte from pulses and samples.
#include "tests/support/TapeBytes.h"

#include <zlib.h>

#include <stdexcept>

namespace TestSupport {

namespace {

// Builds CSW, WAV and RAW recordings in memory from pulses or samples, and packs and unpacks zlib
// data. The small Put functions append fields, low byte first, to a vector that each builder
// creates, fills from front to back and returns, so no state is shared between calls. Pulses pass
// through RleBytes and, for Z-RLE, on through ZlibDeflate before they follow the CSW header. An
// optional header override changes what the header states, while the pulse data or samples still
// follow the arguments.
constexpr std::size_t kCswSignatureSize = 22;
constexpr std::size_t kCswApplicationSize = 16;
constexpr std::uint8_t kCswInitialHighFlag = 0x01;
constexpr std::uint8_t kCswTextRecordType = 2;
// A length byte of 0 marks a long pulse, so 255 is the longest that fits in one byte; 256 cut to a
// byte would read as the marker.
constexpr std::uint32_t kRleLongPulseMinimum = 256;
constexpr std::uint32_t kWavFormatChunkSize = 16;
constexpr std::uint32_t kWavExtendedFormatChunkSize = 18;
constexpr std::size_t kInflateStep = 16384;
// zlib's window bits: 15 for a zlib stream, +32 to accept a gzip header as well, +16 to accept
// a gzip header only.
constexpr int kZlibAutoDetectWindowBits = 15 + 32;
constexpr int kGzipOnlyWindowBits = 15 + 16;

void Put8(std::vector<std::uint8_t>& out, std::uint8_t value) {
  out.push_back(value);
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Shifting fixes the byte order whatever the host's is: 44100 (0xAC44) becomes 44 AC 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

void PutChunk(std::vector<std::uint8_t>& out, const RiffChunk& chunk) {
  PutText(out, chunk.id);
  // The whole body is written whatever size is declared, so a test can state a size that disagrees
  // with the bytes that follow.
  Put32(out, chunk.declaredSize.value_or(static_cast<std::uint32_t>(chunk.body.size())));
  out.insert(out.end(), chunk.body.begin(), chunk.body.end());
}

}  // namespace

std::vector<std::uint8_t> RleBytes(std::span<const std::uint32_t> pulses) {
  std::vector<std::uint8_t> out;
  out.reserve(pulses.size());
  for (std::uint32_t pulse : pulses) {
    // A 0 byte would make a reader take the next four bytes as a long length and lose its place in
    // the data.
    if (pulse == 0) throw std::invalid_argument("a pulse of 0 samples cannot be written");
    if (pulse < kRleLongPulseMinimum) {
      Put8(out, static_cast<std::uint8_t>(pulse));
    } else {
      // A pulse of 300 samples (0x12C) becomes 00 2C 01 00 00.
      Put8(out, 0);
      Put32(out, pulse);
    }
  }
  return out;
}

std::vector<std::uint8_t> CswBytes(std::span<const std::uint32_t> pulses, std::uint32_t rateHz,
                                   CswCompression compression, bool initialHigh,
                                   const CswFields& fields) {
  // The padding below relies on this limit: with 17 characters the resize would shrink the vector
  // and silently drop the last one.
  if (fields.encodingApplication.size() > kCswApplicationSize) {
    throw std::invalid_argument("the encoding application has at most 16 bytes");
  }
  std::vector<std::uint8_t> out;
  // The length is not checked: a signature of other than 22 characters moves all the later fields.
  PutText(out, fields.signature);
  Put8(out, fields.terminator);
  Put8(out, fields.majorVersion);
  Put8(out, fields.minorVersion);
  Put32(out, fields.rateHz.value_or(rateHz));
  // This counts pulses, not RLE bytes: a pulse of 300 samples counts once although it takes five
  // bytes.
  Put32(out, fields.declaredPulses.value_or(static_cast<std::uint32_t>(pulses.size())));
  Put8(out, fields.compressionByte.value_or(static_cast<std::uint8_t>(compression)));
  // An override replaces the whole byte, so initialHigh then has no effect.
  Put8(out, fields.flags.value_or(initialHigh ? kCswInitialHighFlag : 0));
  Put8(out, fields.extensionLength.value_or(static_cast<std::uint8_t>(fields.extension.size())));
  PutText(out, fields.encodingApplication);
  // Pads the application field with NULs to its fixed width; a 12-character name gets 4 of them.
  out.resize(out.size() + kCswApplicationSize - fields.encodingApplication.size(), 0);
  out.insert(out.end(), fields.extension.begin(), fields.extension.end());

  const std::vector<std::uint8_t> rle = RleBytes(pulses);
  // The compression argument decides here, not compressionByte, so a test can declare one scheme
  // and store the other.
  const std::vector<std::uint8_t> data =
      compression == CswCompression::ZRle ? ZlibDeflate(rle) : rle;
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<std::uint8_t> CswBytes(const Pulses& pulses, CswCompression compression,
                                   const CswFields& fields) {
  return CswBytes(pulses.lengths, pulses.rateHz, compression, pulses.initialHigh, fields);
}

// Each record is type, length, text: the single text "AB" gives 01 02 02 41 42.
std::vector<std::uint8_t> CswTextExtension(std::span<const std::string> texts) {
  std::vector<std::uint8_t> out;
  Put8(out, static_cast<std::uint8_t>(texts.size()));
  for (const std::string& text : texts) {
    // The length field is one byte; 256 would wrap to 0 and the text would be read as further
    // records.
    if (text.size() > 255) throw std::invalid_argument("a text record has at most 255 bytes");
    Put8(out, kCswTextRecordType);
    Put8(out, static_cast<std::uint8_t>(text.size()));
    PutText(out, text);
  }
  return out;
}

std::vector<std::uint8_t> WavBytes(std::span<const std::int8_t> samples, std::uint32_t rateHz,
                                   const WavFields& fields) {
  if (fields.formatChunkSize != kWavFormatChunkSize &&
      fields.formatChunkSize != kWavExtendedFormatChunkSize) {
    throw std::invalid_argument("the format chunk has 16 or 18 bytes");
  }
  // Integer division rounds down: two 8-bit channels give 2, one 12-bit channel gives 1.
  const auto blockAlign = fields.blockAlign.value_or(
      static_cast<std::uint16_t>(fields.channels * fields.bitsPerSample / 8));
  RiffChunk format{"fmt ", {}, fields.declaredFormatChunkSize};
  Put16(format.body, fields.formatTag);
  Put16(format.body, fields.channels);
  Put32(format.body, fields.rateHz.value_or(rateHz));
  // The default follows an overridden rate and block align, so changing one of those leaves the
  // byte rate consistent: 44100 with a block align of 2 gives 88200.
  Put32(format.body, fields.byteRate.value_or(fields.rateHz.value_or(rateHz) * blockAlign));
  Put16(format.body, blockAlign);
  Put16(format.body, fields.bitsPerSample);
  if (fields.formatChunkSize == kWavExtendedFormatChunkSize) Put16(format.body, 0);

  RiffChunk data{"data", {}, fields.dataSize};
  data.body.reserve(samples.size());
  // The sum is taken as int before narrowing: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
  for (std::int8_t sample : samples) data.body.push_back(static_cast<std::uint8_t>(sample + 128));

  std::vector<std::uint8_t> out;
  PutText(out, fields.riffId);
  Put32(out, 0);  // the RIFF size, filled in below
  PutText(out, fields.waveId);
  for (const RiffChunk& chunk : fields.chunksBeforeFormat) PutChunk(out, chunk);
  PutChunk(out, format);
  for (const RiffChunk& chunk : fields.chunksBeforeData) PutChunk(out, chunk);
  PutChunk(out, data);
  for (const RiffChunk& chunk : fields.chunksAfterData) PutChunk(out, chunk);

  // Known only once all chunks are written. It leaves out the RIFF id and the size field itself:
  // two samples with default fields make a 46-byte file and a size of 38. The patch at offset 4
  // relies on a riffId of four characters.
  const std::uint32_t riffSize =
      fields.riffSize.value_or(static_cast<std::uint32_t>(out.size() - 8));
  for (int i = 0; i < 4; ++i)
    out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riffSize >> (8 * i));
  return out;
}

std::vector<std::uint8_t> RawBytes(std::span<const std::int8_t> samples, bool isSigned) {
  std::vector<std::uint8_t> out;
  out.reserve(samples.size());
  for (std::int8_t sample : samples) {
    // The signed form keeps the bit pattern, so -1 is stored as 0xFF; the unsigned form stores it
    // as 127.
    out.push_back(isSigned ? static_cast<std::uint8_t>(sample)
                           : static_cast<std::uint8_t>(sample + 128));
  }
  return out;
}

std::vector<std::uint8_t> TapeCsw(std::span<const Half> halves, const CswRendering& rendering) {
  Pulses pulses = RenderPulses(halves, rendering.rateHz, rendering.realism, rendering.pulses);
  // Only the stated starting level flips. The levels alternate from there, so every pulse reads as
  // its opposite while the lengths stay the same.
  if (rendering.inverted) pulses.initialHigh = !pulses.initialHigh;
  return CswBytes(pulses, rendering.compression);
}

std::vector<std::uint8_t> ZlibDeflate(std::span<const std::uint8_t> bytes) {
  // compressBound gives the worst case, so one call is enough; compress2 then sets size to the
  // length really used, and the vector is cut to it.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("zlib could not compress");
  }
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> ZlibInflate(std::span<const std::uint8_t> bytes, Inflation accepted) {
  const bool oneMember = accepted == Inflation::kOneGzipMember;
  z_stream stream{};
  if (inflateInit2(&stream, oneMember ? kGzipOnlyWindowBits : kZlibAutoDetectWindowBits) != Z_OK) {
    throw std::runtime_error("zlib could not start inflating");
  }
  std::vector<std::uint8_t> out;
  // zlib does not write through next_in; the cast only matches its older interface.
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  int result = Z_OK;
  while (true) {
    const std::size_t done = out.size();
    out.resize(done + kInflateStep);
    // Set again on every round because the resize may have moved the buffer.
    stream.next_out = out.data() + done;
    stream.avail_out = static_cast<uInt>(kInflateStep);
    result = inflate(&stream, Z_NO_FLUSH);
    // Drops the part of the step that inflate left unused, so out holds only real output: with 384
    // bytes left over, 16000 of the 16384 are kept.
    out.resize(done + kInflateStep - stream.avail_out);
    if (result == Z_STREAM_END) {
      // Gzip files may hold several members one after another.
      if (stream.avail_in == 0) break;
      if (oneMember) {
        inflateEnd(&stream);
        throw std::runtime_error("bytes after the gzip member");
      }
      // The reset leaves the input position alone, so the next member starts where this one ended
      // and its output is appended to the same vector.
      inflateReset(&stream);
      continue;
    }
    if (result != Z_OK) break;
    // Room left in the output means inflate has nothing more to give. With a full output buffer it
    // may still hold pending bytes, so the loop goes round again even when the input is used up.
    if (stream.avail_in == 0 && stream.avail_out != 0) {
      result = Z_BUF_ERROR;  // the input ended inside the stream
      break;
    }
  }
  // The stream has no destructor, so its memory must be released before the throw below.
  inflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("compressed data is damaged or cut short");
  return out;
}

}  // namespace TestSupport
