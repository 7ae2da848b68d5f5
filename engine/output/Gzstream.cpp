// The gzip output stream over zlib's gzip file functions. Output stage.
#include "engine/output/Gzstream.h"

#include <zlib.h>

#include "platform/Files.h"

namespace GZStream_ns {

namespace {
/// zlib's defaults: default compression level and strategy, a plain gzip member header.
constexpr const char* kWriteMode = "wb";
}  // namespace

GZStreamBuf::GZStreamBuf() = default;

GZStreamBuf::~GZStreamBuf() {
  // The result is dropped here, so a caller that must know whether the file was completed calls
  // close() itself.
  if (is_open()) close();
}

void GZStreamBuf::Started(gzFile_s* file) {
  file_ = file;
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

GZStreamBuf* GZStreamBuf::open(const char* name) {
  if (is_open()) return nullptr;
  gzFile file = gzopen(name, kWriteMode);
  if (file == nullptr) return nullptr;
  Started(file);
  return this;
}

GZStreamBuf* GZStreamBuf::open(int fileDescriptor) {
  gzFile file = is_open() ? nullptr : gzdopen(fileDescriptor, kWriteMode);
  if (file == nullptr) {
    // A failed gzdopen leaves the descriptor open, so without this it would leak.
    Platform_ns::CloseFile(fileDescriptor);
    return nullptr;
  }
  Started(file);
  return this;
}

GZStreamBuf* GZStreamBuf::close() {
  if (!is_open()) return nullptr;
  // Pending bytes must go out before gzclose frees the zlib state. gzclose runs even after a
  // failed write, so the file is released either way.
  const bool written = WritePutArea();
  const bool closed = gzclose(file_) == Z_OK;
  file_ = nullptr;
  // With no put area, the next character goes to overflow(), which refuses it while no file is
  // open.
  setp(nullptr, nullptr);
  return written && closed ? this : nullptr;
}

bool GZStreamBuf::WritePutArea() {
  const std::ptrdiff_t pending = pptr() - pbase();
  if (pending > 0) {
    const auto count = static_cast<unsigned>(pending);
    if (gzwrite(file_, pbase(), count) != static_cast<int>(count)) return false;
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return true;
}

// The 4097th character arrives here with the 4096-byte put area full: the area is written and
// restarted, and the character becomes its first byte.
GZStreamBuf::int_type GZStreamBuf::overflow(int_type character) {
  if (!is_open() || !WritePutArea()) return traits_type::eof();
  if (!traits_type::eq_int_type(character, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(character);
    pbump(1);
  }
  return traits_type::not_eof(character);
}

int GZStreamBuf::sync() {
  if (!is_open()) return 0;
  // The bytes reach zlib, which may hold them back until close().
  return WritePutArea() ? 0 : -1;
}

void ogzstream::open(const char* name) {
  if (buffer_.open(name) == nullptr) {
    setstate(std::ios::badbit);
  } else {
    clear();
  }
}

void ogzstream::open(int fileDescriptor) {
  if (buffer_.open(fileDescriptor) == nullptr) {
    setstate(std::ios::badbit);
  } else {
    // Drops a badbit left by an earlier failed open or close.
    clear();
  }
}

void ogzstream::close() {
  if (buffer_.is_open() && buffer_.close() == nullptr) setstate(std::ios::badbit);
}

}  // namespace GZStream_ns
