// Small helpers for the output tests: a private folder on the drive, reading a file back,
// inflating a gzip file independently of the stream that wrote it, and exact error texts.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace OutputTestSupport {

using Bytes = std::vector<std::uint8_t>;

/// A new empty folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kasprel-output-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  /// The names of everything in the folder.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

inline std::string AsText(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

/// Inflates data that must be exactly one gzip member with nothing after it.
inline Bytes Gunzip(const Bytes& compressed) {
  z_stream stream{};
  constexpr int kGzipWindowBits = 16 + MAX_WBITS;
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) throw std::runtime_error("inflateInit2");
  Bytes input = compressed;
  stream.next_in = input.data();
  stream.avail_in = static_cast<uInt>(input.size());
  Bytes output;
  int status = Z_OK;
  while (status == Z_OK) {
    std::uint8_t piece[4096];
    stream.next_out = piece;
    stream.avail_out = sizeof piece;
    status = inflate(&stream, Z_NO_FLUSH);
    output.insert(output.end(), piece, piece + (sizeof piece - stream.avail_out));
  }
  const uInt left = stream.avail_in;
  inflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("not a complete gzip member");
  if (left != 0) throw std::runtime_error("bytes after the gzip member");
  return output;
}

/// Deterministic bytes that do not compress: a linear congruential sequence.
inline Bytes NoiseBytes(std::size_t count) {
  Bytes bytes(count);
  std::uint32_t state = 12345;
  for (auto& byte : bytes) {
    state = state * 1103515245U + 12345U;
    byte = static_cast<std::uint8_t>(state >> 24U);
  }
  return bytes;
}

/// Runs action and expects a std::runtime_error with exactly this text.
template <class Action>
void ExpectRuntimeError(Action&& action, const std::string& text) {
  try {
    action();
    ADD_FAILURE() << "no error raised; expected \"" << text << "\"";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), text);
  }
}

}  // namespace OutputTestSupport
