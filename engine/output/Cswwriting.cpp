// Keeping the pulses as a CSW file. The layout written (numbers little-endian):
//
// | Offset | Size | Field                | Value                                           |
// |--------|------|----------------------|-------------------------------------------------|
// | 0x00   | 22   | signature            | "Compressed Square Wave"                        |
// | 0x16   | 1    | terminator           | 0x1A                                            |
// | 0x17   | 2    | version              | 2.0                                             |
// | 0x19   | 4    | sampling rate        | the audio file's own                            |
// | 0x1D   | 4    | number of pulses     | every pulse of the recording                    |
// | 0x21   | 1    | compression          | 2, Z-RLE                                        |
// | 0x22   | 1    | flags                | bit 0: the first pulse is high                  |
// | 0x23   | 1    | header extension     | 0                                               |
// | 0x24   | 16   | encoding application | "Kasprel", then NUL bytes                       |
// | 0x34   | rest | one zlib stream      | RLE: a byte 1 to 255, or 0 and 32 bits          |
//
// The pulses are read twice: once to count them for the header, once to write them, so that
// the file is written front to back and never held in memory. Output stage.
#include "engine/output/Cswwriting.h"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/common/Interruption.h"
#include "engine/common/Messages.h"
#include "engine/common/Outputfile.h"
#include "engine/input/Cswlayout.h"
#include "engine/input/Soundinterface.h"

namespace OutputFiles_ns {

namespace {

using Messages_ns::kCouldNotOpen;

constexpr const char* kErrorWriting = "Error writing ";
namespace Csw = Input_ns::Csw;

constexpr std::uint8_t kMinorVersion = 0;
constexpr char kEncodingApplication[] = "Kasprel";
constexpr std::size_t kBufferBytes = 1 << 16;

void PutUInt32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

/// The kept CSW file, written completely or not at all (see engine/common/Outputfile.h).
class NewFile {
 public:
  explicit NewFile(const std::string& name) : name_(name) {
    std::optional<std::string> refusal;
    {
      // A named pipe waits for its reader; a console control signal ends the wait.
      const Interruption_ns::BreakableWait wait;
      refusal = file_.Open(name);
    }
    if (refusal) {
      // A signal that broke off the wait for a pipe's reader ends the run as an interruption.
      Interruption_ns::CheckForInterruption();
      throw std::runtime_error(kCouldNotOpen + name + ": " + *refusal);
    }
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  void Write(const std::uint8_t* bytes, std::size_t count) {
    if (!file_.Write(bytes, count)) Fail(std::strerror(errno));
  }
  void Complete() {
    if (!file_.Close()) Fail(std::strerror(errno));
    if (const std::error_code error = file_.PutInPlace()) Fail(error.message());
  }

 private:
  [[noreturn]] void Fail(const std::string& reason) const {
    throw std::runtime_error(kErrorWriting + name_ + ": " + reason);
  }

  std::string name_;
  OutputFile_ns::OutputFile file_;
};

/// Deflates RLE bytes into the file as they come.
class Deflater {
 public:
  explicit Deflater(NewFile& file) : file_(file) {
    if (deflateInit(&stream_, Z_BEST_COMPRESSION) != Z_OK) {
      throw std::runtime_error("Could not start the compressor");
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void Put(std::uint8_t byte) {
    pending_[pendingBytes_++] = byte;
    if (pendingBytes_ == pending_.size()) Run(Z_NO_FLUSH);
  }
  void Finish() { Run(Z_FINISH); }

 private:
  void Run(int flush) {
    stream_.next_in = pending_.data();
    stream_.avail_in = static_cast<uInt>(pendingBytes_);
    int result = Z_OK;
    do {
      stream_.next_out = output_.data();
      stream_.avail_out = static_cast<uInt>(output_.size());
      result = deflate(&stream_, flush);
      file_.Write(output_.data(), output_.size() - stream_.avail_out);
    } while (stream_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    pendingBytes_ = 0;
  }

  NewFile& file_;
  z_stream stream_{};
  std::array<std::uint8_t, kBufferBytes> pending_{};
  std::size_t pendingBytes_ = 0;
  std::array<std::uint8_t, kBufferBytes> output_{};
};

std::uint32_t CountPulses(Input_ns::PulsesInputLayer& source) {
  source.Restart();
  source.GoToDataStart();
  std::uint32_t pulses = 0;
  while (Input_ns::ReadCheckedPulse(source) != 0) {
    ++pulses;
    if ((pulses & 0xFFFFu) == 0) Interruption_ns::CheckForInterruption();
  }
  return pulses;
}

}  // namespace

void WriteKeptPulses(const std::string& name, Input_ns::PulsesInputLayer& source) {
  const std::uint32_t pulses = CountPulses(source);

  std::vector<std::uint8_t> header(Csw::kSignature, Csw::kSignature + Csw::kSignatureBytes);
  header.push_back(Csw::kSignatureEnd);
  header.push_back(Csw::kSecondMajorVersion);
  header.push_back(kMinorVersion);
  PutUInt32(header, source.SamplingRate());
  PutUInt32(header, pulses);
  header.push_back(Csw::kCompressionZRLE);
  header.push_back(source.Level() == Input_ns::PulsesInputLayer::InitialLevel::High
                       ? Csw::kFlagInitialLevelHigh
                       : 0);
  header.push_back(0);  // no header extension
  std::array<std::uint8_t, Csw::kEncodingApplicationBytes> application{};
  std::memcpy(application.data(), kEncodingApplication, sizeof(kEncodingApplication) - 1);
  header.insert(header.end(), application.begin(), application.end());

  NewFile file(name);
  file.Write(header.data(), header.size());
  Deflater deflater(file);
  source.Restart();
  source.GoToDataStart();
  std::uint32_t written = 0;
  while (const std::uint32_t length = Input_ns::ReadCheckedPulse(source)) {
    if (length <= Csw::kLongestShortPulse) {
      deflater.Put(static_cast<std::uint8_t>(length));
    } else {
      deflater.Put(Csw::kLongPulseMarker);
      for (int shift = 0; shift < 32; shift += 8) {
        deflater.Put(static_cast<std::uint8_t>(length >> shift));
      }
    }
    if ((++written & 0xFFFFu) == 0) Interruption_ns::CheckForInterruption();
  }
  deflater.Finish();
  file.Complete();
}

}  // namespace OutputFiles_ns
