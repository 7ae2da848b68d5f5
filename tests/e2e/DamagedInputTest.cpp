// Inputs that are damaged or unusual, end to end through the real launchers of both editions:
// a float recording with one sample that is not a number, infinite or far beyond full scale;
// a CSW file, an Ogg Vorbis and an Ogg Opus file cut short; WAV headers whose data size was
// never written; the tape in the last of ten channels; a named pipe or a device given as the
// input. The recordings are made in code from the short tapes of tests/data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/LauncherRun.h"
#include "tests/support/ManifestReader.h"
#include "tests/support/TempDir.h"

namespace {

using TestSupport::Edition;

// The build has to define the macro as a string. The two paths below are built from this constant,
// so it must stay above them to be initialised first.
const std::filesystem::path kData = std::filesystem::path(KASPREL_TEST_DATA_DIR);
const std::filesystem::path kCleanTape = kData / "tapesynth" / "bbc_clean" / "bbc_clean.csw";
const std::filesystem::path kShortWav = kData / "realworld" / "formats" / "formats_s16_44k.wav";

// Reads four bytes, lowest first: 44 AC 00 00 gives 0xAC44, or 44100. The caller must make sure
// that at + 3 is inside the vector. The top byte is widened before its shift, as a byte of 0x80 or
// more would otherwise be shifted into the sign bit of an int.
std::uint32_t Little32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Appends the lowest `count` bytes of the value, lowest first: Put(bytes, 16, 4) adds 10 00 00 00
// in hexadecimal. The count must not exceed 4, since a shift by 32 bits is undefined.
void Put(std::vector<std::uint8_t>& bytes, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An RLE CSW file (version 2): where its pulse data starts, and its pulses.
struct RleTape {
  std::size_t dataStart = 0;
  std::uint32_t rate = 0;
  bool firstHigh = false;
  // The pulse count claimed by the header, kept apart from the pulses really found so that a test
  // can compare the two.
  std::uint32_t declared = 0;
  // Lengths in samples. The level flips after each pulse, so only the first level has to be
  // stored. This list and `offsets` grow together and share their indexes.
  std::vector<std::uint32_t> pulses;
  std::vector<std::size_t> offsets;  // where each pulse's bytes begin
};

// Walks the pulse data once, noting each pulse's length and where its bytes begin. It expects a
// whole file: a zero marker must have its four length bytes behind it, because the reads are not
// checked against the end.
RleTape ReadRle(const std::vector<std::uint8_t>& csw) {
  RleTape tape;
  tape.rate = Little32(csw, 0x19);
  tape.declared = Little32(csw, 0x1D);
  // EXPECT and not ASSERT, because GoogleTest's fatal checks can only be used in functions that
  // return void.
  EXPECT_EQ(csw[0x21], 1) << "an RLE file";
  tape.firstHigh = (csw[0x22] & 1) != 0;
  // The fixed header is 0x34 (52) bytes long, and the byte at 0x23 gives the length of an
  // extension that follows it. With an extension of 16 bytes the pulses would start at 68.
  tape.dataStart = 0x34 + csw[0x23];
  for (std::size_t at = tape.dataStart; at < csw.size();) {
    tape.offsets.push_back(at);
    // A byte other than zero is itself the length, from 1 to 255 samples. Zero announces a 32-bit
    // length in the next four bytes: 00 10 27 00 00 is one pulse of 10000 samples.
    if (csw[at] != 0) {
      tape.pulses.push_back(csw[at]);
      at += 1;
    } else {
      tape.pulses.push_back(Little32(csw, at + 1));
      at += 5;
    }
  }
  return tape;
}

// The pulses as a 32-bit float WAV file: square half waves at half of full scale.
std::vector<std::uint8_t> FloatWav(const RleTape& tape, std::size_t badAt, float bad) {
  std::vector<float> samples;
  // Pulses of 3 and 2 samples with a high start become 0.5, 0.5, 0.5, -0.5, -0.5.
  float level = tape.firstHigh ? 0.5f : -0.5f;
  for (const std::uint32_t pulse : tape.pulses) {
    samples.insert(samples.end(), pulse, level);
    level = -level;
  }
  // at() throws if the index lies past the end, so a recording too short to hold the bad sample
  // cannot pass unnoticed.
  samples.at(badAt) = bad;
  std::vector<std::uint8_t> bytes{'R', 'I', 'F', 'F'};
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
  // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the format chunk
  // and 8 for the data chunk's header make 36, and the sound is added to that.
  Put(bytes, 36 + dataBytes, 4);
  for (const char c : std::string("WAVEfmt ")) bytes.push_back(static_cast<std::uint8_t>(c));
  Put(bytes, 16, 4);
  Put(bytes, 3, 2);  // IEEE float
  // One channel of 4-byte samples. The byte rate, the frame size of 4 and the 32 bits written
  // below all follow from this and must change with it.
  Put(bytes, 1, 2);
  Put(bytes, tape.rate, 4);
  Put(bytes, tape.rate * 4, 4);
  Put(bytes, 4, 2);
  Put(bytes, 32, 2);
  for (const char c : std::string("data")) bytes.push_back(static_cast<std::uint8_t>(c));
  Put(bytes, dataBytes, 4);
  // The floats are copied as they lie in memory, which matches the WAV byte order on a
  // little-endian host.
  const auto* raw = reinterpret_cast<const std::uint8_t*>(samples.data());
  bytes.insert(bytes.end(), raw, raw + dataBytes);
  return bytes;
}

// The blocks a manifest promises (the dummy byte is carried by a carrier chunk), those that
// end before `beforeSeconds` only.
std::vector<EndToEnd::ExpectedBlock> Expected(const std::filesystem::path& manifestPath,
                                              double beforeSeconds) {
  const TestSupport::JsonValue manifest = TestSupport::ReadJsonFile(manifestPath);
  std::vector<EndToEnd::ExpectedBlock> expected;
  for (const TestSupport::JsonValue& event : manifest["events"].AsArray()) {
    if (event["type"].AsString() != "block" || event["kind"].AsString() == "dummy") continue;
    // Leaves the loop at the first block that ends at or after the limit, so the manifest must
    // list its blocks in order of time. A limit of 1.0e9 seconds in practice takes them all.
    if (event["start"].AsNumber() + event["seconds"].AsNumber() >= beforeSeconds) break;
    TestSupport::ManifestBlock block;
    block.kind = event["kind"].AsString();
    block.bytes = TestSupport::BytesFromHex(event["hex"].AsString());
    block.format = event["format"].AsString();
    expected.push_back(EndToEnd::ExpectedFromManifest(block));
  }
  return expected;
}

// The payloads of the data chunks of a UEF file, in order.
std::vector<std::vector<std::uint8_t>> DataChunks(const TestSupport::UefFile& uef) {
  std::vector<std::vector<std::uint8_t>> chunks;
  for (const TestSupport::UefChunk& chunk : uef.chunks) {
    if (chunk.id == 0x0100) chunks.push_back(chunk.payload);
  }
  return chunks;
}

// The whole line must match, indentation included. That is why callers put two spaces before a
// warning expected on standard error and none for the log.
bool HasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = TestSupport::Lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Used in test names as well as messages, so the result must stay free of spaces and punctuation.
const char* EditionName(Edition edition) {
  return edition == Edition::kStandard ? "Standard" : "Pellino";
}

// ---------------------------------------------------------------------------------------------
// One bad sample at 12 seconds of a float recording of two files

struct BadSampleCase {
  const char* name;
  Edition edition;
  // Written into the recording in place of one sample; the sound around it stays at half of full
  // scale.
  float value;
};

void PrintTo(const BadSampleCase& row, std::ostream* out) {
  *out << EditionName(row.edition) << row.name;
}

class OneBadSample : public ::testing::TestWithParam<BadSampleCase> {};

TEST_P(OneBadSample, EveryFileIsReadAsWithoutIt) {
  const BadSampleCase& row = GetParam();
  const RleTape tape = ReadRle(TestSupport::ReadFileBytes(kCleanTape));
  const std::vector<EndToEnd::ExpectedBlock> expected =
      Expected(kCleanTape.string() + ".manifest.json", 1.0e9);
  // Checks the manifest before the launch, so that an empty list of expected blocks cannot make
  // the match below pass for nothing.
  ASSERT_EQ(expected.size(), 4u);  // PROGRAM 0 to 2, DATA 0
  // The recording has one channel, so seconds times rate is the sample's index: at 44100 samples a
  // second it would be 529200.
  const EndToEnd::ConverterRun run = EndToEnd::RunConverter(
      row.edition, FloatWav(tape, 12 * tape.rate, row.value), "tape.wav", {});
  EXPECT_EQ(run.process.exitCode, 0) << run.process.standardError;
  // An empty failure text stands for a match; otherwise the text says what went wrong, and the
  // chunk summary is printed with it.
  const EndToEnd::BlockMatch match = EndToEnd::MatchBlocks(run.uef, expected);
  EXPECT_EQ(match.failure, "") << EndToEnd::ChunkSummary(run.uef);
}

INSTANTIATE_TEST_SUITE_P(
    FloatRecording, OneBadSample,
    ::testing::Values(
        BadSampleCase{"NaN", Edition::kStandard, std::numeric_limits<float>::quiet_NaN()},
        BadSampleCase{"NaN", Edition::kPellino, std::numeric_limits<float>::quiet_NaN()},
        BadSampleCase{"Infinity", Edition::kStandard, std::numeric_limits<float>::infinity()},
        BadSampleCase{"Infinity", Edition::kPellino, std::numeric_limits<float>::infinity()},
        BadSampleCase{"TenToTheThirty", Edition::kStandard, 1.0e30f},
        BadSampleCase{"TenToTheThirty", Edition::kPellino, 1.0e30f},
        BadSampleCase{"TenTimesFullScale", Edition::kStandard, 10.0f},
        BadSampleCase{"TenTimesFullScale", Edition::kPellino, 10.0f}),
    [](const ::testing::TestParamInfo<BadSampleCase>& row) {
      // Each value appears once for each edition, and GoogleTest needs unique names in a suite, so
      // the edition is put in front: StandardNaN, PellinoNaN.
      return std::string(EditionName(row.param.edition)) + row.param.name;
    });

// ---------------------------------------------------------------------------------------------
// A CSW file cut short in the carrier of its second file

class CutCsw : public ::testing::TestWithParam<Edition> {};

TEST_P(CutCsw, ConvertsThePulsesItHoldsWithAWarningAndStatusFive) {
  const std::vector<std::uint8_t> whole = TestSupport::ReadFileBytes(kCleanTape);
  const RleTape tape = ReadRle(whole);
  // 18 seconds in: in the carrier before the second file's only block.
  constexpr double kCutSeconds = 18.0;
  std::uint64_t samples = 0;
  std::size_t held = 0;
  // Adds up whole pulses until 18 seconds are reached or just passed. `held` then serves both as
  // the number of pulses kept and as the index of the first one dropped. A tape shorter than that
  // would make at() throw.
  while (samples < static_cast<std::uint64_t>(kCutSeconds * tape.rate)) {
    samples += tape.pulses.at(held++);
  }
  // Cutting where a pulse's bytes begin leaves no half-read length at the end, so the pulses in
  // the file number exactly `held`. The header is kept as it was and still declares the full
  // count.
  const std::vector<std::uint8_t> cut(
      whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(tape.offsets[held]));
  // The missing count expected below is only right if the whole file holds as many pulses as it
  // declares.
  ASSERT_EQ(tape.declared, tape.pulses.size());

  const EndToEnd::ConverterRun run = EndToEnd::RunConverter(GetParam(), cut, "tape.csw", {});
  EXPECT_EQ(run.process.exitCode, 5) << run.process.standardError;
  // With 1000 pulses declared and 600 held, this reads "input cut short: 600 pulses of 1000
  // declared, 400 missing."
  const std::string warning = "input cut short: " + std::to_string(held) + " pulses of " +
                              std::to_string(tape.declared) + " declared, " +
                              std::to_string(tape.declared - held) + " missing.";
  // The same sentence has to reach the log, standard output and standard error, where it is
  // indented by two spaces.
  EXPECT_TRUE(HasLine(run.log, "Warning: " + warning)) << run.log.substr(0, 600);
  EXPECT_TRUE(HasLine(run.process.standardOutput, "Warning: " + warning));
  EXPECT_TRUE(HasLine(run.process.standardError, "  Warning: " + warning))
      << run.process.standardError;
  const EndToEnd::BlockMatch match =
      EndToEnd::MatchBlocks(run.uef, Expected(kCleanTape.string() + ".manifest.json", kCutSeconds));
  EXPECT_EQ(match.failure, "") << EndToEnd::ChunkSummary(run.uef);
  // The three blocks of the first file. The fourth, the only block of the second file, starts
  // after the cut.
  EXPECT_EQ(match.pieces.size(), 3u);
}

// The whole file converts with no warning and status 0: the warning is the cut's alone.
TEST_P(CutCsw, TheWholeFileHasNoWarning) {
  const EndToEnd::ConverterRun run =
      EndToEnd::RunConverter(GetParam(), TestSupport::ReadFileBytes(kCleanTape), "tape.csw", {});
  EXPECT_EQ(run.process.exitCode, 0) << run.process.standardError;
  // The search is for the opening words of the cut warning, so a warning on another subject would
  // not fail this test.
  EXPECT_EQ(run.log.find("Warning: input"), std::string::npos);
  EXPECT_EQ(run.process.standardError.find("Warning: input"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothEditions, CutCsw,
                         ::testing::Values(Edition::kStandard, Edition::kPellino),
                         [](const ::testing::TestParamInfo<Edition>& row) {
                           return std::string(EditionName(row.param));
                         });

// ---------------------------------------------------------------------------------------------
// Ogg Vorbis and Ogg Opus files cut short

struct CutOggCase {
  // Also given to the converter as the input's name, so that the cut copy keeps the extension of
  // its format.
  const char* file;
  // Goes word for word into the expected warning, and its fifth character chooses the test's name.
  const char* kind;
  Edition edition;
};

void PrintTo(const CutOggCase& row, std::ostream* out) {
  *out << row.file << ' ' << EditionName(row.edition);
}

class CutOgg : public ::testing::TestWithParam<CutOggCase> {};

TEST_P(CutOgg, GivesWhatItHoldsWithAWarningAndStatusFive) {
  const CutOggCase& row = GetParam();
  const std::filesystem::path path = kData / "realworld" / "formats" / row.file;
  const std::vector<std::uint8_t> whole = TestSupport::ReadFileBytes(path);
  // The last 3 % of the bytes hold the end of the carrier after the tape's one block (which ends
  // at 1.92 of its 2.3 seconds) and the gap after it.
  const std::vector<std::uint8_t> cut(
      whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 97 / 100));
  // The cut falls at a share of the bytes, not at a page boundary, so the last page held may
  // itself be incomplete.
  const EndToEnd::ConverterRun run = EndToEnd::RunConverter(row.edition, cut, row.file, {});
  EXPECT_EQ(run.process.exitCode, 5) << run.process.standardError;
  // Only the start of the warning is given, and it is looked for as a substring; whatever follows
  // on the line is left open, which HasLine would not allow.
  const std::string warning = std::string("Warning: input cut short: the ") + row.kind +
                              " stream ends without its last page";
  EXPECT_NE(run.log.find(warning), std::string::npos) << run.log.substr(0, 800);
  EXPECT_NE(run.process.standardError.find("  " + warning), std::string::npos)
      << run.process.standardError;
  const std::vector<EndToEnd::ExpectedBlock> all =
      Expected(path.string() + ".manifest.json", 1.0e9);
  ASSERT_EQ(all.size(), 1u);
  const std::vector<std::vector<std::uint8_t>> chunks = DataChunks(run.uef);
  // Must stop the test when there is no data chunk, since front() on an empty vector is undefined.
  ASSERT_FALSE(chunks.empty()) << EndToEnd::ChunkSummary(run.uef);
  // Compares the first data chunk alone, byte for byte; what the lost end of the file may add
  // after it is not judged.
  EXPECT_EQ(chunks.front(), all.front().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    LossyFiles, CutOgg,
    ::testing::Values(CutOggCase{"formats_s16_44k.ogg", "Ogg Vorbis", Edition::kStandard},
                      CutOggCase{"formats_s16_44k.ogg", "Ogg Vorbis", Edition::kPellino},
                      CutOggCase{"formats_s16_44k.opus", "Ogg Opus", Edition::kStandard},
                      CutOggCase{"formats_s16_44k.opus", "Ogg Opus", Edition::kPellino}),
    [](const ::testing::TestParamInfo<CutOggCase>& row) {
      // Index 4 is the first letter after "Ogg ": V for Vorbis, O for Opus. The full kind holds a
      // space, which a GoogleTest name may not contain.
      return std::string(row.param.kind[4] == 'V' ? "Vorbis" : "Opus") +
             EditionName(row.param.edition);
    });

// ---------------------------------------------------------------------------------------------
// WAV headers whose data size was never written

struct DataSizeCase {
  const char* name;
  Edition edition;
  // Replaces the size in the data chunk's header; the sound itself is left untouched.
  std::uint32_t declared;
  // Without its final full stop, which the checks add.
  const char* warning;
};

void PrintTo(const DataSizeCase& row, std::ostream* out) {
  *out << row.name << ' ' << EditionName(row.edition);
}

class UnwrittenDataSize : public ::testing::TestWithParam<DataSizeCase> {};

TEST_P(UnwrittenDataSize, IsReadWholeWithAWarning) {
  const DataSizeCase& row = GetParam();
  std::vector<std::uint8_t> wav = TestSupport::ReadFileBytes(kShortWav);
  // The next step writes at fixed offsets. It is right only if the data chunk's name is at 36,
  // which puts its size at 40 and the sound at 44.
  ASSERT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  // Overwrites the size lowest byte first. The RIFF size at the start of the file keeps its true
  // value, so the header is wrong in this one field.
  for (int i = 0; i < 4; ++i) wav[40 + i] = static_cast<std::uint8_t>(row.declared >> (8 * i));
  const EndToEnd::ConverterRun run = EndToEnd::RunConverter(row.edition, wav, "tape.wav", {});
  // Status 0 in spite of the warning: no sound is lost here, unlike the inputs cut short, which
  // end with 5.
  EXPECT_EQ(run.process.exitCode, 0) << run.process.standardError;
  EXPECT_TRUE(HasLine(run.log, std::string("Warning: ") + row.warning + "."))
      << run.log.substr(0, 800);
  EXPECT_TRUE(HasLine(run.process.standardError, std::string("  Warning: ") + row.warning + "."))
      << run.process.standardError;
  const EndToEnd::BlockMatch match =
      EndToEnd::MatchBlocks(run.uef, Expected(kShortWav.string() + ".manifest.json", 1.0e9));
  EXPECT_EQ(match.failure, "") << EndToEnd::ChunkSummary(run.uef);
  EXPECT_EQ(match.pieces.size(), 1u);
}

// The 206384 is the size of the sound in kShortWav, so another recording in its place would need
// this text changed.
constexpr const char* kZeroWarning =
    "the WAV header declares 0 bytes of sound; the 206384 bytes after it are read to the end of "
    "the file";
// The largest 32-bit value is reported as a size not given, and the message names no byte count.
constexpr const char* kNotGivenWarning =
    "the WAV header gives no size for its sound (0xFFFFFFFF); it is read to the end of the file";

INSTANTIATE_TEST_SUITE_P(
    WavHeaders, UnwrittenDataSize,
    ::testing::Values(DataSizeCase{"Zero", Edition::kStandard, 0, kZeroWarning},
                      DataSizeCase{"Zero", Edition::kPellino, 0, kZeroWarning},
                      DataSizeCase{"NotGiven", Edition::kStandard, 0xFFFFFFFFu, kNotGivenWarning},
                      DataSizeCase{"NotGiven", Edition::kPellino, 0xFFFFFFFFu, kNotGivenWarning}),
    [](const ::testing::TestParamInfo<DataSizeCase>& row) {
      return std::string(row.param.name) + EditionName(row.param.edition);
    });

// ---------------------------------------------------------------------------------------------
// The tape in channel 10 of 10

class TenChannels : public ::testing::TestWithParam<Edition> {};

TEST_P(TenChannels, TheTapeInTheLastChannelIsRead) {
  // Ten channels of 2 bytes make a frame of 20 bytes. The sizes and rates in the header are
  // derived from this constant, but the log line expected below spells out its 10.
  constexpr std::uint32_t kChannels = 10;
  const std::vector<std::uint8_t> mono = TestSupport::ReadFileBytes(kShortWav);
  // Offsets 24 and 40 hold the rate and the data size only with a plain 44-byte header; the data
  // size test asserts that layout for this same recording.
  const std::uint32_t rate = Little32(mono, 24);
  const std::uint32_t monoBytes = Little32(mono, 40);
  std::vector<std::uint8_t> wav{'R', 'I', 'F', 'F'};
  Put(wav, 36 + monoBytes * kChannels, 4);
  for (const char c : std::string("WAVEfmt ")) wav.push_back(static_cast<std::uint8_t>(c));
  Put(wav, 16, 4);
  Put(wav, 1, 2);
  Put(wav, kChannels, 2);
  Put(wav, rate, 4);
  // Bytes per second: at a rate of 44100 this is 44100 * 20 = 882000.
  Put(wav, rate * 2 * kChannels, 4);
  Put(wav, 2 * kChannels, 2);
  Put(wav, 16, 2);
  for (const char c : std::string("data")) wav.push_back(static_cast<std::uint8_t>(c));
  Put(wav, monoBytes * kChannels, 4);
  // Turns each 2-byte sample into one frame: 18 zero bytes for the nine silent channels, then the
  // sample. Testing at + 1 means that an odd last byte is left out and not paired with one beyond
  // the sound.
  for (std::uint32_t at = 44; at + 1 < 44 + monoBytes; at += 2) {
    wav.insert(wav.end(), 2 * (kChannels - 1), 0);
    wav.push_back(mono[at]);
    wav.push_back(mono[at + 1]);
  }
  const EndToEnd::ConverterRun run = EndToEnd::RunConverter(GetParam(), wav, "tape.wav", {});
  EXPECT_EQ(run.process.exitCode, 0) << run.process.standardError;
  // The log counts channels from 1, so the last of ten is 10. This line shows that the channel was
  // picked for its signal; the block match then shows that it was read correctly.
  EXPECT_TRUE(
      HasLine(run.log, "Reading the channel 10: the only channel that carries the tape signal."))
      << run.log.substr(0, 800);
  const EndToEnd::BlockMatch match =
      EndToEnd::MatchBlocks(run.uef, Expected(kShortWav.string() + ".manifest.json", 1.0e9));
  EXPECT_EQ(match.failure, "") << EndToEnd::ChunkSummary(run.uef);
}

INSTANTIATE_TEST_SUITE_P(BothEditions, TenChannels,
                         ::testing::Values(Edition::kStandard, Edition::kPellino),
                         [](const ::testing::TestParamInfo<Edition>& row) {
                           return std::string(EditionName(row.param));
                         });

// ---------------------------------------------------------------------------------------------
// A named pipe or a device as the input

struct NotAFileCase {
  const char* name;
  Edition edition;
  // True makes a named pipe, false a symbolic link to /dev/zero; it also chooses the message
  // expected.
  bool pipe;
  // The rows use both .wav and .csw for each kind of input, so the refusal is seen with either
  // extension.
  const char* inputName;
};

void PrintTo(const NotAFileCase& row, std::ostream* out) {
  *out << row.name << ' ' << EditionName(row.edition);
}

class NotAFile : public ::testing::TestWithParam<NotAFileCase> {};

// The recording is read more than once, which a pipe or a device cannot give: it is refused
// with what it is and what to do, nothing is written, and nothing waits for a writer.
TEST_P(NotAFile, IsRefusedWithWhatItIsAndWhatToDo) {
  const NotAFileCase& row = GetParam();
  // Holds nothing but the input, so its listing at the end reveals a file written beside it.
  const TestSupport::TempDir inputFolder;
  const std::filesystem::path input = inputFolder.File(row.inputName);
  if (row.pipe) {
    // Nothing ever opens the pipe for writing, so a plain blocking open for reading would wait for
    // ever.
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0) << std::strerror(errno);
  } else {
    // A link gives the device an ordinary file name without the rights needed to create a device
    // node. /dev/zero has no end, so reading it to the end would never finish.
    std::filesystem::create_symlink("/dev/zero", input);
  }
  const TestSupport::LauncherRun run(row.edition, {"-i", input.string()});
  EXPECT_EQ(run.Process().exitCode, 2) << run.Process().standardError;
  // Tells a refusal from a launch that hung and had to be stopped.
  EXPECT_FALSE(run.Process().timedOut);
  // The path appears twice in the pipe's message, the second time inside the suggested cat
  // command, so both must be the path as it was passed with -i.
  const std::string expected =
      row.pipe ? input.string() +
                     " is a named pipe (FIFO), not a file: a recording is read more "
                     "than once, so save what the pipe carries to a file first (cat " +
                     input.string() + " > tape.wav) and convert that file."
               : input.string() +
                     " is a device, not a file: a recording is read more than "
                     "once, so copy the recording to a file first and convert that "
                     "file.";
  EXPECT_NE(run.Process().standardError.find(expected), std::string::npos)
      << run.Process().standardError;
  // Compares the full set of names: the input must still be there and nothing may have joined it.
  EXPECT_EQ(inputFolder.Names(), std::set<std::string>{row.inputName});
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, NotAFile,
    ::testing::Values(NotAFileCase{"Pipe", Edition::kStandard, true, "tape.wav"},
                      NotAFileCase{"Pipe", Edition::kPellino, true, "tape.csw"},
                      NotAFileCase{"DevZero", Edition::kStandard, false, "tape.csw"},
                      NotAFileCase{"DevZero", Edition::kPellino, false, "tape.wav"}),
    [](const ::testing::TestParamInfo<NotAFileCase>& row) {
      return std::string(row.param.name) + EditionName(row.param.edition);
    });

}  // namespace
