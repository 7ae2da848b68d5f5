// Block fetching on rendered tapes: BBC and Atom blocks read back byte for byte from
// recordings that run off speed and jitter, at 1200 and 300 baud.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datafound.h"
#include "engine/sequences/Datablockfetching.h"
#include "tests/sequences/SequencesFixture.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"

namespace {

using SequencesTesting::SequencesTest;
using Bytes = std::vector<std::uint8_t>;

Bytes DataQueue() {
  const auto& queue = DataBlockProcessing_ns::DataQueue();
  return Bytes(queue.begin(), queue.end());
}

/// One block as the driver takes it: fetch, then empty the queue for the next.
Bytes NextBlock() {
  WaveSequenceProcessing_ns::gDataBlockFetching->FetchBlock();
  // The copy must be taken before ClearData, which empties the queue it comes from.
  Bytes block = DataQueue();
  DataBlockProcessing_ns::CurrentHandler().ClearData();
  WaveSequenceProcessing_ns::gDataBlockFetching->BlockFinished();
  return block;
}

// Steps by 7 from 3 and wraps at 256: 3, 10, 17, and index 37 gives 262 - 256 = 6. As 7 is odd,
// 256 bytes in a row are all different, so a lost or repeated byte shows up in the comparison.
Bytes Counting(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return bytes;
}

struct SpeedRow {
  const char* name;
  TestSupport::Realism realism;
};

// GoogleTest finds this by argument lookup and prints the row's name in failure messages instead
// of its raw bytes.
void PrintTo(const SpeedRow& row, std::ostream* out) {
  *out << row.name;
}

const SpeedRow kSpeeds[] = {
    {"Nominal", {}},
    {"ThreePercentSlowWithJitter", {.speed = 0.97, .jitter = 0.02, .seed = 3}},
    {"ThreePercentFastWithJitter", {.speed = 1.03, .jitter = 0.02, .seed = 4}},
};

class BbcTape : public SequencesTest, public ::testing::WithParamInterface<SpeedRow> {};

// The carrier payload checked at the end holds two 16-bit numbers, low byte first: 0x0960 is 2400
// and 0x2580 is 9600.
TEST_P(BbcTape, EveryBlockComesBackByteForByte) {
  TestSupport::TapeWriter tape;
  tape.Carrier(50).Gap(0.5);
  TestSupport::BbcFileOptions file;
  file.name = "PROGRAM";
  // A BBC tape block carries at most 256 data bytes, so 600 need several: 256 + 256 + 88.
  file.data = Counting(600);
  const auto blocks = TestSupport::WriteBbcFile(tape, file);
  LoadTape(tape, GetParam().realism);

  for (const auto& block : blocks) {
    EXPECT_EQ(NextBlock(), block);
  }
  // One fetch beyond the last block must leave the queue empty.
  EXPECT_TRUE(NextBlock().empty());
  // The leader: 2400 waves of carrier tone, the dummy byte, 9600 waves.
  EXPECT_EQ(Payloads(TestSupport::kUefCarrierDummyChunk),
            (std::vector<Bytes>{{0x60, 0x09, 0x80, 0x25}}));
}

// GoogleTest needs these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Speeds, BbcTape, ::testing::ValuesIn(kSpeeds),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

TEST_F(SequencesTest, BlockAt300BaudComesBackByteForByte) {
  // LoadTape takes no baud rate, so the block form is set here and must agree with the rate given
  // to the writer.
  InputSourceProcessing_ns::gBlockForm->SetBaudRate300();
  TestSupport::TapeWriter tape(300);
  const Bytes block = Counting(40);
  tape.Carrier(50).Gap(0.3).DummyByte(600, 900).Bytes(block).Carrier(600).Gap(0.5);
  LoadTape(tape);

  EXPECT_EQ(NextBlock(), block);
}

TEST_F(SequencesTest, AtomHeaderBlockIsReadWithItsExtraShortWaves) {
  UseAtomBlocks();
  InputSourceProcessing_ns::gBlockForm->SetBaudRate300();
  TestSupport::TapeWriter tape(300);
  tape.Carrier(50).Gap(0.3);
  TestSupport::AtomFileOptions file;
  file.name = "GAME";
  file.data = Counting(100);
  const auto blocks = TestSupport::WriteAtomFile(tape, file);
  LoadTape(tape, {.speed = 0.98, .jitter = 0.01, .seed = 5});

  // A single fetch is made, so just the first block's header is compared, not its data.
  EXPECT_EQ(NextBlock(), blocks[0].header);
}

}  // namespace
