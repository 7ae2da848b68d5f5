// The gzip output stream: an ordinary output stream whose bytes are compressed by zlib's gzip
// file functions into one standard gzip member. Output stage; used to write the UEF file.
#pragma once

#include <array>
#include <cstddef>
#include <ios>
#include <ostream>
#include <streambuf>

#include "engine/common/Noncopyable.h"

struct gzFile_s;

namespace GZStream_ns {

/// Collects bytes in a put area and hands each full area to zlib. Writing only.
class GZStreamBuf : public std::streambuf, Common_ns::noncopyable {
 public:
  GZStreamBuf();
  ~GZStreamBuf() override;

  /// Creates (or truncates) the named file for gzip output. Null when already open or when the
  /// file cannot be created.
  GZStreamBuf* open(const char* name);
  /// Takes over a file descriptor open for writing: from now on this buffer closes it, at once
  /// when it cannot be taken over. Null when already open or when zlib refuses it.
  GZStreamBuf* open(int fileDescriptor);
  /// Writes out what is buffered and ends the gzip member. Null when not open, or when zlib
  /// could not write everything or close the file.
  GZStreamBuf* close();
  bool is_open() const { return file_ != nullptr; }

 protected:
  int_type overflow(int_type character) override;
  int sync() override;

 private:
  static constexpr std::size_t kBufferBytes = 4096;

  /// Hands the put area to zlib and starts it again; false when zlib did not take all of it.
  bool WritePutArea();
  void Started(gzFile_s* file);

  gzFile_s* file_ = nullptr;
  std::array<char, kBufferBytes> buffer_{};
};

/// Holds the buffer so that it exists before the output stream that uses it is built.
class GZStreamBase : virtual public std::ios {
 public:
  GZStreamBase() { init(&buffer_); }
  bool is_open() const { return buffer_.is_open(); }

 protected:
  GZStreamBuf buffer_;
};

/// Output stream into a gzip file. A file that cannot be opened, a write that zlib does not take
/// and a failing close each leave the stream bad.
class ogzstream : public GZStreamBase, public std::ostream {
 public:
  ogzstream() : std::ostream(&buffer_) {}
  void open(const char* name);
  void open(int fileDescriptor);
  void close();
};

}  // namespace GZStream_ns
