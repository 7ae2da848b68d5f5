// Small helpers for the output tests: reading a file back, bytes that do not compress, and
// exact error texts. Temporary folders and inflating come from tests/support.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TapeBytes.h"
#include "tests/support/TempDir.h"

namespace OutputTestSupport {

using Bytes = std::vector<std::uint8_t>;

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
