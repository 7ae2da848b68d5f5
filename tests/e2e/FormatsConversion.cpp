// End-to-end support for the Atom and data-format runs: rendering, running the standard
// launcher, and reading what it wrote.
#include "tests/e2e/FormatsConversion.h"

#include <iomanip>
#include <sstream>

#include "tests/support/LauncherRun.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeRendering.h"

namespace FormatsEndToEnd {

namespace {

constexpr std::uint32_t kRecordingRateHz = 44100;
constexpr const char* kInputName = "tape.csw";

}  // namespace

// Options are appended after the fixed input and "-c" arguments, so a caller can add switches but
// not replace the input name. The realism values are constants, so tests calling this differ only
// in the tape and the options.
Conversion Convert(const TestSupport::TapeWriter& tape, const std::vector<std::string>& options) {
  TestSupport::Realism realism;
  realism.speed = 0.99;
  realism.jitter = 0.01;
  realism.seed = 5;
  std::vector<std::string> arguments{"-i", kInputName, "-c"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const TestSupport::LauncherRun run(
      TestSupport::Edition::kStandard, arguments,
      {{kInputName,
        TestSupport::TapeCsw(tape.Halves(), {.rateHz = kRecordingRateHz, .realism = realism})}});

  Conversion conversion;
  conversion.run = run.Process();
  // Each output is read only if it exists in the run folder. When the launcher writes none, uef
  // and log keep their initial state while run still holds the process result, so a test can
  // examine a failed conversion too.
  if (run.Folder().Exists(TestSupport::UefNameFor(TestSupport::Edition::kStandard, kInputName))) {
    conversion.uef = run.Uef(kInputName);
  }
  if (run.Folder().Exists(TestSupport::LogNameFor(kInputName))) {
    conversion.log = run.Log(kInputName);
  }
  return conversion;
}

// Formats into a local stream, so the hex base and zero fill don't leak into the caller's stream.
// Id 0x100 with payload 0A FF prints as "chunk 0x0100: 0a ff".
void PrintTo(const Chunk& chunk, std::ostream* out) {
  std::ostringstream text;
  text << "chunk 0x" << std::hex << std::setfill('0') << std::setw(4) << chunk.id << ":";
  for (const std::uint8_t byte : chunk.payload) {
    // The width resets after each number and must be set again, while hex and the fill persist.
    // Without the cast, the byte would print as a character.
    text << ' ' << std::setw(2) << static_cast<unsigned>(byte);
  }
  *out << text.str();
}

// Results follow the order of the file, not that of ids, so comparisons also check chunk order. An
// id listed twice would add its chunks twice.
std::vector<Chunk> ChunksWithIds(const TestSupport::UefFile& file,
                                 std::initializer_list<std::uint16_t> ids) {
  std::vector<Chunk> chunks;
  for (const TestSupport::UefChunk& chunk : file.chunks) {
    for (const std::uint16_t id : ids) {
      if (chunk.id == id) {
        chunks.push_back(Chunk{chunk.id, chunk.payload});
      }
    }
  }
  return chunks;
}

Chunk ImplicitData(const Bytes& bytes) {
  return Chunk{TestSupport::kUefImplicitDataChunk, bytes};
}

Chunk DefinedData(std::uint8_t dataBits, char parity, std::int8_t stopBits, const Bytes& bytes) {
  // Three format bytes precede the data. For 8, 'N' and -1 they are 08 4E FF, since the cast turns
  // -1 into 255.
  Bytes payload{dataBits, static_cast<std::uint8_t>(parity), static_cast<std::uint8_t>(stopBits)};
  payload.insert(payload.end(), bytes.begin(), bytes.end());
  return Chunk{TestSupport::kUefDefinedDataChunk, payload};
}

// Header and data become separate defined chunks, and the check byte follows alone in an implicit
// one. An expected list must keep this order and split.
std::vector<Chunk> AtomBlockChunks(const TestSupport::AtomBlockBytes& block) {
  constexpr std::int8_t kAtomStopBits = -1;
  return {DefinedData(8, 'N', kAtomStopBits, block.header),
          DefinedData(8, 'N', kAtomStopBits, block.data), ImplicitData({block.checkByte})};
}

Bytes Pattern(std::size_t size, unsigned seed, std::uint8_t mask) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // The shifted term changes the step at every fourth byte. With seed 3 and mask 0xFF, index 1
    // gives 40 and index 4 gives 3 + 148 + 1 = 152.
    bytes[i] = static_cast<std::uint8_t>((seed + i * 37 + (i >> 2)) & mask);
  }
  return bytes;
}

std::vector<Bytes> WriteShortBbcFile(TestSupport::TapeWriter& tape, const std::string& name,
                                     std::size_t size, int baud) {
  TestSupport::BbcFileOptions options;
  options.name = name;
  // The seed is the name's length, so files with equally long names and the same size carry
  // identical data.
  options.data = Pattern(size, static_cast<unsigned>(name.size()));
  options.blockSize = 24;
  options.baud = baud;
  options.leaderCyclesBeforeDummy = 600;
  options.leaderCyclesAfterDummy = 1200;
  options.interBlockCycles = 600;
  options.trailerCycles = 300;
  options.gapAfterSeconds = 0.5;
  return TestSupport::WriteBbcFile(tape, options);
}

std::vector<TestSupport::AtomBlockBytes> WriteShortAtomFile(TestSupport::TapeWriter& tape,
                                                            const std::string& name,
                                                            const Bytes& data,
                                                            std::size_t blockSize) {
  TestSupport::AtomFileOptions options;
  options.name = name;
  options.data = data;
  options.blockSize = blockSize;
  options.firstLeaderCycles = 1200;
  options.leaderCycles = 600;
  options.midCarrierCycles = 300;
  options.gapAfterBlockSeconds = 0.4;
  return TestSupport::WriteAtomFile(tape, options);
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : TestSupport::Lines(text)) {
    if (line.starts_with(prefix)) lines.push_back(line);
  }
  return lines;
}

// Counts matches without overlap, as the search resumes past each one: "aa" occurs twice in
// "aaaa". The part must not be empty, because its length is what moves the search forward.
int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace FormatsEndToEnd
