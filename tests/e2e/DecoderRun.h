// End-to-end support: one run of a real launcher on a recording in a fresh folder, and the
// readings the decoder tests take from what it leaves behind (data blocks, LOG listing lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/LauncherRun.h"
#include "tests/support/ManifestReader.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace EndToEnd {

using TestSupport::Edition;
using TestSupport::Lines;

struct ConverterRun {
  TestSupport::RunResult process;
  /// The LOG file and the UEF file as written (gzip-compressed unless -c was given).
  std::string log;
  std::vector<std::uint8_t> uefBytes;
  TestSupport::UefFile uef;
  /// The text of each file asked for beside them, in the order asked (empty when missing).
  std::vector<std::string> files;
  /// The JSON report (<stem>json) when the run wrote one (option -j).
  std::optional<std::string> report;
  /// The CSW file that -k writes beside the UEF file (empty when there is none), and the input
  /// file as the run left it.
  std::vector<std::uint8_t> keptPulses;
  std::vector<std::uint8_t> inputAfter;
};

/// Writes the recording into a fresh folder as inputName, runs the edition's launcher there with
/// -i inputName followed by the options, with an empty settings folder (so no creator's
/// signature), and reads the UEF file and the LOG under the names the edition derives from the
/// input name. Throws std::runtime_error when either is missing. The files named in
/// besideNames (the map, the report) are read too.
ConverterRun RunConverter(Edition edition, std::span<const std::uint8_t> recording,
                          const std::string& inputName, const std::vector<std::string>& options,
                          const std::vector<std::string>& besideNames = {});

/// The LOG (or standard output, which carries the same reports) from the line after its date
/// on: the command line and the date differ between any two runs with other options.
std::vector<std::string> LogWithoutHeader(const std::string& log);
/// Chunk identifiers and contents, in order (offsets left out).
std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> ChunkContents(
    const TestSupport::UefFile& uef);

/// Standard error of a conversion without its closing summary: every line that is not part of the
/// one summary block ("Summary: " and the indented lines and nothing-found warning under it),
/// joined with newlines. Empty when standard error holds exactly one summary and nothing else;
/// says so when there is no summary or more than one.
std::string OutsideSummary(const std::string& standardError);

/// True when the text holds these lines in this order (other lines may come between).
bool HasLinesInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted);

/// What one "Found : " line of the LOG lists: the file name (without its padding) and the block
/// number (read from its hexadecimal digits).
struct Listing {
  std::string name;
  int blockNumber = 0;
  bool operator==(const Listing&) const = default;
};
std::vector<Listing> FoundListings(const std::string& log);
std::string ToString(const std::vector<Listing>& listings);

/// One block that a recording holds, as the UEF file should carry it: a 0x0100 chunk with its
/// bytes, or a 0x0104 chunk with the three format bytes (data bits, parity letter, stop bits)
/// in front of them. A damaged block's bytes are not expected back: whatever data chunks stand
/// in its place are not judged.
struct ExpectedBlock {
  std::vector<std::uint8_t> bytes;
  std::uint16_t chunkId = TestSupport::kUefImplicitDataChunk;
  std::vector<std::uint8_t> formatBytes;
  bool damaged = false;
};

/// How the UEF file carries a block of an independent recording's manifest: BBC blocks, the
/// Atom check byte and 8N1 blocks of a defined format as 0x0100; Atom header and data blocks
/// and other defined formats as 0x0104. Throws std::runtime_error on a kind it does not know.
ExpectedBlock ExpectedFromManifest(const TestSupport::ManifestBlock& block);

/// Where each expected block was found among the data chunks of a UEF file. A block may arrive
/// as several consecutive chunks (a block split by an extra stop bit) that join to its bytes.
struct BlockMatch {
  /// Empty when every block that is not damaged came back exactly, in order, with no other data
  /// chunk except in place of a damaged block; otherwise says what went wrong.
  std::string failure;
  /// Per expected block: the number of chunks it arrived in (0 for a damaged block).
  std::vector<std::size_t> pieces;
  /// Per expected block: the index of its first chunk in the file's chunk list.
  std::vector<std::size_t> firstChunk;
};
BlockMatch MatchBlocks(const TestSupport::UefFile& uef, const std::vector<ExpectedBlock>& blocks);

/// The chunk list in one line for failure messages: identifiers with their short values.
std::string ChunkSummary(const TestSupport::UefFile& uef);

}  // namespace EndToEnd
