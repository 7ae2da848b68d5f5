// The first byte after a carrier tone: dummy bytes inside the carrier tone, lone bytes written
// on their own, and the edition differences.
#include "engine/sequences/Firstbyte.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/datablocks/Datablockprocessing.h"
#include "engine/datablocks/Datafound.h"
#include "engine/sequences/Datablockfetching.h"
#include "tests/sequences/SequencesFixture.h"

namespace {

using SequencesTesting::Frame8N1;
using SequencesTesting::PellinoSequencesTest;
using SequencesTesting::SequencesTest;
using SequencesTesting::Times;
using TestSupport::kUefCarrierChunk;
using TestSupport::kUefCarrierDummyChunk;
using TestSupport::kUefImplicitDataChunk;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kGap = TestSupport::kUefGapChunk;
constexpr std::uint16_t kBaseFrequency = TestSupport::kUefBaseFrequencyChunk;
constexpr std::uint16_t kCarrier = kUefCarrierChunk;
constexpr std::uint16_t kDummyCarrier = kUefCarrierDummyChunk;
constexpr std::uint16_t kImplicitData = kUefImplicitDataChunk;

// A stretch of unrecognised waves that no carrier tone or byte is read from.
const std::string kLeadIn = Times(100, "U");
const std::string kLeadOut = Times(300, "U");

Bytes DataQueue() {
  const auto& queue = DataBlockProcessing_ns::DataQueue();
  return Bytes(queue.begin(), queue.end());
}

void FetchBlock() {
  WaveSequenceProcessing_ns::gDataBlockFetching->FetchBlock();
}

struct LoneByteRow {
  const char* name;
  std::uint8_t value;
  const char* logLine;
};

void PrintTo(const LoneByteRow& row, std::ostream* out) {
  *out << row.name;
}

const LoneByteRow kLoneBytes[] = {
    {"Five", 0x05, "Dummy byte in carrier tone is &05.\n"},
    {"HexB7", 0xB7, "Dummy byte in carrier tone is &B7.\n"},
};

class FirstByteLoneBytes : public SequencesTest,
                           public ::testing::WithParamInterface<LoneByteRow> {};

TEST_P(FirstByteLoneBytes, LoneByteBetweenCarrierTonesIsWrittenOnItsOwn) {
  const LoneByteRow& row = GetParam();
  Load(kLeadIn + Times(100, "S") + Frame8N1(row.value) + Times(100, "S") + kLeadOut);

  FetchBlock();

  EXPECT_NE(Log().find(row.logLine), std::string::npos) << Log();
  EXPECT_EQ(ChunkIds(), (std::vector<std::uint16_t>{kGap, kBaseFrequency, kCarrier, kImplicitData,
                                                    kCarrier, kGap}));
  EXPECT_EQ(Payloads(kImplicitData), std::vector<Bytes>{{row.value}});
  EXPECT_EQ(UInt16Values(kCarrier), (std::vector<std::uint16_t>{100, 100}));
  EXPECT_TRUE(DataQueue().empty());
}

INSTANTIATE_TEST_SUITE_P(Values, FirstByteLoneBytes, ::testing::ValuesIn(kLoneBytes),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

TEST_F(SequencesTest, DummyByteLetsTheCarrierToneGoOnUpToTheBlock) {
  Load(kLeadIn + Times(100, "S") + Frame8N1(0xAA) + Times(50, "S") + Frame8N1(0x2A) +
       Frame8N1(0x41) + Frame8N1(0x42) + kLeadOut);

  FetchBlock();

  EXPECT_EQ(DataQueue(), (Bytes{0x2A, 0x41, 0x42}));
  EXPECT_EQ(ChunkIds(),
            (std::vector<std::uint16_t>{kGap, kBaseFrequency, kDummyCarrier, kBaseFrequency}));
  // 100 waves before the dummy byte and 50 after it, as two 16-bit numbers.
  EXPECT_EQ(Payloads(kDummyCarrier), (std::vector<Bytes>{Bytes{0x64, 0x00, 0x32, 0x00}}));
  EXPECT_EQ(Log().find("Dummy byte in carrier tone is"), std::string::npos);
}

TEST_F(SequencesTest, DummyByteAtTheVeryEndOfTheInputIsWrittenAsALoneByte) {
  // Fewer waves follow the dummy byte than the waves buffer looks ahead: once its waves are
  // consumed the input is exhausted, and no block can follow.
  Load(kLeadIn + Times(100, "S") + Frame8N1(0xAA) + Times(80, "U"));

  FetchBlock();

  EXPECT_NE(Log().find("Dummy byte in carrier tone is &AA.\n"), std::string::npos) << Log();
  EXPECT_EQ(ChunkIds(),
            (std::vector<std::uint16_t>{kGap, kBaseFrequency, kCarrier, kImplicitData, kGap}));
  EXPECT_EQ(Payloads(kImplicitData), std::vector<Bytes>{{0xAA}});
}

TEST_F(SequencesTest, DummyByteInFrontOfA7O1BlockIsReadAs8N1) {
  // 0xAA framed 8N1 read as 7O1 has four ones with its parity bit and fails; the 8N1 retry
  // reads it as the dummy byte.
  UseFormat(7, 'O', 1);
  const std::string letterA7O1 = "0 1000001 1 1 ";
  const std::string letterC7O1 = "0 1100001 0 1 ";
  Load(kLeadIn + Times(100, "S") + Frame8N1(0xAA) + Times(50, "S") + letterA7O1 + letterC7O1 +
       kLeadOut);

  FetchBlock();

  EXPECT_EQ(DataQueue(), (Bytes{0x41, 0x43}));
  EXPECT_EQ(Payloads(kDummyCarrier), (std::vector<Bytes>{Bytes{0x64, 0x00, 0x32, 0x00}}));
}

TEST_F(SequencesTest, CarrierEndingRightAfterItsDummyByteIsWrittenWithIt) {
  Load(kLeadIn + Times(100, "S") + Frame8N1(0xAA) + kLeadOut);

  FetchBlock();

  EXPECT_EQ(Payloads(kDummyCarrier), (std::vector<Bytes>{Bytes{0x64, 0x00, 0x00, 0x00}}));
  EXPECT_TRUE(DataQueue().empty());
}

TEST_F(PellinoSequencesTest, LoneAndDummyBytesWriteNothing) {
  Load(kLeadIn + Times(100, "S") + Frame8N1(0x05) + Times(100, "S") + Frame8N1(0xAA) + kLeadOut);

  FetchBlock();

  EXPECT_TRUE(ChunkIds().empty());
  EXPECT_EQ(Log().find("Dummy byte in carrier tone is"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("Carrier tone with standard dummy byte written."), std::string::npos)
      << Log();
  EXPECT_TRUE(DataQueue().empty());
}

}  // namespace

namespace {

// A one-byte Atom block read at once, without a leading carrier tone (option -u), reaches the
// check-byte path without a first-byte read: the byte written must still be the byte read.
TEST_F(SequencesTest, LoneAtomByteReadWithoutCarrierIsWrittenWithItsValue) {
  DataBlockProcessing_ns::gDataFormats->AddDataFormat(1, "ATM");
  DataBlockProcessing_ns::gDataFormats->ApplyDataFormat(1);
  WaveSequenceProcessing_ns::gDataBlockFetching->ReadBytesAtOnce();
  Load(kLeadIn + Frame8N1(0x5C) + "S" + kLeadOut);

  FetchBlock();

  EXPECT_EQ(Payloads(kImplicitData), std::vector<Bytes>{{0x5C}});
}

// Inside an Atom run the fetch stops at the check byte and leaves the block after it to the
// driver to set up; the next fetch goes on from there. A dummy byte read as a one-byte block
// outside an Atom run is no check byte: the fetch goes on through the carrier tone to the block.
TEST_F(SequencesTest, FetchStopsForTheDriverAtAnAtomCheckByteOnly) {
  using WaveSequenceProcessing_ns::FetchEnd;
  auto& fetching = *WaveSequenceProcessing_ns::gDataBlockFetching;
  DataBlockProcessing_ns::gDataFormats->AddDataFormat(1, "ATM");
  DataBlockProcessing_ns::gDataFormats->ApplyDataFormat(1);
  fetching.ReadBytesAtOnce();
  Load(kLeadIn + Frame8N1(0x5C) + "S" + kLeadOut);

  EXPECT_EQ(fetching.FetchBlock(), FetchEnd::kAtomCheckByte);
  EXPECT_TRUE(DataQueue().empty());
  EXPECT_EQ(Payloads(kImplicitData), std::vector<Bytes>{{0x5C}});
  EXPECT_EQ(fetching.FetchBlock(), FetchEnd::kBlockOrEnd);
  EXPECT_TRUE(DataQueue().empty());
}

TEST_F(SequencesTest, DummyByteOutsideAnAtomRunDoesNotStopTheFetch) {
  Load(kLeadIn + Times(100, "S") + Frame8N1(0xAA) + Times(50, "S") + Frame8N1(0x2A) +
       Frame8N1(0x41) + kLeadOut);

  EXPECT_EQ(WaveSequenceProcessing_ns::gDataBlockFetching->FetchBlock(),
            WaveSequenceProcessing_ns::FetchEnd::kBlockOrEnd);
  EXPECT_EQ(DataQueue(), (Bytes{0x2A, 0x41}));
}

}  // namespace
