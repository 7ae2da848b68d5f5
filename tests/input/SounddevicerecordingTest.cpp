// The level of a recording (peak, clipped stretches), the meter's line and the kept FLAC file.
#include "engine/input/Sounddevicerecording.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

using Input_ns::KeptRecording;
using Input_ns::MeterLine;
using Input_ns::RecordingLevel;
using Input_ns::RecordingTap;

// Feeds hand-made 16-bit samples straight to the recording classes, so no sound device is needed.
// RecordingLevel takes interleaved samples and keeps two views of them: figures for the whole
// recording, and a window that each look empties. MeterLine turns such a window and some counts
// into text, which is compared character by character. RecordingTap joins these parts and is
// driven in the order Configure, Begin, Take, End, drawing on a string stream in place of a
// terminal. At 1000 frames per second a frame number is also a time in milliseconds.
constexpr std::uint32_t kRate = 1000;  // a quarter of a second is 250 frames

/// Silence of the given frames with full-scale samples at the frames listed.
std::vector<std::int16_t> ClippedAt(std::size_t frames, const std::vector<std::size_t>& at,
                                    std::int16_t level = 32767) {
  // The filler is 100, far below full scale, so only the listed frames can count as clipped. One
  // sample stands for one frame, so the result suits mono only, and each listed frame must be less
  // than the frame count.
  std::vector<std::int16_t> samples(frames, 100);
  for (const std::size_t frame : at) samples[frame] = level;
  return samples;
}

struct StretchRow {
  const char* name;
  std::vector<std::int16_t> samples;
  std::uint32_t stretches;
  // Frame numbers at which each stretch begins; clips that join an earlier stretch add no entry.
  std::vector<std::uint64_t> starts;
};
void PrintTo(const StretchRow& row, std::ostream* out) {
  *out << row.name;
}

class ClippedStretches : public ::testing::TestWithParam<StretchRow> {};

TEST_P(ClippedStretches, JoinClipsLessThanAQuarterSecondApart) {
  RecordingLevel level(kRate, 1);
  // Taken in two buffers, so a stretch that runs over the border between them counts once.
  const std::vector<std::int16_t>& samples = GetParam().samples;
  // With 2000 samples the border falls at frame 1000, so the clips at 900, 1000, 1100 and 1150 lie
  // on both sides of it and still have to give one stretch.
  const std::size_t half = samples.size() / 2;
  level.Take(std::span(samples.data(), half));
  level.Take(std::span(samples.data() + half, samples.size() - half));
  EXPECT_EQ(level.ClippedStretches(), GetParam().stretches);
  EXPECT_EQ(level.StretchStarts(), GetParam().starts);
  EXPECT_EQ(level.Frames(), samples.size());
}

