// Test support: BBC and Atom files laid out block by block on the tape writer, with the CRCs and
// check bytes worked out here independently of the converter.
#include "tests/support/TapeFiles.h"

#include <algorithm>
#include <stdexcept>

namespace TestSupport {

namespace {

// Turns file contents into BBC or Atom tape blocks and plays them onto the caller's tape writer.
// Both file writers split the data with SplitBlocks, build each block's bytes, then send carrier,
// bytes and silence to the tape in playing order. They return the same bytes they played, so a
// test can compare them with decoded output. The tape is the shared state: each writer sets its
// own baud rate and puts the earlier one back when it finishes.
constexpr std::uint8_t kSyncByte = 0x2A;  // '*'
constexpr std::uint8_t kBbcNameEnd = 0x00;
constexpr std::uint8_t kAtomNameEnd = 0x0D;
constexpr std::size_t kBbcMaxNameLength = 10;
constexpr std::size_t kAtomMaxNameLength = 13;
constexpr std::size_t kAtomSyncBytes = 4;
constexpr std::uint8_t kAtomNotLastFlag = 0x80;
constexpr std::uint8_t kAtomDataFollowsFlag = 0x40;
constexpr std::uint16_t kCrcPolynomial = 0x1021;

void PutLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutBig16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// Splits data into blocks of blockSize; empty data still makes one empty block.
std::vector<std::span<const std::uint8_t>> SplitBlocks(const std::vector<std::uint8_t>& data,
                                                       std::size_t blockSize) {
  // A step of 0 would never move the offset, and the loop below would not end.
  if (blockSize == 0) throw std::invalid_argument("block size must not be 0");
  std::vector<std::span<const std::uint8_t>> blocks;
  const std::span<const std::uint8_t> all(data);
  for (std::size_t offset = 0; offset < data.size(); offset += blockSize) {
    // The last piece takes what remains: 600 bytes in blocks of 256 give 256, 256 and 88. The
    // pieces are views, so data must outlive them.
    blocks.push_back(all.subspan(offset, std::min(blockSize, data.size() - offset)));
  }
  if (blocks.empty()) blocks.push_back(all);
  return blocks;
}

// Writes the bytes of one block as 8N1, with an extra stop bit or a dropout before the byte at
// a given position when asked.
void WriteBlockBytes(TapeWriter& tape, std::span<const std::uint8_t> bytes, std::size_t block,
                     const BbcFileOptions& options) {
  // Offset 0 is the '*'. If both disturbances name the same byte, the extra stop bit comes before
  // the dropout. A position past the end of the block matches nothing and leaves the tape
  // undisturbed.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (options.extraStopBitBefore && options.extraStopBitBefore->block == block &&
        options.extraStopBitBefore->byteOffset == i) {
      tape.ExtraStopBit();
    }
    if (options.dropoutBefore && options.dropoutBefore->block == block &&
        options.dropoutBefore->byteOffset == i) {
      tape.Dropout(options.dropoutMilliseconds);
    }
    tape.Byte(bytes[i]);
  }
}

}  // namespace

std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  for (std::uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool inBit = ((byte >> bit) & 1U) != 0;
      // Must be read before the shift, which pushes this bit out.
      const bool topBit = (crc & 0x8000U) != 0;
      crc = static_cast<std::uint16_t>(crc << 1);
      // Feeding the input in at the top bit means no padding zeros are needed after the data. For
      // the single byte 0x01, seven zero bits leave the CRC at 0 and the last bit makes it 0x1021.
      if (inBit != topBit) crc ^= kCrcPolynomial;
    }
  }
  return crc;
}

