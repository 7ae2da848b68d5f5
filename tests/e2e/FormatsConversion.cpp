// End-to-end support for the Atom and data-format runs: rendering, running the standard
// launcher, and reading what it wrote.
#include "tests/e2e/FormatsConversion.h"

#include <filesystem>
#include <iomanip>
#include <sstream>

#include "tests/support/TapeBytes.h"
#include "tests/support/TapeRendering.h"

namespace FormatsEndToEnd {

namespace {

constexpr std::uint32_t kRecordingRateHz = 44100;
constexpr const char* kInputName = "tape.csw";
// The standard edition names its outputs after the input's stem "tape.".
constexpr const char* kUefName = "tape.hq.uef";
constexpr const char* kLogName = "tape.log";

}  // namespace

Conversion Convert(const TestSupport::TapeWriter& tape, const std::vector<std::string>& options) {
  TestSupport::Realism realism;
  realism.speed = 0.99;
  realism.jitter = 0.01;
  realism.seed = 5;
  const TestSupport::Pulses pulses =
      TestSupport::RenderPulses(tape.Halves(), kRecordingRateHz, realism);
  const TestSupport::TempDir folder;
  const std::filesystem::path input =
      folder.Write(kInputName, TestSupport::CswBytes(pulses, TestSupport::CswCompression::ZRle));

  std::vector<std::string> arguments{"-i", input.string(), "-c"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  TestSupport::RunOptions runOptions;
  // The creator's signature is read from the per-user settings: keep the user's own out of it.
  runOptions.environment = {{"XDG_CONFIG_HOME", folder.Path().string()}};

  Conversion conversion;
  conversion.run = TestSupport::RunProgram(std::filesystem::path(KASPREL_BINARY_DIR) / "Kasprel",
                                           arguments, runOptions);
  if (folder.Exists(kUefName)) {
    conversion.uef = TestSupport::ReadUefFile(folder.File(kUefName));
  }
  if (folder.Exists(kLogName)) {
    conversion.log = folder.ReadText(kLogName);
  }
  return conversion;
}

void PrintTo(const Chunk& chunk, std::ostream* out) {
  std::ostringstream text;
  text << "chunk 0x" << std::hex << std::setfill('0') << std::setw(4) << chunk.id << ":";
  for (const std::uint8_t byte : chunk.payload) {
    text << ' ' << std::setw(2) << static_cast<unsigned>(byte);
  }
  *out << text.str();
}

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
  Bytes payload{dataBits, static_cast<std::uint8_t>(parity), static_cast<std::uint8_t>(stopBits)};
  payload.insert(payload.end(), bytes.begin(), bytes.end());
  return Chunk{TestSupport::kUefDefinedDataChunk, payload};
}

std::vector<Chunk> AtomBlockChunks(const TestSupport::AtomBlockBytes& block) {
  constexpr std::int8_t kAtomStopBits = -1;
  return {DefinedData(8, 'N', kAtomStopBits, block.header),
          DefinedData(8, 'N', kAtomStopBits, block.data), ImplicitData({block.checkByte})};
}

Bytes Pattern(std::size_t size, unsigned seed, std::uint8_t mask) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>((seed + i * 37 + (i >> 2)) & mask);
  }
  return bytes;
}

std::vector<Bytes> WriteShortBbcFile(TestSupport::TapeWriter& tape, const std::string& name,
                                     std::size_t size, int baud) {
  TestSupport::BbcFileOptions options;
  options.name = name;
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
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    if (line.rfind(prefix, 0) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace FormatsEndToEnd