// The values 32766 and -32766 do not clip, while 32767 and -32768 do. Clips at 100 and 350 are
// exactly 250 frames apart and still join; at 100 and 351 the gap is 251 and a second stretch
// begins.
INSTANTIATE_TEST_SUITE_P(
    Table, ClippedStretches,
    ::testing::Values(
        StretchRow{"NoClip", std::vector<std::int16_t>(2000, 32766), 0, {}},
        StretchRow{"OneSample", ClippedAt(2000, {700}), 1, {700}},
        StretchRow{"NegativeFullScale", ClippedAt(2000, {10}, -32768), 1, {10}},
        StretchRow{"JustBelowNegativeFullScale", ClippedAt(2000, {10}, -32766), 0, {}},
        StretchRow{
            "CrestsOfOneStretchOverTheBorder", ClippedAt(2000, {900, 1000, 1100, 1150}), 1, {900}},
        StretchRow{"AQuarterSecondApartIsStillOne", ClippedAt(2000, {100, 350}), 1, {100}},
        StretchRow{"MoreThanAQuarterSecondApartIsTwo", ClippedAt(2000, {100, 351}), 2, {100, 351}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RecordingLevelStereo, CountsFramesAndPlacesStretchesByFrame) {
  RecordingLevel level(kRate, 2);
  std::vector<std::int16_t> samples(2000, 0);
  // Samples are interleaved, so frame f of channel c sits at 2 * f + c, here 1201. A level that
  // counted samples instead of frames would place the stretch at 1201 rather than 600.
  samples[2 * 600 + 1] = 32767;  // frame 600, right channel
  level.Take(samples);
  EXPECT_EQ(level.Frames(), 1000u);
  EXPECT_EQ(level.StretchStarts(), std::vector<std::uint64_t>{600});
  EXPECT_EQ(Input_ns::ClippedStretchesText(level), "1 stretch at 0:00.6");
}

TEST(RecordingLevelWindow, GivesThePeakSinceTheLastLookAndStartsAgain) {
  RecordingLevel level(kRate, 1);
  // The peak goes by magnitude, so -16384 outweighs 8192: 20 * log10(16384 / 32768) is -6.0206.
  level.Take(std::vector<std::int16_t>{0, -16384, 8192});
  const RecordingLevel::Window first = level.TakeWindow();
  EXPECT_NEAR(first.peakDbfs, -6.0206, 1e-3);
  EXPECT_FALSE(first.clipped);
  // 3277 is about a tenth of full scale, hence -20 dB. The louder -16384 must no longer show,
  // because the look before emptied the window.
  level.Take(std::vector<std::int16_t>{0, 3277});
  EXPECT_NEAR(level.TakeWindow().peakDbfs, -20.0, 1e-2);
  // The call just above emptied the window again, so this one has no samples to go by and gives
  // minus infinity.
  EXPECT_TRUE(std::isinf(level.TakeWindow().peakDbfs)) << "nothing since: silence";
  EXPECT_NEAR(level.PeakDbfs(), -6.0206, 1e-3) << "the whole recording's peak";
  level.Take(std::vector<std::int16_t>{32767});
  EXPECT_TRUE(level.TakeWindow().clipped);
}

struct MeterRow {
  const char* name;
  RecordingLevel::Window window;
  double seconds;
  std::size_t blocks;
  std::uint32_t stretches;
  const char* line;
};
void PrintTo(const MeterRow& row, std::ostream* out) {
  *out << row.name;
}

class MeterLines : public ::testing::TestWithParam<MeterRow> {};

TEST_P(MeterLines, ShowLevelBarTimeBlocksAndClipping) {
  const MeterRow& row = GetParam();
  const std::string line = MeterLine(row.window, row.seconds, row.blocks, row.stretches);
  EXPECT_EQ(line, row.line);
}

// Minus infinity is shown as -99.9. Tenths of a second are cut, not rounded: 75.38 gives 1:15.3.
// Minutes run on past the hour: 3725 is 62 * 60 + 5, so 62:05.0. CLIP takes the place of blanks,
// and "1 block" gets an extra blank, so the columns stay aligned.
INSTANTIATE_TEST_SUITE_P(
    Table, MeterLines,
    ::testing::Values(
        MeterRow{"Silence",
                 {-INFINITY, false},
                 0.0,
                 0,
                 0,
                 " -99.9 dBFS [------------------------------]      0:00.0  0 blocks  clipped 0"},
        MeterRow{"LeaderTone",
                 {-6.02, false},
                 75.38,
                 1,
                 0,
                 "  -6.0 dBFS [###########################---]      1:15.3  1 block   clipped 0"},
        MeterRow{"Clipping",
                 {0.0, true},
                 3725.0,
                 12,
                 3,
                 "   0.0 dBFS [##############################] CLIP 62:05.0  12 blocks  "
                 "clipped 3"},
        MeterRow{"BelowTheBar",
                 {-70.0, false},
                 1.0,
                 0,
                 0,
                 " -70.0 dBFS [------------------------------]      0:01.0  0 blocks  clipped 0"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(KeptRecordingFile, HoldsTheSamplesUnderTheTargetNameAndLeavesNoTemporaryFile) {
  if (!KeptRecording::Available()) GTEST_SKIP() << "built without libsndfile";
  TestSupport::TempDir folder;
  const std::filesystem::path target = folder.File("rec.flac");
  std::vector<std::int16_t> samples(50000);
  for (std::size_t index = 0; index < samples.size(); ++index) {
    // Since 7919 is odd, the products modulo 65536 repeat only after 65536 steps, so all 50000
    // samples differ and a lost or swapped one shows. Index 0 gives -32768 and index 1 gives
    // -24849.
    samples[index] = static_cast<std::int16_t>(static_cast<int>(index * 7919 % 65536) - 32768);
  }
  {
    KeptRecording kept;
    kept.Begin(target.string(), 22050, 1);
    EXPECT_FALSE(std::filesystem::exists(target)) << "renamed only at the end";
    kept.Write(std::span(samples.data(), 30000));
    kept.Write(std::span(samples.data() + 30000, 20000));
    kept.End();
  }
  // Listing the whole folder, rather than asking for the target alone, also shows a temporary file
  // left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"rec.flac"});
  // libsndfile wants the format field zero when it opens such a file for reading, and fills in the
  // rest itself.
  SF_INFO info{};
  SNDFILE* file = sf_open(target.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  EXPECT_EQ(info.samplerate, 22050);
  // The ten spare places let a file with too many samples show as a longer vector; the resize to
  // the count read shows one with too few.
  std::vector<std::int16_t> read(samples.size() + 10);
  read.resize(static_cast<std::size_t>(
      sf_read_short(file, read.data(), static_cast<sf_count_t>(read.size()))));
  sf_close(file);
  EXPECT_EQ(read, samples);
}

TEST(KeptRecordingFile, ATargetInAFolderThatIsNotThereIsNamedInTheError) {
  if (!KeptRecording::Available()) GTEST_SKIP() << "built without libsndfile";
  TestSupport::TempDir folder;
  const std::string target = folder.File("missing/rec.flac").string();
  KeptRecording kept;
  try {
    kept.Begin(target, 44100, 1);
    // Without this the test would pass if Begin raised nothing.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Could not open the file that keeps the recording " + target);
  }
}

TEST(RecordingTapMeter, DrawsOneLinePerBufferInPlaceAndEndsItOnce) {
  std::ostringstream terminal;
  RecordingTap tap;
  RecordingTap::Settings settings;
  settings.meter = &terminal;
  std::size_t blocks = 0;
  // Captured by reference, so the tap sees the count as it stands when it draws: 0 on the first
  // line, 2 on the second.
  settings.blocksFound = [&blocks] { return blocks; };
  tap.Configure(std::move(settings));
  tap.Begin(kRate, 1);
  tap.Take(std::vector<std::int16_t>(500, 0));
  blocks = 2;
  // The time adds up over the buffers, 500 + 500 frames giving 0:01.0, and a full-scale peak has
  // to print as 0.0 without a minus sign.
  tap.Take(ClippedAt(500, {3}));
  tap.End();
  // The second End must add nothing; the expected text has a single newline.
  tap.End();
  EXPECT_EQ(terminal.str(),
            "\r -99.9 dBFS [------------------------------]      0:00.5  0 blocks  clipped 0"
            "\r   0.0 dBFS [##############################] CLIP 0:01.0  2 blocks  clipped 1\n");
  EXPECT_EQ(tap.KeptName(), "") << "nothing was to be kept";
}

}  // namespace

namespace {

TEST(RecordingTapMeter, TextFromElsewhereWipesTheMeterFirstAndTheStreamIsGivenBack) {
  std::ostringstream terminal;
  // Kept for comparison, since the tap puts a buffer of its own into the stream while it records.
  std::streambuf* const own = terminal.rdbuf();
  {
    RecordingTap tap;
    // No blocksFound is set here, and the line then shows 0 blocks.
    RecordingTap::Settings settings;
    settings.meter = &terminal;
    tap.Configure(std::move(settings));
    tap.Begin(kRate, 1);
    tap.Take(std::vector<std::int16_t>(1000, 0));
    // Written to the stream directly, not through the tap, as any other part of a program would do
    // it.
    terminal << "Block found.\n" << std::flush;
    tap.Take(std::vector<std::int16_t>(1000, 0));
    // Destroyed while recording: the stream gets its own buffer back all the same.
  }
  EXPECT_EQ(terminal.rdbuf(), own);
  const std::string line1 =
      " -99.9 dBFS [------------------------------]      0:01.0  0 blocks  clipped 0";
  const std::string line2 =
      " -99.9 dBFS [------------------------------]      0:02.0  0 blocks  clipped 0";
  // The wipe is a return, as many blanks as the line was long, and another return, so the text
  // starts in the first column. The second line needs no wipe before it, and the last newline
  // comes from the destructor, as End is not called.
  EXPECT_EQ(terminal.str(), "\r" + line1 + "\r" + std::string(line1.size(), ' ') + "\r" +
                                "Block found.\n\r" + line2 + "\n");
}

}  // namespace
