// Found sequences: carrier tones (plain and with a dummy byte), gaps, security waves and the
// base frequency of data runs, as chunks in the UEF file and lines in the LOG; and what the
// Pellino edition leaves out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/datablocks/Bbcdatafound.h"
#include "engine/datablocks/Datafound.h"
#include "engine/found/Foundsequences.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/waves/Baudrateandphasechanges.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"
#include "tests/found/FoundTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using FoundSequences_ns::gCarrierToneData;
using FoundSequences_ns::gGap;
using FoundSequences_ns::gSecurityWavesData;

// Expected and written chunks are compared as rows of id and payload. EXPECT_EQ on the row vectors
// relies on the defaulted equality, so a field added here takes part in every such comparison.
struct ChunkRow {
  std::uint16_t id;
  Bytes payload;
  bool operator==(const ChunkRow&) const = default;
};

// Keeps the order of the chunks, so the tests that compare rows also check the sequence in which
// chunks were written.
std::vector<ChunkRow> Written(const std::vector<TestSupport::UefChunk>& chunks) {
  std::vector<ChunkRow> rows;
  for (const auto& chunk : chunks) rows.push_back({chunk.id, chunk.payload});
  return rows;
}

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of ChunkRow. Without it a failed comparison would not show ids and payloads in readable
// hexadecimal.
void PrintTo(const ChunkRow& row, std::ostream* out) {
  *out << std::hex << "chunk " << row.id << " [";
  // The conversion to int matters: a uint8_t streamed directly comes out as a character, not as a
  // number.
  for (const std::uint8_t byte : row.payload) *out << " " << int{byte};
  *out << " ]";
}

// One tone length with its expected output. The name becomes the suffix of the test name, so it
// must be unique within the suite and free of spaces. separatesBlocks is true when writing the
// tone must empty the fragments store.
struct CarrierRow {
  const char* name;
  std::int32_t waves;
  std::vector<ChunkRow> chunks;
  std::string report;
  bool separatesBlocks;
};

/// A defective block's header waits in the fragments store for the rest of the block.
void KeepFragmentOfABlock() {
  // The reference matters: AppendFragment takes no argument, so the bytes have to be placed in the
  // shared queue itself, not in a copy.
  DataBlockProcessing_ns::ByteStore& queue = DataBlockProcessing_ns::DataQueue();
  queue.assign({0x2A, 'A', 0x00});
  // Pads the three bytes above with 37 zeros to 40 bytes, enough for the store to regard the
  // header as complete. The ASSERT at the end checks this, but a failure there leaves only this
  // helper, not the calling test.
  queue.resize(40, 0x00);
  DataBlockProcessing_ns::gBBCDataFragmentsFound->AppendFragment();
  ASSERT_TRUE(DataBlockProcessing_ns::gBBCDataFragmentsFound->HeaderComplete());
}

// FoundTest already brings the GoogleTest fixture, so only the parameter interface is mixed in.
// The other parameterized classes below are built the same way.
class PlainCarrier : public FoundTestSupport::FoundTest,
                     public ::testing::WithParamInterface<CarrierRow> {};

// The fragment must be stored before the tone is written, otherwise there would be nothing whose
// survival or removal could show whether the tone separates blocks. Writing also resets the
// carrier length to 0, and a tone of no waves leaves the output, the hiss counter and DataWritten
// untouched.
TEST_P(PlainCarrier, IsWrittenInChunksOfAtMost65535Waves) {
  const CarrierRow& row = GetParam();
  KeepFragmentOfABlock();
  gCarrierToneData->SetCarrierLength(row.waves);
  gCarrierToneData->WriteCarrier();
  EXPECT_EQ(Written(Chunks()), row.chunks);
  EXPECT_EQ(DataBlockProcessing_ns::gBBCDataFragmentsFound->HeaderComplete(), !row.separatesBlocks)
      << "only a real carrier tone empties the fragments store";
  EXPECT_EQ(Reports(), row.report);
  EXPECT_EQ(hiss.carrierOrBlockNotes, row.waves == 0 ? 0 : 1);
  EXPECT_EQ(OutputFiles_ns::gUEF->DataWritten(), row.waves != 0);
  EXPECT_EQ(gCarrierToneData->CarrierLength(), 0);
}

