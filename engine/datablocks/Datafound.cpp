// The data-found framework: the data queue, the choice of handler and the LOG and chunk helpers
// that the handlers share. Data blocks stage.
#include "engine/datablocks/Datafound.h"

#include <iomanip>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Blockkinds.h"
#include "engine/found/Foundsequences.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/results/Tapefindings.h"

namespace DataBlockProcessing_ns {

namespace {

// Acorn tapes put this byte (0b10101010) inside the carrier tone in front of a block.
constexpr std::uint8_t kDummyByte = 0xAA;

// Block numbers of 256 and more are listed with four hexadecimal digits, smaller ones with two.
constexpr int kFirstWideBlockNumber = 256;
constexpr int kNarrowHexDigits = 2;
constexpr int kWideHexDigits = 4;

// Chunk 0x0104 begins with three format bytes: data bits, parity letter, stop bits (signed).
constexpr std::size_t kDefinedFormatHeaderBytes = 3;

constexpr const char* kBlockSizeText = "The following block size is ";
constexpr const char* kBlocksWrittenText = " data blocks written.\n";
constexpr const char* kFoundText = "Found : ";
constexpr const char* kFilesWrittenText = " ordinary files written.\n";

std::ostream& LogStream() {
  return OutputFiles_ns::gLog->Stream();
}

// Copies the store behind reserveFront zero bytes, so that a caller can fill in a header without
// moving the data: with 3 in front, a store of 256 bytes gives 259, its first byte at index 3.
// Reserving the full size first keeps this to one allocation.
std::vector<std::uint8_t> ToBytes(const ByteStore& store, std::size_t reserveFront) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(reserveFront + store.size());
  bytes.resize(reserveFront);
  bytes.insert(bytes.end(), store.begin(), store.end());
  return bytes;
}

}  // namespace

bool DataFoundBaseLayer::IsEmpty() const {
  return DataQueue().empty();
}

bool DataFoundBaseLayer::HasOneByte() const {
  return DataQueue().size() == 1;
}

// Clearing alone would keep the capacity of the largest block so far, hence the request to shrink.
// The results are told as well, which emptying the queue directly would bypass.
void DataFoundBaseLayer::ClearData() {
  ByteStore& queue = DataQueue();
  queue.clear();
  queue.shrink_to_fit();
  Results_ns::NoteBlockBytesCleared();
}

void DataFoundBaseLayer::AppendCurrentByte() {
  ByteStore& queue = DataQueue();
  // Tested before the append, so the throw leaves a full queue unchanged.
  if (queue.size() >= kMaxBlockBytes) {
    throw std::length_error(kBlockTooLongMessage);
  }
  queue.push_back(FoundSequences_ns::gCurrentByte->ByteValue());
}

// Works on a copy: the queue keeps its bytes until ClearData.
void DataFoundBaseLayer::WriteDefinedFormatBlock() {
  const InputSourceProcessing_ns::BlockForm& form = *InputSourceProcessing_ns::gBlockForm;
  std::vector<std::uint8_t> chunk = ToBytes(DataQueue(), kDefinedFormatHeaderBytes);
  chunk[0] = form.DataBits();
  chunk[1] = static_cast<std::uint8_t>(form.Parity());
  chunk[2] = static_cast<std::uint8_t>(form.StopBits());
  OutputFiles_ns::gUEF->Writer(true).WriteChunk(UEFFormat_ns::kDefinedFormatDataChunk, chunk);
}

// The size is taken from the queue, so this has to run before ClearData.
void DataFoundBaseLayer::ReportBlockEnd() {
  // The Pellino edition lists only what it writes: no block-start check, no size line.
  if (Globals_ns::IsPellino()) {
    return;
  }
  CheckBlockStart();
  LogStream() << kBlockSizeText << DataQueue().size() << "\n" << std::flush;
}

ByteStore& DataQueue() {
  return gDataFoundShared->dataQueue;
}

// A handler once chosen stays in force, even if the block form changes kind, until SelectHandler
// runs again.
DataFoundPolymorphicInterface& CurrentHandler() {
  if (gDataFoundShared->currentHandler == nullptr) {
    SelectHandler();
  }
  return *gDataFoundShared->currentHandler;
}

// Stores only the address of the handler that the kind's row supplies; the shared state does not
// own it.
void SelectHandler() {
  gDataFoundShared->currentHandler =
      &DataBlockProcessing_ns::KindRow(InputSourceProcessing_ns::gBlockForm->Kind()).handler();
}

std::uint8_t DummyByte() {
  return kDummyByte;
}

void ReportBlocksWritten() {
  if (OutputFiles_ns::gLog->Verbose()) {
    LogStream() << InputSourceProcessing_ns::gBlockForm->BlockNumber() << kBlocksWrittenText
                << std::flush;
  }
}

void ListFileName(const ByteStore& nameBytes) {
  std::string name = DataBlockProcessing_ns::PrintableName(nameBytes, 0, nameBytes.size());
  const std::size_t columns =
      DataBlockProcessing_ns::KindRow(InputSourceProcessing_ns::gBlockForm->Kind()).nameColumns;
  // Without this test the unsigned subtraction would wrap for a name longer than its column. A
  // name of 7 characters in 10 columns gets 3 spaces.
  if (name.size() < columns) {
    name.append(columns - name.size(), ' ');
  }
  LogStream() << name;
}

// The result is a minimum width: 255 is listed as FF, 256 as 0100, and 65536 still shows all five
// digits.
int HexWidth(int number) {
  return number >= kFirstWideBlockNumber ? kWideHexDigits : kNarrowHexDigits;
}

void WriteBlockNumberHex(int number) {
  // The width holds for the next number only, but the base persists, so it is set back for the
  // decimal counts that follow on the same stream.
  LogStream() << std::hex << std::uppercase << std::setfill('0') << std::setw(HexWidth(number))
              << number << std::dec;
}

// The helpers write to the same LOG stream as the local reference, so the order of the calls is
// the order of the columns. The line is ended before ReportBlocksWritten, which puts its count on
// a line of its own.
void ListFoundBlock(const ByteStore& nameBytes, int blockNumber, const char* notes,
                    const char* lastBlockNote, bool lastBlock) {
  std::ostream& stream = LogStream();
  stream << kFoundText;
  ListFileName(nameBytes);
  stream << ' ';
  WriteBlockNumberHex(blockNumber);
  stream << notes;
  if (lastBlock) {
    stream << lastBlockNote;
  }
  stream << "\n" << std::flush;
  ReportBlocksWritten();
  if (lastBlock && OutputFiles_ns::gLog->Verbose()) {
    stream << InputSourceProcessing_ns::gBlockForm->FileNumber() << kFilesWrittenText << std::flush;
  }
}

void WriteImplicitFormatChunk(const ByteStore& store) {
  OutputFiles_ns::gUEF->Writer(true).WriteChunk(UEFFormat_ns::kImplicitDataChunk,
                                                ToBytes(store, 0));
}

// Does not own the object. The factory below leaves this pointer alone, so it must be set before
// DataQueue, CurrentHandler or SelectHandler is called.
DataFoundShared* gDataFoundShared = nullptr;
std::unique_ptr<DataFoundShared> CreateDataFoundShared() {
  return std::make_unique<DataFoundShared>();
}

}  // namespace DataBlockProcessing_ns
