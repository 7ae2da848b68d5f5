// Test support: the example recording, built from the tape writer with fixed contents and a
// fixed seed.
#include "tests/support/ExampleTape.h"

#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"

namespace TestSupport {

namespace {

constexpr std::uint32_t kExampleRateHz = 44100;
constexpr double kExampleSpeed = 0.985;
constexpr double kExampleJitter = 0.01;
constexpr std::uint64_t kExampleSeed = 2301;
constexpr double kLeadingSilenceSeconds = 0.5;

// A short BASIC-like listing as text, repeated to the wanted size.
std::vector<std::uint8_t> TextBytes(std::size_t size) {
  const std::string listing = "10 PRINT \"HELLO FROM KASPREL\"\r20 GOTO 10\r";
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < size; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(listing[i % listing.size()]));
  }
  return bytes;
}

// A table of values stepping by 7.
std::vector<std::uint8_t> TableBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
  return bytes;
}

// Bytes that look like machine code: a small linear congruential generator, high bits.
std::vector<std::uint8_t> CodeBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245U + 12345U;
    bytes.push_back(static_cast<std::uint8_t>(state >> 16));
  }
  return bytes;
}

}  // namespace

ExampleTape MakeExampleTape() {
  struct Content {
    const char* name;
    std::uint32_t load;
    std::uint32_t exec;
    std::vector<std::uint8_t> data;
  };
  const Content contents[] = {
      {"HELLO", 0x1900, 0x8023, TextBytes(300)},
      {"DATA", 0x3000, 0x3000, TableBytes(600)},
      {"GAME", 0x1100, 0x1100, CodeBytes(900)},
  };

  ExampleTape example;
  TapeWriter tape;
  tape.Gap(kLeadingSilenceSeconds);
  for (const Content& content : contents) {
    BbcFileOptions options;
    options.name = content.name;
    options.loadAddress = content.load;
    options.execAddress = content.exec;
    options.data = content.data;
    example.files.push_back(
        {content.name, content.load, content.exec, WriteBbcFile(tape, options)});
  }

  Realism realism;
  realism.speed = kExampleSpeed;
  realism.jitter = kExampleJitter;
  realism.seed = kExampleSeed;
  const Pulses pulses = RenderPulses(tape.Halves(), kExampleRateHz, realism);
  example.csw = CswBytes(pulses, CswCompression::ZRle);
  return example;
}

}  // namespace TestSupport