// Four and five waves lie on either side of the limit at which a tone separates blocks. The long
// tone is split as 140000 = 65535 + 65535 + 8930, and 8930 is 0x22E2, stored low byte first as
// 0xE2, 0x22. The report still names the whole length in a single line.
INSTANTIATE_TEST_SUITE_P(
    Lengths, PlainCarrier,
    ::testing::Values(CarrierRow{"NoWavesWritesNothing", 0, {}, "", false},
                      CarrierRow{"FourWavesKeepTheFragments",
                                 4,
                                 {{0x0110, {4, 0}}},
                                 "Carrier tone written, length 4 waves.\n",
                                 false},
                      CarrierRow{"FiveWavesSeparateBlocks",
                                 5,
                                 {{0x0110, {5, 0}}},
                                 "Carrier tone written, length 5 waves.\n",
                                 true},
                      CarrierRow{
                          "LongToneIsSplit",
                          140000,
                          {{0x0110, {0xFF, 0xFF}}, {0x0110, {0xFF, 0xFF}}, {0x0110, {0xE2, 0x22}}},
                          "Carrier tone written, length 140000 waves.\n",
                          true}),
    [](const auto& named) { return std::string(named.param.name); });

// before and after are the waves on each side of the dummy byte. extraReport holds the additional
// line expected when part of the tone after the byte has to go into a plain carrier chunk.
struct DummyByteRow {
  const char* name;
  std::int32_t before;
  std::int32_t after;
  std::vector<ChunkRow> chunks;
  std::string extraReport;
  int carrierNotes;
};

class CarrierWithDummyByte : public FoundTestSupport::FoundTest,
                             public ::testing::WithParamInterface<DummyByteRow> {};

TEST_P(CarrierWithDummyByte, HoldsTheWavesBeforeAndAfterTheDummyByte) {
  const DummyByteRow& row = GetParam();
  gCarrierToneData->SetCarrierLength(row.before);
  // Order matters: this call turns the length set so far into the length before the dummy byte,
  // and the next SetCarrierLength then sets the length after it.
  gCarrierToneData->StartAfterDummyByte();
  gCarrierToneData->SetCarrierLength(row.after);

  gCarrierToneData->WriteCarrierWithDummyByte();

  EXPECT_EQ(Written(Chunks()), row.chunks);
  EXPECT_EQ(Reports(),
            "Carrier tone with standard dummy byte written.\nLength before dummy byte is " +
                std::to_string(row.before) + " waves.\nLength after dummy byte is " +
                std::to_string(row.after) + " waves.\n" + row.extraReport);
  // A remainder after the dummy byte goes out as a plain tone with its own note and report line,
  // which makes two notes. An excess before the byte adds a chunk but neither a note nor a line.
  EXPECT_EQ(hiss.carrierOrBlockNotes, row.carrierNotes);
  EXPECT_FALSE(gCarrierToneData->HasDummyByte());
  EXPECT_EQ(gCarrierToneData->CarrierLength(), 0);
  EXPECT_EQ(gCarrierToneData->LengthBeforeDummyByte(), 0);
}

