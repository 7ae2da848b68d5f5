// The UEF chunk writer: the file header, the chunk framing and the chunk operations, on an
// in-memory file that stays patchable until it is written to the drive. Output stage.
//
// File header (12 bytes):
//   offset 0, 9 bytes   "UEF File!"
//   offset 9, 1 byte    0
//   offset 10, 1 byte   minor version (10)
//   offset 11, 1 byte   major version (0)
// Each chunk (6 bytes of framing, then the payload):
//   offset 0, 2 bytes   chunk identifier, low byte first
//   offset 2, 4 bytes   payload length in bytes, low byte first
//   offset 6, length    payload; numbers little-endian, floats IEEE 754 single precision
#include "engine/output/Uefformatwriting.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <new>
#include <stdexcept>

#include "engine/common/Globals.h"
#include "engine/common/Messages.h"

namespace UEFFormat_ns {

namespace {

using Messages_ns::kFileWritingError;

constexpr const char* kAlreadyOpen = "A UEF output in memory file is already open";

constexpr std::string_view kFileSignature{"UEF File!\0", 10};
constexpr std::size_t kChunkHeaderBytes = 6;
constexpr std::size_t kFloatChunkBytes = kChunkHeaderBytes + 4;
/// The base frequency a placeholder holds until its run of data has been measured.
constexpr float kPlaceholderHz = 0.0F;

static_assert(std::numeric_limits<float>::is_iec559, "UEF floats are IEEE 754 single precision");

void PutUInt16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFFU);
  at[1] = static_cast<std::uint8_t>(value >> 8U);
}

void PutUInt32(std::uint8_t* at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    at[i] = static_cast<std::uint8_t>((value >> (8U * i)) & 0xFFU);
  }
}

std::array<std::uint8_t, kChunkHeaderBytes> ChunkHeader(std::uint16_t id, std::uint32_t length) {
  std::array<std::uint8_t, kChunkHeaderBytes> header{};
  PutUInt16(header.data(), id);
  PutUInt32(header.data() + 2, length);
  return header;
}

std::array<std::uint8_t, kFloatChunkBytes> FloatChunk(std::uint16_t id, float value) {
  std::array<std::uint8_t, kFloatChunkBytes> chunk{};
  const auto header = ChunkHeader(id, 4);
  std::copy(header.begin(), header.end(), chunk.begin());
  PutUInt32(chunk.data() + kChunkHeaderBytes, std::bit_cast<std::uint32_t>(value));
  return chunk;
}

/// A chunk length field holds 32 bits; a payload beyond that cannot be framed.
std::uint32_t PayloadLength(std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) throw std::runtime_error(kFileWritingError);
  return static_cast<std::uint32_t>(size);
}

}  // namespace

UEFFormatWriting::UEFFormatWriting() = default;
UEFFormatWriting::~UEFFormatWriting() = default;

void UEFFormatWriting::OpenInMemory(const std::string& fileName, std::uint8_t minorVersion,
                                    std::uint8_t majorVersion) {
  if (open_) throw std::runtime_error(kAlreadyOpen);
  data_.clear();
  rememberedPosition_.reset();
  Append(reinterpret_cast<const std::uint8_t*>(kFileSignature.data()), kFileSignature.size());
  const std::array<std::uint8_t, 2> version{minorVersion, majorVersion};
  Append(version.data(), version.size());
  fileName_ = fileName;
  open_ = true;
}

void UEFFormatWriting::ReserveFor(std::size_t extraBytes) {
  // Growing before anything is inserted makes each insertion all or nothing: the file never
  // holds half a chunk. The capacity doubles so that a long tape costs few reallocations.
  const std::size_t needed = data_.size() + extraBytes;
  if (needed <= data_.capacity()) return;
  try {
    data_.reserve(std::max(needed, 2 * data_.capacity()));
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(kFileWritingError);
  } catch (const std::length_error&) {
    throw std::runtime_error(kFileWritingError);
  }
}

void UEFFormatWriting::Append(const std::uint8_t* bytes, std::size_t count) {
  ReserveFor(count);
  data_.insert(data_.end(), bytes, bytes + count);
}

void UEFFormatWriting::AppendChunk(std::uint16_t id, std::uint32_t length,
                                   const std::uint8_t* payload) {
  const auto header = ChunkHeader(id, length);
  ReserveFor(header.size() + length);
  data_.insert(data_.end(), header.begin(), header.end());
  if (length != 0) data_.insert(data_.end(), payload, payload + length);
}

