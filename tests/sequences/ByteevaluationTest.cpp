// Byte evaluation: frames of every kind read from waves at the front of the buffer.
#include "engine/sequences/Byteevaluation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "engine/found/Foundsequences.h"
#include "engine/waves/Wavesbuffer.h"
#include "tests/sequences/SequencesFixture.h"

namespace {

using SequencesTesting::SequencesTest;

struct FrameRow {
  const char* name;
  int baud;
  /// "8N1" for a plain standard byte, "ATM" for an Atom byte, else a defined format.
  const char* format;
  /// Bits and waves of the frame (fixture tokens); unrecognised waves follow it.
  const char* tokens;
  bool readable;
  bool invalidWave;
  std::uint8_t value;
  int waves;
  float baseCycles;
};

void PrintTo(const FrameRow& row, std::ostream* out) {
  *out << row.name;
}

// Worked out by hand: at 1200 baud a 0 bit is one long wave and a 1 bit two short waves, at
// 300 baud four long and eight short waves; a bit lasts 1 base cycle at 1200 baud and 4 at 300.
const FrameRow kFrames[] = {
    {"OneAt1200Baud", 1200, "8N1", "0 10000000 1", true, false, 0x01, 12, 10.0F},
    {"OneAt300Baud", 300, "8N1", "0 10000000 1", true, false, 0x01, 48, 40.0F},
    {"AtomOneAt1200Baud", 1200, "ATM", "0 10000000 1 S", true, false, 0x01, 13, 10.5F},
    {"AtomOneAt300Baud", 300, "ATM", "0 10000000 1 S", true, false, 0x01, 49, 40.5F},
    {"AtomByteWithoutItsShortWave", 1200, "ATM", "0 10000000 1 L", false, false, 0, 0, 0.0F},
    {"StopBitReadAsZero", 1200, "8N1", "0 10000000 0", false, false, 0, 0, 0.0F},
    {"StartBitReadAsOne", 1200, "8N1", "1 10000000 1", false, false, 0, 0, 0.0F},
    {"UnrecognisedWaveInsideTheData", 1200, "8N1", "0 10 U 00000 1", false, true, 0, 0, 0.0F},
    {"SevenE1WithEvenOnes", 1200, "7E1", "0 1000001 0 1", true, false, 0x41, 13, 10.0F},
    {"SevenE1WithOddOnes", 1200, "7E1", "0 1000001 1 1", false, false, 0, 0, 0.0F},
    {"SevenO1WithOddOnes", 1200, "7O1", "0 1100001 0 1", true, false, 0x43, 14, 10.0F},
    {"SevenO2WithOddOnes", 1200, "7O2", "0 1000001 1 1 1", true, false, 0x41, 16, 11.0F},
    {"SevenO2WithSecondStopBitZero", 1200, "7O2", "0 1000001 1 1 0", false, false, 0, 0, 0.0F},
    {"EightN2", 1200, "8N2", "0 11111111 1 1", true, false, 0xFF, 21, 11.0F},
    {"EightE1At300Baud", 300, "8E1", "0 11000000 0 1", true, false, 0x03, 56, 44.0F},
};

class ByteEvaluationFrames : public SequencesTest,
                             public ::testing::WithParamInterface<FrameRow> {};

TEST_P(ByteEvaluationFrames, ReadsTheFrame) {
  const FrameRow& row = GetParam();
  const std::string format = row.format;
  if (format == "ATM") {
    UseAtomBlocks();
  } else if (format != "8N1") {
    UseFormat(format[0] - '0', format[1], format[2] - '0');
  }
  Load(std::string(row.tokens) + SequencesTesting::Times(100, "U"), row.baud);
  const std::uint64_t startBitSamples = WavesInput_ns::gWavesBuffer->Front().Length();

  WaveSequenceProcessing_ns::gByteEvaluation->ReadByte();

  const auto* byte = FoundSequences_ns::gCurrentByte;
  EXPECT_EQ(byte->Unreadable(), !row.readable);
  EXPECT_EQ(byte->InvalidWave(), row.invalidWave);
  if (row.readable) {
    EXPECT_EQ(byte->ByteValue(), row.value);
    EXPECT_EQ(byte->ByteWaves(), row.waves);
    EXPECT_FLOAT_EQ(byte->ByteBaseCycles(), row.baseCycles);
  }
  // Reading a byte leaves its waves in the buffer for the caller to consume.
  EXPECT_EQ(WavesInput_ns::gWavesBuffer->Front().Length(), startBitSamples);
}

INSTANTIATE_TEST_SUITE_P(Frames, ByteEvaluationFrames, ::testing::ValuesIn(kFrames),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

}  // namespace