// Each side of the 0x0111 chunk holds at most 65535 waves, and 70000 - 65535 leaves 4465, or
// 0x1171. After the byte, the full 65535 stay in the 0x0111 chunk and the rest follows as 0x0110.
// Before the byte, the full chunk comes first and the rest stays next to the dummy byte.
INSTANTIATE_TEST_SUITE_P(
    Lengths, CarrierWithDummyByte,
    ::testing::Values(
        DummyByteRow{"OneChunk", 3000, 100, {{0x0111, {0xB8, 0x0B, 0x64, 0x00}}}, "", 1},
        DummyByteRow{"LongToneAfterTheDummyByte",
                     3000,
                     70000,
                     {{0x0111, {0xB8, 0x0B, 0xFF, 0xFF}}, {0x0110, {0x71, 0x11}}},
                     "Carrier tone written, length 4465 waves.\n",
                     2},
        DummyByteRow{"LongToneBeforeTheDummyByte",
                     70000,
                     10,
                     {{0x0110, {0xFF, 0xFF}}, {0x0111, {0x71, 0x11, 0x0A, 0x00}}},
                     "",
                     1}),
    [](const auto& named) { return std::string(named.param.name); });

struct GapRow {
  const char* name;
  std::uint32_t samples;
  float seconds;
  std::string report;
};

class GapWrite : public FoundTestSupport::FoundTest,
                 public ::testing::WithParamInterface<GapRow> {};

TEST_P(GapWrite, IsWrittenInSecondsRoundedToSevenDigits) {
  const GapRow& row = GetParam();
  // Two additions show that the gap accumulates. The subtraction is unsigned, so a row needs at
  // least 100 samples or the value wraps around to a huge gap.
  gGap->AddToGap(row.samples - 100);
  gGap->AddToGap(100);
  gGap->WriteAndClearGap();

  const auto chunks = Chunks();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].id, 0x0116);
  // The comparison is exact, without tolerance. 881 / 44100 is 0.019977324..., which is rounded to
  // 0.01997732 before it is stored, so the expected literal must carry the same seven digits.
  EXPECT_EQ(TestSupport::ChunkFloat(chunks[0]), row.seconds);
  EXPECT_EQ(Reports(), row.report);
  EXPECT_EQ(gGap->GapLength(), 0u);
  EXPECT_EQ(hiss.gapNotes, 1);
  // Unlike a carrier tone or security waves, a gap does not count as written data.
  EXPECT_FALSE(OutputFiles_ns::gUEF->DataWritten());
}

// 882 / 44100 is exactly 0.02 seconds and brings no warning; one sample less does.
INSTANTIATE_TEST_SUITE_P(
    AtTheDropoutLimit, GapWrite,
    ::testing::Values(
        GapRow{"Of882SamplesIsNoDropout", 882, 0.02f, "\nGap written, length 0.02 seconds.\n\n\n"},
        GapRow{"Of881SamplesMayBeADropout", 881, 0.01997732f,
               "\nGap written, length 0.01997732 seconds.\n"
               "POSSIBLE DROPOUT - THE GAP IS LESS THAN 0.02 SECONDS.\n\n\n"},
        GapRow{"OfTwoAndAHalfSeconds", 110250, 2.5f, "\nGap written, length 2.5 seconds.\n\n\n"}),
    [](const auto& named) { return std::string(named.param.name); });

// L stands for a long wave; any other character adds a short one, so a mistyped letter is not
// rejected.
void AddSecurityWaves(const std::string& waves) {
  for (const char wave : waves) {
    if (wave == 'L') {
      gSecurityWavesData->AddLongWave();
    } else {
      gSecurityWavesData->AddShortWave();
    }
  }
}

struct SecurityRow {
  const char* name;
  std::string waves;
  bool startsWithPulse;
  bool endsWithPulse;
  Bytes payload;
};

class SecurityWaves : public FoundTestSupport::FoundTest,
                      public ::testing::WithParamInterface<SecurityRow> {};

// The payload opens with the wave count, followed by one byte for the start and one for the end of
// the run: 0x50 for a pulse, 0x57 for a wave. Then come the waves, a long one as a 1 bit, the
// first wave in the lowest bit.
TEST_P(SecurityWaves, PayloadPacksTheWavesEightToAByte) {
  const SecurityRow& row = GetParam();
  AddSecurityWaves(row.waves);
  if (row.startsWithPulse) gSecurityWavesData->SetStartsWithPulse();
  if (row.endsWithPulse) gSecurityWavesData->SetEndsWithPulse();

  gSecurityWavesData->WriteSecurityWaves();

  EXPECT_EQ(Written(Chunks()), (std::vector<ChunkRow>{{0x0114, row.payload}}));
  EXPECT_TRUE(gSecurityWavesData->NoSecurityWaves());
  EXPECT_EQ(hiss.securityNotes, 1);
  EXPECT_TRUE(OutputFiles_ns::gUEF->DataWritten());
}

