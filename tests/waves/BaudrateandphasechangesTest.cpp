// The per-run schedules: the mean baud rate measured over the whole recording, calibration
// entries per file, the initial pairing of pulses from the CSW file's first level, and the
// phase changes of option -w.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/output/Outputfiles.h"
#include "engine/waves/Baudrateandphasechanges.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"
#include "tests/waves/WavesTestSupport.h"

namespace {

using Input_ns::PulsesInputLayer;
using WavesInput_ns::gBaudRateChanges;
using WavesInput_ns::gPhaseChanges;
using WavesInput_ns::gWaveMean;
using WavesInput_ns::gWavesBuffer;
using WavesTestSupport::Append;
using WavesTestSupport::Repeated;

// Drives the global schedules with synthetic pulse lists and observes them through the wave
// buffer, the reports and the UEF chunks. Mean-rate tests measure a recording, then calibrate for
// file 1 to make the stored rate visible. Calibration tests add entries by hand and change the
// current file number. Phase tests fill the buffer first, because applying a phase re-pairs pulses
// that are already waiting there. The rows and tests rely on fixtures that supply input, output
// and the globals.
struct MeanRateRow {
  const char* name;
  std::uint32_t samplesPerSecond;
  std::vector<std::uint32_t> pulses;
  int expectedRate;
};

// The result lies just under 1250 before rounding, the counterpart to the row that measures
// exactly 1250 and is raised.
std::vector<std::uint32_t> MixedShortWaves() {
  // 1000 short waves in 17645 samples: 44100 x 500 / 17645 = 1249.65.
  std::vector<std::uint32_t> pulses = Repeated(355, 8, 9);
  Append(pulses, Repeated(645, 9, 9));
  return pulses;
}

// Each run is closed by the unrecognised wave, the last one included, so runs cannot merge. With
// seven waves a run counts: 14 quarter cycles in 126 samples give 44100 x 14 x 0.25 / 126 = 1225.
// Three runs of six leave nothing to measure, and the rate falls back to 1200.
std::vector<std::uint32_t> RunsOf(int runs, int wavesPerRun) {
  std::vector<std::uint32_t> pulses;
  for (int run = 0; run < runs; ++run) {
    Append(pulses, Repeated(static_cast<std::size_t>(wavesPerRun), 9, 9));
    Append(pulses, {40, 40});  // an unrecognised wave ends the run
  }
  return pulses;
}

class MeanRate : public WavesTestSupport::WavesTest,
                 public ::testing::WithParamInterface<MeanRateRow> {};

TEST_P(MeanRate, IsMeasuredOverTheWholeInputWhichIsThenRewound) {
  const MeanRateRow& row = GetParam();
  UsePulses(row.pulses, row.samplesPerSecond);
  // Waves are buffered beforehand on purpose: the measurement has to discard them as well as
  // rewind the input, or stale waves would precede the reread ones.
  gWavesBuffer->Fill();
  OpenReports();

  gBaudRateChanges->MeasureMeanRate();

  EXPECT_TRUE(gWavesBuffer->Empty());
  EXPECT_EQ(input.PulseLayer().SamplePosition(), 0u);
  EXPECT_EQ(input.PulseLayer().PulsesRead(), 0u);
  ASSERT_TRUE(gBaudRateChanges->Contains(1));
  // Measuring only stores an entry for file 1; calibrating is what applies it and reports the
  // rate.
  gWaveMean->CalibrateForFile();
  const std::string expected = "Expected baud rate is " + std::to_string(row.expectedRate) + ".\n";
  EXPECT_EQ(Reports(), "Calculating the mean baud rate ...\n" + expected);
  EXPECT_EQ(LogFile(), expected) << "the progress line is for the console only";

  gWavesBuffer->Fill();
  EXPECT_EQ(gWavesBuffer->Front().firstHalf, row.pulses[0]) << "input read again from its start";
}

INSTANTIATE_TEST_SUITE_P(
    Examples, MeanRate,
    ::testing::Values(
        // 2000 quarter cycles in 18000 samples: 44100 x 2000 x 0.25 / 18000 = 1225.
        MeanRateRow{"ShortWavesOf18SamplesAt44100", 44100, Repeated(1000, 9, 9), 1225},
        MeanRateRow{"LongWavesOf37SamplesAt44100", 44100, Repeated(1000, 18, 19), 1192},
        MeanRateRow{"MeasuredJustBelow1250RoundsTo1250", 44100, MixedShortWaves(), 1250},
        // 40000 x 2000 x 0.25 / 16000 = 1250 exactly, raised by half a percent: 1256.25.
        MeanRateRow{"MeasuredExactly1250IsRaisedTo1256", 40000, Repeated(1000, 8, 8), 1256},
        MeanRateRow{"RunOfSevenWavesCounts", 44100, RunsOf(1, 7), 1225},
        MeanRateRow{"NoRunOfSevenWavesGives1200", 44100, RunsOf(3, 6), 1200}),
    [](const auto& named) { return std::string(named.param.name); });

class Calibration : public WavesTestSupport::WavesTest {};

TEST_F(Calibration, OptionSEntryIsAppliedOnceForItsFile) {
  UsePulses(Repeated(10, 9, 9));
  OpenReports();
  // Entries are added out of file order to show that lookup goes by file number, not by order of
  // insertion.
  gBaudRateChanges->Add(2, 1150);
  gBaudRateChanges->Add(1, 1190);
  gBaudRateChanges->Add(1, 1000);  // an existing entry stays as it is

  gWaveMean->CalibrateForFile();
  // The second call for the same file must stay silent, which the single report line below
  // confirms.
  gWaveMean->CalibrateForFile();
  EXPECT_EQ(Reports(), "Expected baud rate is 1190.\n");

  blockForm.fileNumber = 2;
  gWaveMean->CalibrateForFile();
  // File 3 has no entry, so calibrating for it adds no report.
  blockForm.fileNumber = 3;
  gWaveMean->CalibrateForFile();
  EXPECT_EQ(Reports(), "Expected baud rate is 1190.\nExpected baud rate is 1150.\n");
}

class PellinoCalibration : public WavesTestSupport::PellinoWavesTest {};

TEST_F(PellinoCalibration, MeanRateIsNotMeasured) {
  UsePulses(Repeated(10, 8, 8));
  OpenReports();
  gBaudRateChanges->MeasureMeanRate();
  // Zero reads show that the pulses were not even looked at; 1200 is therefore not a measured
  // value.
  EXPECT_EQ(input.PulseLayer().Reads(), 0u);
  gWaveMean->CalibrateForFile();
  EXPECT_EQ(Reports(), "Expected baud rate is 1200.\n");
}

// Phase 0 wants the first pulse of a wave to be high, phase 180 wants it low. When the recording's
// first level disagrees, an empty half is put in front: pulses 5, 18, 18 pair as (0, 5), (18, 18)
// instead of (5, 18).
struct InitialRow {
  const char* name;
  PulsesInputLayer::InitialLevel level;
  bool withOption180;
  bool shifted;
  bool chunkWritten;
};

// A recording whose first pulse (5 samples) stands out, then long waves.
class PairingTest : public WavesTestSupport::WavesTest {
 protected:
  // The buffer is filled last, once input and outputs exist, so tests start with waves paired from
  // the very first pulse. The 5 marks where that pulse ended up.
  void Start(PulsesInputLayer::InitialLevel level) {
    std::vector<std::uint32_t> pulses{5};
    Append(pulses, Repeated(200, 18, 18));
    UsePulses(pulses, 44100, level);
    OpenUefInMemory();
    OpenReports();
    gWavesBuffer->Fill();
  }
  // Also expects each phase chunk to hold 0, so it suits only tests that write no other phase;
  // those with a later change to 180 look at the chunks directly.
  std::size_t PhaseChunks() const {
    std::size_t count = 0;
    for (const auto& chunk : Chunks()) {
      if (chunk.id == TestSupport::kUefPhaseChunk) {
        EXPECT_EQ(TestSupport::ChunkUInt16(chunk), 0);
        ++count;
      }
    }
    return count;
  }
};

class InitialPairing : public PairingTest, public ::testing::WithParamInterface<InitialRow> {};

TEST_P(InitialPairing, FirstPulseHasTheLevelThePhaseExpects) {
  const InitialRow& row = GetParam();
  Start(row.level);
  // An entry at sample 0 replaces the default starting phase of 0; starting at 180 then produces
  // neither a chunk nor a message.
  if (row.withOption180) gPhaseChanges->Add(0, 180);

  gPhaseChanges->ApplyInitialAndWrite();

  EXPECT_EQ(gWavesBuffer->Front().firstHalf, row.shifted ? 0u : 5u);
  EXPECT_EQ(gWavesBuffer->Front().secondHalf, row.shifted ? 5u : 18u);
  EXPECT_EQ(PhaseChunks(), row.chunkWritten ? 1u : 0u);
  EXPECT_EQ(Reports(), row.chunkWritten ? "Phase shift changed to +0.\n" : "");
}

INSTANTIATE_TEST_SUITE_P(
    LevelsAndOptionW, InitialPairing,
    ::testing::Values(
        InitialRow{"NoOptionLevelLow", PulsesInputLayer::InitialLevel::Low, false, true, true},
        InitialRow{"NoOptionLevelHigh", PulsesInputLayer::InitialLevel::High, false, false, true},
        InitialRow{"Phase180LevelHigh", PulsesInputLayer::InitialLevel::High, true, true, false},
        InitialRow{"Phase180LevelLow", PulsesInputLayer::InitialLevel::Low, true, false, false}),
    [](const auto& named) { return std::string(named.param.name); });

class Rereading : public PairingTest {};

TEST_F(Rereading, InputIsPairedAgainWithoutASecondChunk) {
  Start(PulsesInputLayer::InitialLevel::Low);
  gPhaseChanges->ApplyInitialAndWrite();
  while (!gWavesBuffer->Empty()) gWavesBuffer->Advance();
  // Restarting and moving to the data start must come before refilling, and the buffer has to be
  // drained first, so that pairing begins again at the 5-sample pulse.
  input.Sound().Restart();
  input.Sound().GoToDataStart();
  gWavesBuffer->Fill();

  // Unlike ApplyInitialAndWrite, this only shifts the pairing, so the UEF file keeps its single
  // phase chunk.
  gPhaseChanges->ApplyInitial();

  EXPECT_EQ(gWavesBuffer->Front().secondHalf, 5u);
  // The fill reads 176 pulses, which make 88 waves; the empty half in front brings the count to
  // 89.
  EXPECT_EQ(gWavesBuffer->Size(), 89);
  EXPECT_EQ(PhaseChunks(), 1u);
}

class LaterPhaseChange : public PairingTest {};

// After the buffer is filled, 5 + 175 x 18 = 3155 samples were read.
TEST_F(LaterPhaseChange, IsDueOnceTheInputWasReadThatFarAndShiftsThePairing) {
  Start(PulsesInputLayer::InitialLevel::High);
  // One sample beyond what the fill has read, so the change is not due until Advance reads
  // further.
  gPhaseChanges->Add(3156, 180);
  gPhaseChanges->ApplyInitialAndWrite();
  EXPECT_FALSE(gPhaseChanges->ChangeDue());
  gWavesBuffer->Advance();
  ASSERT_TRUE(gPhaseChanges->ChangeDue());

  // The front wave is taken out before the change is applied, so the empty half lands in front of
  // the next one: 88 waves drop to 87 and the shift makes them 88 again.
  gWavesBuffer->PopFront();
  gPhaseChanges->ApplyNext();

  EXPECT_EQ(gWavesBuffer->Front().firstHalf, 0u);
  EXPECT_EQ(gWavesBuffer->Size(), 88);
  EXPECT_FALSE(gPhaseChanges->ChangeDue());
  const auto chunks = Chunks();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(TestSupport::ChunkUInt16(chunks[1]), 180);
  EXPECT_EQ(Reports(), "Phase shift changed to +0.\nPhase shift changed to +180.\n");
}

TEST_F(LaterPhaseChange, WithoutVerboseMessagesOnlyTheChunksAreWritten) {
  // Switched off before the initial phase is applied, since that step would otherwise report as
  // well.
  OutputFiles_ns::gLog->SetNotVerbose();
  Start(PulsesInputLayer::InitialLevel::High);
  // Filling the buffer already reads past sample 100, so this change is due at once without an
  // Advance.
  gPhaseChanges->Add(100, 180);
  gPhaseChanges->ApplyInitialAndWrite();
  ASSERT_TRUE(gPhaseChanges->ChangeDue());
  gPhaseChanges->ApplyNext();
  EXPECT_EQ(Chunks().size(), 2u);
  EXPECT_EQ(Reports(), "");
}

}  // namespace
