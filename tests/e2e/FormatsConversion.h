// End-to-end support for the Atom and data-format runs: a tape built in code is rendered as a
// CSW recording, converted by the standard launcher with the options under test, and the UEF
// file, the LOG and the console output come back for the checks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/TapeFiles.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace FormatsEndToEnd {

using Bytes = std::vector<std::uint8_t>;

struct Conversion {
  TestSupport::RunResult run;
  TestSupport::UefFile uef;
  std::string log;
};

/// Renders the tape as a Z-RLE CSW file at 44100 Hz (1 % slow, 1 % jitter, seeded), runs
/// `Kasprel -i <file> -c <options>` on it and reads back the uncompressed UEF file and the LOG.
Conversion Convert(const TestSupport::TapeWriter& tape, const std::vector<std::string>& options);

/// A chunk as the checks compare it: its identifier and payload.
struct Chunk {
  std::uint16_t id = 0;
  Bytes payload;
  bool operator==(const Chunk&) const = default;
};
void PrintTo(const Chunk& chunk, std::ostream* out);

/// The chunks with the given identifiers, in file order.
std::vector<Chunk> ChunksWithIds(const TestSupport::UefFile& file,
                                 std::initializer_list<std::uint16_t> ids);

/// Chunk 0x0100 with the bytes as they are.
Chunk ImplicitData(const Bytes& bytes);
/// Chunk 0x0104: data bits, parity letter, stop bits (a signed byte), then the bytes.
Chunk DefinedData(std::uint8_t dataBits, char parity, std::int8_t stopBits, const Bytes& bytes);

/// The chunks of one Atom block: header and data as 0x0104 with 08 4E FF (8 data bits, no
/// parity, the Atom's extra wave), the check byte as a one-byte 0x0100.
std::vector<Chunk> AtomBlockChunks(const TestSupport::AtomBlockBytes& block);

/// Bytes that vary from byte to byte and with the seed, cut to the mask (0x7F for 7 data bits).
Bytes Pattern(std::size_t size, unsigned seed, std::uint8_t mask = 0xFF);

/// A BBC file in blocks of 24 bytes with short leaders, so that a tape of several files stays
/// a few seconds long; returns each block's bytes from '*' to the data CRC.
std::vector<Bytes> WriteShortBbcFile(TestSupport::TapeWriter& tape, const std::string& name,
                                     std::size_t size, int baud = 1200);
/// An Atom file at 300 baud with short leaders; returns each block's header, data and check byte.
std::vector<TestSupport::AtomBlockBytes> WriteShortAtomFile(TestSupport::TapeWriter& tape,
                                                            const std::string& name,
                                                            const Bytes& data,
                                                            std::size_t blockSize);

/// The lines of a text that begin with the prefix, without their newline.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix);
/// How often a part occurs in a text.
int Occurrences(const std::string& text, const std::string& part);

}  // namespace FormatsEndToEnd