// SLLSSSSSL sets bits 1 and 2 of the first byte, giving 0x06, and the ninth wave opens a second
// byte with 0x01. LSL sets bits 0 and 2, giving 0x05. Eight long waves fill exactly one byte, with
// no empty byte after it.
INSTANTIATE_TEST_SUITE_P(
    Payloads, SecurityWaves,
    ::testing::Values(
        SecurityRow{"NineWavesStartingWithAPulse",
                    "SLLSSSSSL",
                    true,
                    false,
                    {0x09, 0x00, 0x00, 0x50, 0x57, 0x06, 0x01}},
        SecurityRow{"LongShortLong", "LSL", false, false, {0x03, 0x00, 0x00, 0x57, 0x57, 0x05}},
        SecurityRow{"EightLongWavesEndingWithAPulse",
                    "LLLLLLLL",
                    false,
                    true,
                    {0x08, 0x00, 0x00, 0x57, 0x50, 0xFF}}),
    [](const auto& named) { return std::string(named.param.name); });

class SecurityWavesReport : public FoundTestSupport::FoundTest {};

TEST_F(SecurityWavesReport, ListsTheWavesAndHowTheRunStartsAndEnds) {
  AddSecurityWaves("SLLSSSSSL");
  gSecurityWavesData->SetStartsWithPulse();
  gSecurityWavesData->WriteSecurityWaves();
  EXPECT_EQ(Reports(),
            "Security waves written, length 9 waves, as follows:\nS,L,L,S,S,S,S,S,L,\n"
            "The security waves start with a pulse.\nThe security waves end with a wave.\n");
}

// For a single wave the report names only the end of the run that has a pulse, whereas the
// nine-wave run above gets a line for both its start and its end.
TEST_F(SecurityWavesReport, SingleWaveStartsARunBeforeTapeDataAndEndsOneAfter) {
  AddSecurityWaves("L");
  gSecurityWavesData->SetStartsWithPulse();
  gSecurityWavesData->WriteSecurityWaves();
  EXPECT_EQ(Reports(),
            "Security waves written, length 1 waves, as follows:\nL,\n"
            "The security waves start with a pulse.\n");

  // Empties the collected report so that the next check sees the second run alone. The chunks are
  // not reset, which is why two are expected below.
  engine.console.str("");
  AddSecurityWaves("S");
  gSecurityWavesData->SetEndsWithPulse();
  gSecurityWavesData->WriteSecurityWaves();
  EXPECT_EQ(Reports(),
            "Security waves written, length 1 waves, as follows:\nS,\n"
            "The security waves end with a pulse.\n");
  const auto chunks = Chunks();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1].payload, (Bytes{0x01, 0x00, 0x00, 0x57, 0x50, 0x00}))
      << "flags of the earlier run cleared";
}

// The carrier length tells RemoveCarrierStart how many waves to drop from the end of the run, so
// it has to be set first. Of SLSSS the last three go, and the remaining SL packs to 0x02.
TEST_F(SecurityWavesReport, WavesThatStartACarrierToneAreRemoved) {
  AddSecurityWaves("SLSSS");
  gCarrierToneData->SetCarrierLength(3);
  gSecurityWavesData->RemoveCarrierStart();
  EXPECT_EQ(gSecurityWavesData->SecurityWaveCount(), 2);
  gSecurityWavesData->WriteSecurityWaves();
  EXPECT_EQ(Chunks().at(0).payload, (Bytes{0x02, 0x00, 0x00, 0x57, 0x57, 0x02}));
}

