// The WAV reader: checks the RIFF header, walks the chunks to the format and the data, then
// hands out the samples of the data chunk one at a time. It also writes the header of the
// corrected copy that the DC-offset fixing makes. Input stage.
//
// Layout (numbers little-endian; offsets from the start of the file):
//
// | Offset | Size | Field             | Rule                                                   |
// |--------|------|-------------------|--------------------------------------------------------|
// | 0      | 4    | "RIFF"            |                                                        |
// | 4      | 4    | RIFF length L     | L + 8 is the file's length, below 2,147,483,647        |
// | 8      | 4    | "WAVE"            |                                                        |
// | 12     | ...  | chunks            | id (4), length (4), body, a pad byte after an odd body |
//
// Format chunk ("fmt ", at least 16 bytes; more are skipped):
//
// | Offset | Size | Field             | Rule                                                   |
// |--------|------|-------------------|--------------------------------------------------------|
// | 0      | 2    | format tag        | 1 (PCM)                                                |
// | 2      | 2    | channels          | 1                                                      |
// | 4      | 4    | sampling rate     | 1 to 2,000,000,000                                     |
// | 8      | 4    | byte rate         | ignored                                                |
// | 12     | 2    | block align       | ignored                                                |
// | 14     | 2    | bits per sample   | 8                                                      |
//
// The data chunk ("data", exactly one) holds the samples as unsigned bytes, 128 the zero level.
// The format that counts is the last one before the data; other chunks are skipped. What
// follows the data chunk is no part of the recording: it is never delivered as samples, a
// format chunk there is not read (a copy of the recording ends with its samples, so it must
// describe them in the same way), and only a second data chunk is refused.
#include "engine/input/Wavefilehandler.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

#include "engine/input/Typeconversions.h"

