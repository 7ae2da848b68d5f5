// The decompressor of Z-RLE pulse data. Each refill reads at most 2048 compressed bytes and
// inflates into the empty 2048-byte output buffer with a synchronising flush; nothing is
// allocated after inflate is first initialised.
#include "engine/input/Zstream.h"

#include <stdexcept>

namespace Input_ns {

namespace {

constexpr const char* kNotInitialising = "Zstream not initialising";
constexpr const char* kMajorReadingError = "Major file reading error";
constexpr const char* kDecompressingError = "Decompressing Z Stream error";

// zlib checks only the major digit of the version it is given against its own.
constexpr const char* kZlibVersion = "1.2.3";

}  // namespace

ZStream::ZStream() = default;

ZStream::~ZStream() {
  if (initialised_) {
    inflateEnd(&inflater_);
  }
}

void ZStream::Clear() {
  inflater_.next_in = input_;
  inflater_.avail_in = 0;
  outputWasFull_ = false;
  produced_ = 0;
  position_ = 0;
}

bool ZStream::Start(std::istream& file) {
  Clear();
  if (!initialised_) {
    inflater_.zalloc = Z_NULL;
    inflater_.zfree = Z_NULL;
    inflater_.opaque = Z_NULL;
    if (inflateInit_(&inflater_, kZlibVersion, static_cast<int>(sizeof(z_stream))) != Z_OK) {
      throw std::runtime_error(kNotInitialising);
    }
    initialised_ = true;
  } else if (inflateReset(&inflater_) != Z_OK) {
    throw std::runtime_error(kNotInitialising);
  }
  return Refill(file);
}

bool ZStream::Refill(std::istream& file) {
  position_ = 0;
  produced_ = 0;
  for (;;) {
    if (inflater_.avail_in == 0) {
      file.read(reinterpret_cast<char*>(input_), static_cast<std::streamsize>(kBufferBytes));
      if (file.bad()) {
        throw std::runtime_error(kMajorReadingError);
      }
      const auto arrived = static_cast<uInt>(file.gcount());
      if (arrived == 0 && !outputWasFull_) {
        return false;
      }
      inflater_.next_in = input_;
      inflater_.avail_in = arrived;
    }
    const uInt compressedBefore = inflater_.avail_in;
    inflater_.next_out = output_;
    inflater_.avail_out = static_cast<uInt>(kBufferBytes);
    const int result = inflate(&inflater_, Z_SYNC_FLUSH);
    produced_ = kBufferBytes - inflater_.avail_out;
    outputWasFull_ = inflater_.avail_out == 0;
    if (result == Z_BUF_ERROR && compressedBefore == 0) {
      return false;  // the file is exhausted and zlib held nothing back
    }
    if (result != Z_OK && result != Z_STREAM_END) {
      throw std::runtime_error(kDecompressingError);
    }
    if (produced_ > 0) {
      return true;
    }
    // Nothing came out. After the end of the zlib stream, or when zlib took no byte, whatever
    // remains can never inflate: the data ends here rather than handing out stale bytes.
    if (result == Z_STREAM_END || inflater_.avail_in == compressedBefore) {
      return false;
    }
  }
}

}  // namespace Input_ns