// The measured run in quarter cycles and samples, with the frequency expected in the chunk and, as
// text, in the report.
struct BaseFrequencyRow {
  const char* name;
  std::int32_t quarterCycles;
  std::int32_t samples;
  float hertz;
  std::string report;
};

class BaseFrequency : public FoundTestSupport::FoundTest,
                      public ::testing::WithParamInterface<BaseFrequencyRow> {};

// A run's frequency is known only at its end, but its chunk stands before the data. EndDataRun
// therefore fills in the chunk begun earlier, opens one for the next run and clears the duration
// it was given.
TEST_P(BaseFrequency, PlaceholderOfTheRunIsPatchedWhenItEnds) {
  const BaseFrequencyRow& row = GetParam();
  OutputFiles_ns::gUEF->Writer(false).BeginBaseFrequency();
  // Puts a chunk between the placeholder and the end of the run, so the patch has to reach back
  // past it and leave it in place.
  gCarrierToneData->SetCarrierLength(1);
  gCarrierToneData->WriteCarrier();
  FoundSequences_ns::DataDuration run{row.quarterCycles, row.samples};

  FoundSequences_ns::EndDataRun(run);

  const auto chunks = Chunks();
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].id, 0x0113);
  EXPECT_EQ(TestSupport::ChunkFloat(chunks[0]), row.hertz);
  EXPECT_EQ(chunks[1].id, 0x0110);
  EXPECT_EQ(chunks[2].id, 0x0113) << "the next run's placeholder";
  EXPECT_EQ(TestSupport::ChunkFloat(chunks[2]), 0.0f);
  EXPECT_EQ(Reports(),
            "Carrier tone written, length 1 waves.\nBaud rate of the preceding data was " +
                row.report + "\n\n");
  EXPECT_TRUE(FoundSequences_ns::IsEmpty(run));
  EXPECT_EQ(run.quarterCycles, 0);
}

// With no cycles or no samples the formula would divide by zero, so the last three rows expect the
// calibrated 1200 instead.
INSTANTIATE_TEST_SUITE_P(
    Runs, BaseFrequency,
    ::testing::Values(
        // 44100 / (18000 / (2000 x 0.25)) = 1225.
        BaseFrequencyRow{"MeasuredRun", 2000, 18000, 1225.0f, "1225"},
        // 44100 / (17999 / 500) = 1225.06806 ...
        BaseFrequencyRow{"RoundedToSevenDigits", 2000, 17999, 1225.068f, "1225.068"},
        BaseFrequencyRow{"RunWithoutSamplesTakesTheCalibratedRate", 0, 0, 1200.0f, "1200"},
        BaseFrequencyRow{"RunWithCyclesButNoSamples", 40, 0, 1200.0f, "1200"},
        BaseFrequencyRow{"RunWithSamplesButNoCycles", 0, 360, 1200.0f, "1200"}),
    [](const auto& named) { return std::string(named.param.name); });

// This is a plain TEST_F on a parameterized fixture, so GetParam must not be called here. The rate
// has to be added before CalibrateForFile; 1190 differs from the 1200 of the rows above and so
// shows that the empty run follows the calibration.
TEST_F(BaseFrequency, EmptyRunTakesTheRateOfOptionS) {
  WavesInput_ns::gBaudRateChanges->Add(1, 1190);
  WavesInput_ns::gWaveMean->CalibrateForFile();
  OutputFiles_ns::gUEF->Writer(false).BeginBaseFrequency();
  FoundSequences_ns::WriteBaseFrequency(FoundSequences_ns::DataDuration{});
  EXPECT_EQ(TestSupport::ChunkFloat(Chunks().at(0)), 1190.0f);
  EXPECT_EQ(Reports(), "Expected baud rate is 1190.\nBaud rate of the preceding data was 1190\n\n");
}

class DataDurations : public FoundTestSupport::FoundTest {};

