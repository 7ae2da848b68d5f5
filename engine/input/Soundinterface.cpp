// The layers every input source shares: checked setters, the read check on the file stream,
// rewinding and closing, the clone output and the pulse reader with the input limits.
#include "engine/input/Soundinterface.h"

#include <fstream>
#include <stdexcept>

#include "engine/common/Messages.h"

namespace Input_ns {

namespace {

using Messages_ns::kCouldNotOpen;
using Messages_ns::kCouldNotOpenOutput;
using Messages_ns::kFileWritingError;

// All these texts reach the caller as the message of an exception. The two limits on pulse length
// and pulse count are thrown as std::length_error, the rest as std::runtime_error, so a handler
// can tell them apart by type.
constexpr const char* kSamplingRateIsZero = "Sampling rate is 0";
constexpr const char* kSamplingRateTooHigh = "Sampling rate is greater than the allowed maximum";
constexpr const char* kSamplesOutOfRange = "Number of samples is outwith the valid range";
constexpr const char* kPulsesOutOfRange = "Number of pulses is outwith the valid range";
constexpr const char* kFileReadingError = "File reading error";
constexpr const char* kOutputAlreadyOpen = "An output file is already open";
constexpr const char* kPulseTooLong = "A pulse is longer than the allowed maximum";
constexpr const char* kTooManyPulses = "The maximum number of pulses has been exceeded";

}  // namespace

// ---------------------------------------------------------------------------------------------
// SamplesEssentialsLayer

void SamplesEssentialsLayer::Reset() {
  // Not 0, because OpenInput divides the number of samples by this rate.
  samplingRate_ = 1;
  durationSeconds_ = 0.0;
  numberOfSamples_ = 0;
}

// Rate, length and duration stay, so the same source can be read in another pass.
void SamplesEssentialsLayer::Restart() {
  endOfInput_ = false;
  samplePosition_ = 0;
}

void SamplesEssentialsLayer::SetSamplingRate(std::uint32_t samplesPerSecond) {
  if (samplesPerSecond == 0) {
    throw std::runtime_error(kSamplingRateIsZero);
  }
  if (samplesPerSecond > kMaxSamplingRate) {
    throw std::runtime_error(kSamplingRateTooHigh);
  }
  samplingRate_ = samplesPerSecond;
}

void SamplesEssentialsLayer::SetNumberOfSamples(std::uint64_t count) {
  if (count > kMaxNumberOfSamples) {
    throw std::runtime_error(kSamplesOutOfRange);
  }
  // The cast loses nothing after the check: a count of 0x100000000 is refused above, where a
  // 32-bit parameter would have turned it into 0.
  numberOfSamples_ = static_cast<std::uint32_t>(count);
}

void SamplesEssentialsLayer::ThrowSamplesOutOfRange() {
  throw std::runtime_error(kSamplesOutOfRange);
}

// ---------------------------------------------------------------------------------------------
// FileStreamMixin

void FileStreamMixin::AttachStream(std::unique_ptr<std::istream> stream) {
  stream_ = std::move(stream);
  // A borrowed pointer into the stream, kept for ReadByte. It is valid only while stream_ owns
  // that stream, so the two always change together.
  buffer_ = stream_ ? stream_->rdbuf() : nullptr;
}

void FileStreamMixin::DetachStream() {
  buffer_ = nullptr;
  stream_.reset();
}

int FileStreamMixin::PeekByte() {
  const int byte = stream_->peek();
  CheckRead();
  return byte;
}

std::streamsize FileStreamMixin::ReadBlock(char* bytes, std::streamsize count) {
  stream_->read(bytes, count);
  // Taken before the check, since a short read is no error: with 10 bytes asked for and 4 left,
  // the stream sets eofbit and failbit, CheckRead marks the end of input and the caller gets 4.
  const std::streamsize arrived = stream_->gcount();
  CheckRead();
  return arrived;
}

void FileStreamMixin::SkipBytes(std::streamsize count) {
  stream_->ignore(count);
  CheckRead();
}

std::int64_t FileStreamMixin::Position() {
  // tellg needs a good stream, so once the end was met the answer is -1 until the error state is
  // cleared.
  return static_cast<std::int64_t>(stream_->tellg());
}

void FileStreamMixin::CheckRead() {
  const std::ios_base::iostate state = stream_->rdstate();
  if (state == std::ios_base::goodbit) {
    return;
  }
  // The order of the tests matters. badbit comes first, so that a device error is not taken for
  // the end even when eofbit is set too. eofbit comes before the plain failure, because a read
  // that runs into the end sets failbit along with it.
  if ((state & std::ios_base::badbit) != 0) {
    ThrowFileReadingError();
  }
  if ((state & std::ios_base::eofbit) != 0) {
    owner_.SetEndOfInput();
    return;
  }
  ThrowFileReadingError();
}

void FileStreamMixin::ThrowFileReadingError() {
  throw std::runtime_error(kFileReadingError);
}

// ---------------------------------------------------------------------------------------------
// DoCloseDefaultLayer

void DoCloseDefaultLayer::Restart() {
  if (stream_) {
    // A stream that still carries failbit would ignore the seek.
    stream_->clear();
    stream_->seekg(0);  // a failed seek leaves the stream failed; the next read reports it
  }
  SamplesEssentialsLayer::Restart();
}

void DoCloseDefaultLayer::ClearErrors() {
  if (stream_) {
    stream_->clear();
  }
}

void DoCloseDefaultLayer::Close() {
  if (stream_) {
    stream_->clear();
    // Only a file has something to close; any other stream handed to OpenStream simply ends when
    // it is detached.
    if (auto* file = dynamic_cast<std::ifstream*>(stream_.get())) {
      file->close();
    }
    stream_->clear();
    // Detached before the virtual Restart below, which then finds no stream to seek in and only
    // clears the counters.
    DetachStream();
  }
  Reset();
  Restart();
}

void DoCloseDefaultLayer::CheckNotOpen() const {
  if (StreamIsOpen()) {
    throw std::runtime_error(AlreadyOpenMessage());
  }
}

void DoCloseDefaultLayer::Open(const std::string& name) {
  CheckNotOpen();
  auto file = std::make_unique<std::ifstream>(name, std::ios_base::in | std::ios_base::binary);
  if (!file->is_open()) {
    throw std::runtime_error(kCouldNotOpen + name);
  }
  OpenStream(std::move(file), name);
}

// ---------------------------------------------------------------------------------------------
// SamplesInputLayer

void SamplesInputLayer::Reset() {
  SamplesEssentialsLayer::Reset();
  dataStart_ = 0;
  dataEnd_ = 0;
  bitsPerSample_ = 0;
  channels_ = 0;
}

std::uint64_t SamplesInputLayer::SkipSamples(std::uint64_t count) {
  std::uint64_t skipped = 0;
  while (skipped < count) {
    const auto [sample, atEnd] = ReadSample();
    // The read that meets the end delivers no sample and is not counted: with 4 samples left and a
    // count of 10, the fifth read stops the loop and 4 is returned.
    if (atEnd || EndOfInput()) break;
    ++skipped;
  }
  // The position moves here in one step; a ReadSample that moved it as well would count every
  // sample twice.
  AdvanceSamplePosition(skipped);
  return skipped;
}

void SamplesInputLayer::GoToDataStart() {
  // Neither end of input nor the sample position is cleared here; that is the work of Restart,
  // which has to come first when a new pass begins.
  if (stream_ && !stream_->fail()) {
    stream_->seekg(static_cast<std::streamoff>(dataStart_));
  }
  AfterGoToDataStart();
}

// ---------------------------------------------------------------------------------------------
// CloningMixIn

void CloningMixIn::CloneSample(std::int8_t sample) {
  // Signed to unsigned: -128 becomes 0, 0 becomes 128 and 127 becomes 255. The sum is an int, so
  // it cannot overflow.
  WriteCloneByte(static_cast<std::uint8_t>(sample + 128));
  // Reached only when the byte was written, since WriteCloneByte throws otherwise.
  ++clonedSamples_;
}

void CloningMixIn::OpenClone(const std::string& name) {
  if (clone_) {
    throw std::runtime_error(kOutputAlreadyOpen);
  }
  auto file = std::make_unique<std::ofstream>(
      name, std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
  if (!file->is_open()) {
    throw std::runtime_error(kCouldNotOpenOutput);
  }
  // Stored only once the file is open, so a failed attempt leaves no clone behind and can be
  // repeated.
  clone_ = std::move(file);
}

void CloningMixIn::OpenCloneStream(std::unique_ptr<std::ostream> stream) {
  if (clone_) {
    throw std::runtime_error(kOutputAlreadyOpen);
  }
  clone_ = std::move(stream);
}

void CloningMixIn::CloseClone() {
  if (clone_) {
    clone_->flush();
    bool written = !clone_->fail();
    if (auto* file = dynamic_cast<std::ofstream*>(clone_.get())) {
      file->close();
      written = written && !file->fail();
    }
    // Released before the throw, so that after an error a second call does nothing and a new clone
    // can be opened.
    clone_.reset();
    if (!written) {
      throw std::runtime_error(kFileWritingError);
    }
  }
}

void CloningMixIn::WriteCloneByte(std::uint8_t byte) {
  // With no clone open the error is the same as for a failed write.
  if (!clone_ || !clone_->put(static_cast<char>(byte))) {
    throw std::runtime_error(kFileWritingError);
  }
}

void SamplesInputWithCloningInterface::Restart() {
  SamplesInputInterface::Restart();
  // The clone itself stays open across a restart.
  clonedSamples_ = 0;
}

// ---------------------------------------------------------------------------------------------
// PulsesInputLayer

void PulsesInputLayer::Reset() {
  // The opening watcher is left alone, so it outlasts a Close; the count of pulses read is cleared
  // by Restart.
  SamplesEssentialsLayer::Reset();
  numberOfPulses_ = 0;
  initialLevel_ = InitialLevel::None;
  dataStart_ = 0;
}

void PulsesInputLayer::Restart() {
  pulsesRead_ = 0;
  DoCloseDefaultLayer::Restart();
}

void PulsesInputLayer::GoToDataStart() {
  if (stream_ && !stream_->fail()) {
    stream_->seekg(static_cast<std::streamoff>(dataStart_));
  }
  AfterGoToDataStart();
}

void PulsesInputLayer::SetNumberOfPulses(std::uint32_t count) {
  if (count > kMaxNumberOfPulses) {
    throw std::runtime_error(kPulsesOutOfRange);
  }
  numberOfPulses_ = count;
}

void PulsesInputLayer::ThrowTooManyPulses() {
  throw std::length_error(kTooManyPulses);
}

// ---------------------------------------------------------------------------------------------
// Free operations

void ThrowPulseTooLong() {
  throw std::length_error(kPulseTooLong);
}

void OpenInput(SoundInterface& source, const std::string& name) {
  try {
    source.Open(name);
  } catch (const std::exception&) {
    // Leaves the source reset and free to be opened again; the bare throw then passes on the
    // original exception with its own type.
    source.Close();
    throw;
  }
  // Extended precision, so a count near 2^32 over a rate of 1 keeps every digit.
  source.SetDurationSeconds(static_cast<double>(static_cast<long double>(source.NumberOfSamples()) /
                                                source.SamplingRate()));
}

}  // namespace Input_ns