std::vector<std::uint8_t> BbcBlockBytes(const BbcBlockHeader& header,
                                        std::span<const std::uint8_t> data) {
  if (header.name.empty() || header.name.size() > kBbcMaxNameLength) {
    throw std::invalid_argument("a BBC file name has 1 to 10 characters");
  }
  // The length field has two bytes, so 65536 would be stated as 0.
  if (data.size() > 0xFFFF) throw std::invalid_argument("a BBC block holds at most 65535 bytes");
  std::vector<std::uint8_t> out;
  out.push_back(kSyncByte);
  out.insert(out.end(), header.name.begin(), header.name.end());
  out.push_back(kBbcNameEnd);
  PutLittle(out, header.loadAddress, 4);
  PutLittle(out, header.execAddress, 4);
  PutLittle(out, header.blockNumber, 2);
  PutLittle(out, static_cast<std::uint32_t>(data.size()), 2);
  out.push_back(header.flag);
  PutLittle(out, header.nextFileAddress, 4);
  // The '*' is left out of the CRC. For the name "FILE" it covers 22 bytes, and the finished
  // header has 25. The CRC is worked out before PutBig16 appends, so the view into out is no
  // longer in use when the vector grows.
  PutBig16(out, Crc16Xmodem(std::span(out).subspan(1)));
  if (!data.empty()) {
    out.insert(out.end(), data.begin(), data.end());
    PutBig16(out, Crc16Xmodem(data));
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> WriteBbcFile(TapeWriter& tape,
                                                    const BbcFileOptions& options) {
  const int savedBaud = tape.Baud();
  tape.SetBaud(options.baud);
  const auto pieces = SplitBlocks(options.data, options.blockSize);
  std::vector<std::vector<std::uint8_t>> blocks;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    BbcBlockHeader header;
    header.name = options.name;
    header.loadAddress = options.loadAddress;
    header.execAddress = options.execAddress;
    header.blockNumber = static_cast<std::uint16_t>(i);
    // An empty file has one block that is both last and empty, so its flag is 0xC0.
    if (i + 1 == pieces.size()) header.flag |= kBbcLastBlockFlag;
    if (pieces[i].empty()) header.flag |= kBbcEmptyBlockFlag;
    blocks.push_back(BbcBlockBytes(header, pieces[i]));

    if (i == 0 && options.dummyByte) {
      tape.DummyByte(options.leaderCyclesBeforeDummy, options.leaderCyclesAfterDummy);
    } else if (i == 0) {
      tape.Carrier(options.leaderCyclesBeforeDummy + options.leaderCyclesAfterDummy);
    } else {
      tape.Carrier(options.interBlockCycles);
    }
    // Plays the stored copy, so the returned bytes match the tape; an extra stop bit or dropout
    // does not show in them.
    WriteBlockBytes(tape, blocks.back(), i, options);
  }
  tape.Carrier(options.trailerCycles);
  tape.Gap(options.gapAfterSeconds);
  tape.SetBaud(savedBaud);
  return blocks;
}

std::vector<std::uint8_t> AtomHeaderBytes(const AtomBlockHeader& header) {
  if (header.name.empty() || header.name.size() > kAtomMaxNameLength) {
    throw std::invalid_argument("an Atom file name has 1 to 13 characters");
  }
  // The parentheses matter: this is four copies of '*', where braces would make a list of two
  // bytes.
  std::vector<std::uint8_t> out(kAtomSyncBytes, kSyncByte);
  out.insert(out.end(), header.name.begin(), header.name.end());
  out.push_back(kAtomNameEnd);
  out.push_back(header.flag);
  PutBig16(out, header.blockNumber);
  out.push_back(header.dataLengthMinusOne);
  PutBig16(out, header.execAddress);
  PutBig16(out, header.loadAddress);
  return out;
}

std::vector<AtomBlockBytes> WriteAtomFile(TapeWriter& tape, const AtomFileOptions& options) {
  // The length field holds the size minus one, so an empty block cannot be expressed.
  if (options.data.empty()) throw std::invalid_argument("an Atom file needs at least one byte");
  // 256 is stored as 255, the most that the one-byte length field can hold.
  if (options.blockSize > 256) throw std::invalid_argument("an Atom block holds at most 256");
  const int savedBaud = tape.Baud();
  tape.SetBaud(options.baud);
  const auto pieces = SplitBlocks(options.data, options.blockSize);
  std::vector<AtomBlockBytes> blocks;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    AtomBlockHeader header;
    header.name = options.name;
    header.flag = kAtomDataFollowsFlag;
    // Earlier blocks carry 0xC0 and the last one 0x40; this bit means the reverse of the BBC
    // last-block flag.
    if (i + 1 < pieces.size()) header.flag |= kAtomNotLastFlag;
    header.blockNumber = static_cast<std::uint16_t>(i);
    header.dataLengthMinusOne = static_cast<std::uint8_t>(pieces[i].size() - 1);
    header.execAddress = options.execAddress;
    // Each block states its own address. All blocks before the last are full, so the index times
    // the block size is the offset: from 0x2900 the second block of 256 loads at 0x2A00.
    header.loadAddress = static_cast<std::uint16_t>(options.loadAddress + i * options.blockSize);

    AtomBlockBytes block;
    block.header = AtomHeaderBytes(header);
    block.data.assign(pieces[i].begin(), pieces[i].end());
    // The sum includes the four '*' bytes, which alone add 0xA8. It is kept wide and cut to its
    // low byte at the end, which gives the modulo 256.
    unsigned sum = 0;
    for (std::uint8_t byte : block.header) sum += byte;
    for (std::uint8_t byte : block.data) sum += byte;
    block.checkByte = static_cast<std::uint8_t>(sum);

    tape.Carrier(i == 0 ? options.firstLeaderCycles : options.leaderCycles);
    tape.AtomBytes(block.header);
    tape.Carrier(options.midCarrierCycles);
    tape.AtomBytes(block.data);
    // Follows the data with no carrier between, as the last byte of the data block.
    tape.AtomByte(block.checkByte);
    tape.Gap(options.gapAfterBlockSeconds);
    // The move empties block, so it has to come after the tape calls that read it.
    blocks.push_back(std::move(block));
  }
  tape.SetBaud(savedBaud);
  return blocks;
}

}  // namespace TestSupport