TEST_F(DataDurations, CurrentByteAddsItsCyclesAndTheSamplesOfItsWaves) {
  // Waves (18, 18), (9, 9), (18, 19) at the front of the buffer.
  WavesInput_ns::gWavesBuffer->Fill();
  // Three waves of 2.6 cycles together. They cover all six pulses, 36 + 18 + 37 = 91 samples,
  // while 2.6 x 4 gives the quarter cycles.
  FoundSequences_ns::gCurrentByte->SetByteLength(3, 2.6f);
  FoundSequences_ns::DataDuration run{};
  FoundSequences_ns::AddCurrentByte(run);
  EXPECT_EQ(run.quarterCycles, 10) << "10.4 quarter cycles, truncated";
  EXPECT_EQ(FoundSequences_ns::Samples(run), 91);
}

class QuietRun : public FoundTestSupport::FoundTest {};

TEST_F(QuietRun, OnlyTheDropoutWarningIsReported) {
  // Has to come before the first write, because each of the steps below would otherwise add its
  // lines to the report.
  OutputFiles_ns::gLog->SetNotVerbose();
  gCarrierToneData->SetCarrierLength(5);
  gCarrierToneData->WriteCarrier();
  gCarrierToneData->SetCarrierLength(300);
  gCarrierToneData->StartAfterDummyByte();
  gCarrierToneData->SetCarrierLength(20);
  gCarrierToneData->WriteCarrierWithDummyByte();
  gGap->AddToGap(881);
  gGap->WriteAndClearGap();
  AddSecurityWaves("LSL");
  gSecurityWavesData->WriteSecurityWaves();
  OutputFiles_ns::gUEF->Writer(false).BeginBaseFrequency();
  FoundSequences_ns::DataDuration run{2000, 18000};
  FoundSequences_ns::EndDataRun(run);

  EXPECT_EQ(Reports(), "POSSIBLE DROPOUT - THE GAP IS LESS THAN 0.02 SECONDS.\n");
  // One chunk each for the plain tone, the tone with the dummy byte, the gap and the security
  // waves, plus the patched base frequency and the placeholder of the next run. Less reporting
  // must not change the UEF output.
  EXPECT_EQ(Chunks().size(), 6u);
}

class PellinoFoundSequences : public FoundTestSupport::PellinoFoundTest {};

// Runs the same kinds of sequences as the tests above, with lengths that would split tones and
// trigger the dropout warning. In this edition only the dummy byte report remains, yet the gap and
// the security waves must still be cleared.
TEST_F(PellinoFoundSequences, NothingMeasuredIsWritten) {
  gCarrierToneData->SetCarrierLength(140000);
  gCarrierToneData->WriteCarrier();
  gCarrierToneData->SetCarrierLength(3000);
  gCarrierToneData->StartAfterDummyByte();
  gCarrierToneData->SetCarrierLength(70000);
  gCarrierToneData->WriteCarrierWithDummyByte();
  gGap->AddToGap(881);
  gGap->WriteAndClearGap();
  AddSecurityWaves("LSL");
  gSecurityWavesData->WriteSecurityWaves();
  OutputFiles_ns::gUEF->Writer(false).BeginBaseFrequency();
  FoundSequences_ns::DataDuration run{2000, 18000};
  FoundSequences_ns::EndDataRun(run);

  EXPECT_TRUE(Chunks().empty());
  EXPECT_EQ(Reports(),
            "Carrier tone with standard dummy byte written.\nLength before dummy byte is 3000 "
            "waves.\nLength after dummy byte is 70000 waves.\n");
  EXPECT_EQ(gGap->GapLength(), 0u);
  EXPECT_TRUE(gSecurityWavesData->NoSecurityWaves());
  EXPECT_EQ(hiss.carrierOrBlockNotes, 3) << "the plain tone, the rest after the dummy byte, the "
                                            "tone with the dummy byte";
  // The gap is cleared without a note to the hiss detector, while tones and security waves still
  // send theirs.
  EXPECT_EQ(hiss.gapNotes, 0);
  EXPECT_EQ(hiss.securityNotes, 1);
}

}  // namespace
