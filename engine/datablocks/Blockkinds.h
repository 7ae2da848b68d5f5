// The kinds of block the converter reads, as one table: for each kind its name for option -z,
// the framing of its bytes, its handler, how one of its blocks is handled once read, and how
// it begins and ends on tape. The driver, the data formats, the byte reader and the listing
// look a kind up here instead of asking which kind it is. Data blocks stage.
//
// Adding a kind of block is one row in Blockkinds.cpp and one handler (see
// docs/architecture.md, "Adding a block kind").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace DataBlockProcessing_ns {
class DataFoundPolymorphicInterface;
}  // namespace DataBlockProcessing_ns

namespace DataBlockProcessing_ns {

enum class BlockKind : std::uint8_t {
  kBBC,      // BBC Micro standard blocks: header with CRC, data with CRC
  kAtom,     // Acorn Atom blocks: header block, data block, check byte
  kDefined,  // plain bytes in a framing given by option -z (8N1, 7E2, ...), checked by no one
};

/// What handling one block read in whole came to; the driver records it.
struct BlockOutcome {
  /// The block failed its checks (it was still written as read).
  bool defective = false;
  /// A block went to the UEF file.
  bool written = false;
  /// The block written is the whole one that the pieces of earlier defective blocks make.
  bool writtenFromFragments = false;
  /// A defective BBC block whose pieces make no good block: the recovery reading may help.
  bool misread = false;
};

struct BlockKindRow {
  BlockKind kind;
  /// The name option -z gives the kind; nullptr for a defined format, named by its framing.
  const char* formatName;
  /// The framing of a byte: data bits, parity letter, stop bits. Stop bits -1 stand for the
  /// Atom's one stop bit followed by an extra short wave. A defined format takes them from its
  /// name instead.
  std::uint8_t dataBits;
  char parity;
  std::int8_t stopBits;
  /// A byte ends with an extra short wave after its stop bit.
  bool extraShortWave;
  /// Columns of the file name in a "Found : " line.
  std::size_t nameColumns;
  /// The handler whose data queue collects the block and that checks and writes it.
  DataBlockProcessing_ns::DataFoundPolymorphicInterface& (*handler)();
  /// Handles a block read in whole: checks, writes and lists it.
  BlockOutcome (*handle)();
  /// Its blocks belong to a run whose state outlives each block (the Atom's header, data block
  /// and check byte): the run begins where the kind's entry takes effect, and ends at another.
  bool formsRun;
  /// A data block is followed at once, without a carrier tone, by a check byte.
  bool checkByteFollowsData;
  /// A defective block may be read again by the recovery reading (-r).
  bool recoverable;
};

/// The row of a kind.
const BlockKindRow& KindRow(BlockKind kind);
/// The row of a -z name: "BBC", "ATM", or any other valid name for the defined formats.
const BlockKindRow& KindNamed(const std::string& formatName);

}  // namespace DataBlockProcessing_ns