namespace Input_ns {

namespace {

constexpr const char* kAlreadyOpen = "A WAV input file is already open";
constexpr const char* kNotWav = "Doesn't appear to be a valid WAV file";
constexpr const char* kBadHeaderLength = "WAV file has incorrect length in header";
constexpr const char* kBadChunkLength = "WAV file has incorrect length in chunk identifier";
constexpr const char* kCompressed = "WAV file uses compression data format.  Unsupported";
constexpr const char* kNotMono = "WAV file not mono";
constexpr const char* kRateTooHigh = "Sampling rate more than 2147483647";
constexpr const char* kNot8Bit = "WAV file not 8 bit";
constexpr const char* kTwoDataChunks = "More than 1 data chunk";
constexpr const char* kNoFormatChunk = "No format chunk";
constexpr const char* kNoDataChunk = "WAV file hasn't a data chunk";

constexpr std::string_view kRiffId = "RIFF";
constexpr std::string_view kWaveId = "WAVE";
constexpr std::string_view kFormatChunkId = "fmt ";
constexpr std::string_view kDataChunkId = "data";
constexpr std::streamsize kIdBytes = 4;
constexpr std::streamoff kRiffLengthOffset = 4;
constexpr std::streamoff kWaveIdOffset = 8;
// The RIFF length counts the bytes after itself: the whole file less "RIFF" and the length.
constexpr std::int64_t kBytesBeforeRiffBody = 8;
// Lengths are kept below 2^31 so that every position in the file fits a signed 32-bit offset.
constexpr std::int64_t kMaxFileLengthBytes = 2'147'483'647;
constexpr std::uint32_t kMaxChunkLengthBytes = 2'147'483'647;
constexpr std::uint32_t kMaxWavSamplingRate = 2'147'483'647;

constexpr std::uint32_t kFormatBodyBytes = 16;
constexpr std::size_t kFormatTagOffset = 0;
constexpr std::size_t kChannelsOffset = 2;
constexpr std::size_t kSamplingRateOffset = 4;
constexpr std::size_t kBitsPerSampleOffset = 14;
constexpr std::uint16_t kFormatTagPcm = 1;
constexpr std::uint16_t kMonoChannels = 1;
constexpr std::uint16_t kEightBits = 8;

// The header of the corrected copy is copied in steps of this many bytes.
constexpr std::streamsize kHeaderCopyStepBytes = 1000;

std::uint16_t UInt16At(const std::array<std::uint8_t, kFormatBodyBytes>& body, std::size_t at) {
  return static_cast<std::uint16_t>(body[at] | body[at + 1] << 8);
}

std::uint32_t UInt32At(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// RIFF: a chunk with an odd number of body bytes is followed by one pad byte.
constexpr std::uint32_t PadBytes(std::uint64_t bodyBytes) {
  return static_cast<std::uint32_t>(bodyBytes & 1);
}

}  // namespace

WAVSound::WAVSound() = default;

WAVSound::~WAVSound() = default;

const char* WAVSound::AlreadyOpenMessage() const {
  return kAlreadyOpen;
}

void WAVSound::Reset() {
  SamplesInputWithCloningInterface::Reset();
  dataChunkSeen_ = false;
  formatChunkSeen_ = false;
  samplesLeft_ = 0;
}

void WAVSound::OpenStream(std::unique_ptr<std::istream> stream, const std::string& /*name*/) {
  CheckNotOpen();
  AttachStream(std::move(stream));
  endOfInput_ = false;
  ReadHeader();
  Restart();
  GoToDataStart();
}

std::uint32_t WAVSound::ReadUInt32() {
  std::array<std::uint8_t, 4> bytes{};
  ReadBlock(reinterpret_cast<char*>(bytes.data()), 4);
  return UInt32At(bytes.data());
}

void WAVSound::ReadHeader() {
  std::array<char, kIdBytes> id{};
  ReadBlock(id.data(), kIdBytes);
  if (std::string_view(id.data(), id.size()) != kRiffId) {
    throw std::runtime_error(kNotWav);
  }
  const std::uint32_t riffLengthBytes = ReadUInt32();

  // A short file has met its end already; the length check below refuses it.
  stream_->clear();
  stream_->seekg(0, std::ios_base::end);
  const std::int64_t fileLengthBytes = Position();
  const std::int64_t declaredFileLengthBytes = std::int64_t{riffLengthBytes} + kBytesBeforeRiffBody;
  if (declaredFileLengthBytes >= kMaxFileLengthBytes ||
      declaredFileLengthBytes != fileLengthBytes) {
    throw std::runtime_error(kBadHeaderLength);
  }
  stream_->seekg(kWaveIdOffset);

  ReadBlock(id.data(), kIdBytes);
  if (std::string_view(id.data(), id.size()) != kWaveId) {
    throw std::runtime_error(kNotWav);
  }

  ReadChunks(fileLengthBytes);
  stream_->clear();
  if (!formatChunkSeen_) {
    throw std::runtime_error(kNoFormatChunk);
  }
  if (dataStart_ == 0) {
    throw std::runtime_error(kNoDataChunk);
  }
}

void WAVSound::ReadChunks(std::int64_t fileLengthBytes) {
  for (;;) {
    // A read that met the end of the file leaves the stream failed: no position, no more chunks.
    const std::int64_t chunkStart = Position();
    if (chunkStart < 0 || chunkStart >= fileLengthBytes) {
      return;
    }
    std::array<char, kIdBytes> idBytes{};
    ReadBlock(idBytes.data(), kIdBytes);
    const std::uint32_t chunkLengthBytes = ReadUInt32();
    if (EndOfInput()) {
      return;  // a chunk header cut short by the end of the file
    }
    if (chunkLengthBytes > kMaxChunkLengthBytes) {
      throw std::runtime_error(kBadChunkLength);
    }

    const std::string_view id(idBytes.data(), idBytes.size());
    std::uint64_t bytesToSkip = chunkLengthBytes;
    if (id == kFormatChunkId && !dataChunkSeen_) {
      ReadFormatChunk(chunkLengthBytes);
      bytesToSkip = chunkLengthBytes - kFormatBodyBytes;
    } else if (id == kDataChunkId) {
      if (dataChunkSeen_) {
        throw std::runtime_error(kTwoDataChunks);
      }
      dataChunkSeen_ = true;
      SetNumberOfSamples(chunkLengthBytes);
      dataStart_ = Position();
      dataEnd_ = dataStart_ + chunkLengthBytes;
    }
    bytesToSkip += PadBytes(chunkLengthBytes);

    if (bytesToSkip != 0 && !stream_->fail()) {
      // A body that reaches the end of the file (or runs past it) is the last chunk.
      const std::int64_t nextChunk = Position() + static_cast<std::int64_t>(bytesToSkip);
      if (nextChunk >= fileLengthBytes) {
        return;
      }
      stream_->seekg(static_cast<std::streamoff>(bytesToSkip), std::ios_base::cur);
    }
  }
}

void WAVSound::ReadFormatChunk(std::uint32_t chunkLengthBytes) {
  // The fixed fields alone take 16 bytes; a shorter chunk would make the fields that follow
  // it read as format fields.
  if (chunkLengthBytes < kFormatBodyBytes) {
    throw std::runtime_error(kBadChunkLength);
  }
  std::array<std::uint8_t, kFormatBodyBytes> body{};
  if (ReadBlock(reinterpret_cast<char*>(body.data()), kFormatBodyBytes) < kFormatBodyBytes) {
    return;  // the file ends inside the chunk: it does not count as read
  }
  if (UInt16At(body, kFormatTagOffset) != kFormatTagPcm) {
    throw std::runtime_error(kCompressed);
  }
  if (UInt16At(body, kChannelsOffset) != kMonoChannels) {
    throw std::runtime_error(kNotMono);
  }
  const std::uint32_t rateHz = UInt32At(&body[kSamplingRateOffset]);
  if (rateHz > kMaxWavSamplingRate) {
    throw std::runtime_error(kRateTooHigh);
  }
  SetSamplingRate(rateHz);
  if (UInt16At(body, kBitsPerSampleOffset) != kEightBits) {
    throw std::runtime_error(kNot8Bit);
  }
  bitsPerSample_ = kEightBits;
  channels_ = kMonoChannels;
  formatChunkSeen_ = true;
}

void WAVSound::AfterGoToDataStart() {
  samplesLeft_ = numberOfSamples_;
}

std::pair<std::int8_t, bool> WAVSound::ReadSample() {
  if (samplesLeft_ == 0) {
    SetEndOfInput();
    return {0, true};
  }
  const int byte = ReadByte();
  if (byte == std::char_traits<char>::eof()) {
    return {0, true};
  }
  --samplesLeft_;
  return {TypeConversion_ns::ConversionsUnsigned::ToSample(static_cast<std::uint8_t>(byte)), false};
}

std::uint64_t WAVSound::SkipSamples(std::uint64_t count) {
  // One byte a sample; a file shorter than its data chunk says ends at the next read.
  const std::uint64_t skipped = std::min<std::uint64_t>(count, samplesLeft_);
  if (skipped == 0) return 0;
  stream_->seekg(static_cast<std::streamoff>(skipped), std::ios_base::cur);
  samplesLeft_ -= static_cast<std::uint32_t>(skipped);
  AdvanceSamplePosition(skipped);
  return skipped;
}

std::int8_t WAVSound::PeekSample() {
  if (samplesLeft_ == 0) {
    SetEndOfInput();
    return 0;
  }
  const int byte = PeekByte();
  if (byte == std::char_traits<char>::eof()) {
    return 0;
  }
  return TypeConversion_ns::ConversionsUnsigned::ToSample(static_cast<std::uint8_t>(byte));
}

void WAVSound::CloneHeader() {
  stream_->clear();
  stream_->seekg(0);
  std::array<char, kHeaderCopyStepBytes> block{};
  const auto copy = [&](std::streamsize bytes) {
    while (bytes > 0) {
      const std::streamsize step = std::min(bytes, kHeaderCopyStepBytes);
      if (ReadBlock(block.data(), step) != step) {
        ThrowFileReadingError();  // the file is shorter than when it was opened
      }
      for (std::streamsize i = 0; i < step; ++i) {
        WriteCloneByte(static_cast<std::uint8_t>(block[static_cast<std::size_t>(i)]));
      }
      bytes -= step;
    }
  };

  copy(kRiffLengthOffset);
  ReadUInt32();
  // The copy holds the samples and everything that follows them (their pad byte, a LIST of
  // notes on the recording), byte for byte: CloneTrailer copies that.
  const std::int64_t fileLengthBytes = FileLengthBytes();
  const std::int64_t cloneLengthBytes =
      fileLengthBytes > dataEnd_ ? fileLengthBytes : dataEnd_ + PadBytes(numberOfSamples_);
  const auto cloneRiffLengthBytes =
      static_cast<std::uint32_t>(cloneLengthBytes - kBytesBeforeRiffBody);
  for (int shift = 0; shift < 32; shift += 8) {
    WriteCloneByte(static_cast<std::uint8_t>(cloneRiffLengthBytes >> shift));
  }
  copy(dataStart_ - kWaveIdOffset);
  GoToDataStart();
}

void WAVSound::CloneTrailer() {
  // What follows the samples, in order, as it is: the pad byte and the chunks after it (or, in
  // a file that leaves the pad byte out, the chunks straight away).
  std::int64_t trailerBytes = FileLengthBytes() - dataEnd_;
  if (trailerBytes <= 0) {
    // The file ends with the samples: the copy gets the pad byte an odd number of them needs.
    if (PadBytes(numberOfSamples_) != 0) {
      WriteCloneByte(0);
    }
    return;
  }
  stream_->clear();
  stream_->seekg(dataEnd_);
  std::array<char, kHeaderCopyStepBytes> block{};
  while (trailerBytes > 0) {
    const std::streamsize step = std::min<std::int64_t>(trailerBytes, kHeaderCopyStepBytes);
    if (ReadBlock(block.data(), step) != step) {
      ThrowFileReadingError();  // the file is shorter than when it was opened
    }
    for (std::streamsize i = 0; i < step; ++i) {
      WriteCloneByte(static_cast<std::uint8_t>(block[static_cast<std::size_t>(i)]));
    }
    trailerBytes -= step;
  }
}

std::int64_t WAVSound::FileLengthBytes() {
  stream_->clear();
  const std::streampos here = stream_->tellg();
  stream_->seekg(0, std::ios::end);
  const std::streampos end = stream_->tellg();
  stream_->seekg(here);
  if (end < 0) {
    ThrowFileReadingError();
  }
  return static_cast<std::int64_t>(end);
}

}  // namespace Input_ns
