// The RAW reader: a headerless file of 8-bit mono samples, one byte each, signed (two's
// complement) or unsigned (128 the zero level) as option -t says, at the rate option -f gives.
// Every byte of the file is a sample. Input stage.
#include "engine/input/Rawfilehandler.h"

#include <algorithm>
#include <cstdint>

#include "engine/input/Typeconversions.h"

namespace Input_ns {

namespace {

constexpr const char* kAlreadyOpen = "A RAW input file is already open";

using TypeConversion_ns::Conversions2sComplement;
using TypeConversion_ns::ConversionsUnsigned;

}  // namespace

RAWSound::RAWSound() = default;

RAWSound::~RAWSound() = default;

const char* RAWSound::AlreadyOpenMessage() const {
  return kAlreadyOpen;
}

void RAWSound::OpenStream(std::unique_ptr<std::istream> stream, const std::string& /*name*/) {
  CheckNotOpen();
  AttachStream(std::move(stream));
  endOfInput_ = false;
  dataStart_ = Position();
  stream_->seekg(0, std::ios_base::end);
  dataEnd_ = Position();
  SetNumberOfSamples(static_cast<std::uint64_t>(dataEnd_ < 0 ? 0 : dataEnd_));
  stream_->seekg(static_cast<std::streamoff>(dataStart_));
  // A rate from -f above 2,000,000,000 is refused here, when a file is opened with it.
  SetSamplingRate(rate_);
  Restart();
  GoToDataStart();
}

std::int8_t RAWSound::ToSample(int byte) const {
  const auto value = static_cast<std::uint8_t>(byte);
  return signed_ ? Conversions2sComplement::ToSample(value) : ConversionsUnsigned::ToSample(value);
}

std::pair<std::int8_t, bool> RAWSound::ReadSample() {
  const int byte = ReadByte();
  if (byte == std::char_traits<char>::eof()) {
    return {0, true};
  }
  return {ToSample(byte), false};
}

std::uint64_t RAWSound::SkipSamples(std::uint64_t count) {
  // One byte a sample, up to the end of the file.
  const std::int64_t at = Position();
  if (at < 0 || at >= dataEnd_) return 0;
  const std::uint64_t skipped =
      std::min<std::uint64_t>(count, static_cast<std::uint64_t>(dataEnd_ - at));
  stream_->seekg(static_cast<std::streamoff>(skipped), std::ios_base::cur);
  AdvanceSamplePosition(skipped);
  return skipped;
}

std::int8_t RAWSound::PeekSample() {
  const int byte = PeekByte();
  if (byte == std::char_traits<char>::eof()) {
    return 0;
  }
  return ToSample(byte);
}

void RAWSound::CloneSample(std::int8_t sample) {
  WriteCloneByte(signed_ ? Conversions2sComplement::ToByte(sample)
                         : ConversionsUnsigned::ToByte(sample));
  ++clonedSamples_;
}

}  // namespace Input_ns
