// What a WAV, RF64 or W64 file declares as the size of its sound data, against the bytes that
// really follow the data chunk's header. Recorders that crash or are stopped hard leave the
// size at 0 (written before the sound, never brought up to date) or at 0xFFFFFFFF (a streaming
// writer that never knew it), and a copy that broke off declares more than it holds. Input
// stage.
#pragma once

#include <cstdint>
#include <streambuf>

namespace Input_ns {

struct DeclaredDataSize {
  enum class Verdict : std::uint8_t {
    kNotFound,    // not one of these containers, or no data chunk header in the file
    kAsDeclared,  // the data chunk holds what it says (or the file goes on after it)
    kZero,        // the size is 0, and sound follows
    kUnknown,     // a plain WAV whose size is 0xFFFFFFFF
    kPastEnd,     // the size reaches past the end of the file
  };
  Verdict verdict = Verdict::kNotFound;
  /// Where the size field lies in the file, and its width (4 or 8 bytes).
  std::int64_t fieldOffset = -1;
  int fieldBytes = 0;
  /// The size as declared, and the bytes from the start of the sound to the end of the file.
  std::uint64_t declared = 0;
  std::uint64_t held = 0;
  /// The value the size field must hold to cover the sound to the end of the file (a W64 size
  /// counts the chunk's own 24-byte header too; a plain WAV's size stops below 0xFFFFFFFF).
  std::uint64_t wholeFieldValue = 0;
};

/// Walks the chunks up to the data chunk; leaves the stream at byte 0.
DeclaredDataSize CheckDeclaredDataSize(std::streambuf& bytes);

}  // namespace Input_ns
