// The data-found framework: the data queue that collects the bytes of the block being read,
// and the family of handlers that check, write and list a block once it has ended.
// Data blocks stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/common/Noncopyable.h"
#include "engine/datablocks/Blockheaders.h"

namespace DataBlockProcessing_ns {

using DataBlockProcessing_ns::ByteStore;

/// The largest block the converter reads (and the largest fragments store).
inline constexpr std::size_t kMaxBlockBytes = 0x20000;

/// The text of the length error raised when a block or the fragments store outgrows the limit.
inline constexpr const char* kBlockTooLongMessage = "Kasprel data block maximum size exceeded";

/// The shared base of all handlers.
class DataFoundMixIn : Common_ns::noncopyable {
 public:
  virtual ~DataFoundMixIn() = default;
};

/// What the driver asks of a block once it was handled.
class DataFoundInterface : Common_ns::noncopyable {
 public:
  virtual ~DataFoundInterface() = default;
  virtual bool HeaderComplete() const = 0;
  virtual bool LastBlock() const = 0;
};

/// The operations on the shared data queue that every handler has.
class DataFoundBaseLayer : public virtual DataFoundMixIn {
 public:
  /// Reports a block that does not begin with the sync bytes of its block form.
  virtual void CheckBlockStart() = 0;

  bool IsEmpty() const;
  bool HasOneByte() const;
  /// Empties the data queue and frees its storage.
  void ClearData();
  /// Appends the current byte's value. Throws a length error "Kasprel data block maximum size
  /// exceeded" when the queue already holds 131072 bytes.
  void AppendCurrentByte();
  /// The data queue as chunk 0x0104 with the block form's data bits, parity and stop bits.
  void WriteDefinedFormatBlock();
  /// CheckBlockStart, then "The following block size is N" (standard edition only).
  void ReportBlockEnd();
};

class DataFoundPolymorphicInterface : public DataFoundInterface,
                                      public DataFoundBaseLayer,
                                      public virtual DataFoundMixIn {};

/// Pellino edition: where the tape's sequence of BBC blocks stands. One for the run: a block
/// completed from fragments belongs to the same sequence as the blocks read whole.
struct BBCBlockSequence {
  /// The next block written begins a file: its lead-in carries the dummy byte.
  bool newFile = true;
  /// The block number that should come next; any other but 0 means a block was missed.
  std::int32_t expectedBlockNumber = 0;
};

/// The unit's shared state: the data queue, the handler of the current block form and the
/// Pellino edition's block sequence.
class DataFoundShared : Common_ns::noncopyable {
 public:
  ByteStore dataQueue;
  DataFoundPolymorphicInterface* currentHandler = nullptr;
  BBCBlockSequence bbcBlockSequence;
};
extern DataFoundShared* gDataFoundShared;
std::unique_ptr<DataFoundShared> CreateDataFoundShared();

/// The data queue of the block being read.
ByteStore& DataQueue();
/// The handler chosen for the current block form (chosen now if none was yet).
DataFoundPolymorphicInterface& CurrentHandler();
/// The Atom handler for an Atom block form, else the BBC handler.
void SelectHandler();
/// 0xAA, the dummy byte inside a carrier tone.
std::uint8_t DummyByte();
/// With verbose messages: "<block number> data blocks written."
void ReportBlocksWritten();
/// A file-name column of a "Found : " line: unprintable bytes as '?', padded with spaces to 10
/// columns (13 for the Atom block form); a longer name is not cut.
void ListFileName(const ByteStore& nameBytes);
/// Hexadecimal digits of a block number: 4 from 256 on, else 2.
int HexWidth(int number);
/// A block number in upper-case hexadecimal, zero-padded to HexWidth digits; the LOG stream is
/// left in decimal.
void WriteBlockNumberHex(int number);
/// The "Found : " line of a block written whole: its name column, its block number, the
/// handler's notes on it (and at the last block of a file its last-block note), then with
/// verbose messages the blocks written and, at the last block of a file, the files written.
void ListFoundBlock(const ByteStore& nameBytes, int blockNumber, const char* notes,
                    const char* lastBlockNote, bool lastBlock);
/// The whole store as chunk 0x0100 (implicit 8N1 data), marking tape data as written.
void WriteImplicitFormatChunk(const ByteStore& store);

}  // namespace DataBlockProcessing_ns
