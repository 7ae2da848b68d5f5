// Test support: the bundled example recording (examples/example.csw), a BBC tape of three small
// files, generated here so that it can be made again byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

struct ExampleFile {
  std::string name;
  std::uint32_t loadAddress = 0;
  std::uint32_t execAddress = 0;
  /// The bytes of each block from '*' to the data CRC.
  std::vector<std::vector<std::uint8_t>> blocks;
};

struct ExampleTape {
  std::vector<std::uint8_t> csw;
  std::vector<ExampleFile> files;
};

/// Builds the example: files HELLO, DATA and GAME at 1200 baud, 44100 Hz Z-RLE, 1.5 % slow with
/// 1 % jitter, seeded.
ExampleTape MakeExampleTape();

}  // namespace TestSupport