void UEFFormatWriting::WriteChunkHeader(std::uint16_t id, std::uint32_t length) {
  const auto header = ChunkHeader(id, length);
  Append(header.data(), header.size());
}

void UEFFormatWriting::WriteChunk(std::uint16_t id, std::uint32_t length,
                                  const std::uint8_t* bytes) {
  AppendChunk(id, length, bytes);
}

void UEFFormatWriting::WriteChunk(std::uint16_t id, std::string_view bytes) {
  AppendChunk(id, PayloadLength(bytes.size()), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

void UEFFormatWriting::WriteChunk(std::uint16_t id, const std::vector<std::uint8_t>& bytes) {
  AppendChunk(id, PayloadLength(bytes.size()), bytes.data());
}

void UEFFormatWriting::WriteTextChunk(std::uint16_t id, std::string_view text) {
  const std::uint32_t length = PayloadLength(text.size() + 1);
  const auto header = ChunkHeader(id, length);
  ReserveFor(header.size() + length);
  data_.insert(data_.end(), header.begin(), header.end());
  data_.insert(data_.end(), text.begin(), text.end());
  data_.push_back(0);
}

void UEFFormatWriting::WriteUInt16Chunk(std::uint16_t id, std::uint16_t value) {
  std::array<std::uint8_t, 2> payload{};
  PutUInt16(payload.data(), value);
  AppendChunk(id, payload.size(), payload.data());
}

void UEFFormatWriting::WriteUInt32Chunk(std::uint16_t id, std::uint32_t value) {
  std::array<std::uint8_t, 4> payload{};
  PutUInt32(payload.data(), value);
  AppendChunk(id, payload.size(), payload.data());
}

void UEFFormatWriting::WriteFloatChunk(std::uint16_t id, float value) {
  const auto chunk = FloatChunk(id, value);
  Append(chunk.data(), chunk.size());
}

void UEFFormatWriting::BeginBaseFrequency() {
  // Nothing before a block's start is looked at again by a reading without recovery: the
  // placeholder of the block before has been patched, and a block read again replaces only
  // chunks written since its own start.
  if (letGo_) {
    data_.clear();
    rememberedPosition_.reset();
  }
  // The Pellino edition surrounds its blocks with fixed carrier tones and gaps and never
  // measures the base frequency, so its files carry no 0x0113 chunk at all.
  if (Globals_ns::IsPellino()) return;
  const std::size_t placeholderPosition = data_.size();
  WriteFloatChunk(kBaseFrequencyChunk, kPlaceholderHz);
  rememberedPosition_ = placeholderPosition;
}

void UEFFormatWriting::SetBaseFrequency(float hertz) {
  if (!rememberedPosition_) return;
  const std::size_t position = *rememberedPosition_;
  if (position + kFloatChunkBytes > data_.size()) throw std::runtime_error(kFileWritingError);
  const auto chunk = FloatChunk(kBaseFrequencyChunk, hertz);
  std::copy(chunk.begin(), chunk.end(),
            data_.begin() + static_cast<std::vector<std::uint8_t>::difference_type>(position));
}

void UEFFormatWriting::Truncate(std::size_t size) {
  if (size >= data_.size()) return;
  data_.resize(size);
  if (rememberedPosition_ && *rememberedPosition_ >= size) rememberedPosition_.reset();
}

void UEFFormatWriting::MoveTail(std::size_t tailStart, std::size_t position) {
  if (position >= tailStart || tailStart >= data_.size()) return;
  using Difference = std::vector<std::uint8_t>::difference_type;
  std::rotate(data_.begin() + static_cast<Difference>(position),
              data_.begin() + static_cast<Difference>(tailStart), data_.end());
  if (rememberedPosition_ && *rememberedPosition_ >= position) {
    if (*rememberedPosition_ >= tailStart) {
      *rememberedPosition_ -= tailStart - position;
    } else {
      *rememberedPosition_ += data_.size() - tailStart;
    }
  }
}

void UEFFormatWriting::CloseInMemory() {
  open_ = false;
  fileName_.clear();
  rememberedPosition_.reset();
  std::vector<std::uint8_t>().swap(data_);
}

bool UEFFormatWriting::IsOpen() const {
  return open_;
}
const std::string& UEFFormatWriting::FileName() const {
  return fileName_;
}
const std::vector<std::uint8_t>& UEFFormatWriting::Data() const {
  return data_;
}

}  // namespace UEFFormat_ns
