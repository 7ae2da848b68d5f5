// The WAV reader: the header and format checks with their messages, the chunk walk (pad bytes
// after odd chunks, chunks before and after the data), the samples it delivers, and the header
// copy that the DC-offset fixing writes. Files are built in memory with the tape byte builders.
#include "engine/input/Wavefilehandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TapeBytes.h"

namespace {

using Input_ns::WAVSound;
using TestSupport::RiffChunk;
using TestSupport::WavBytes;
using TestSupport::WavFields;

using Bytes = std::vector<std::uint8_t>;

const std::vector<std::int8_t> kSamples{0, 90, 127, 40, -3, -128, -90, -1, 1, 64};
constexpr std::uint32_t kRateHz = 44100;

void Open(WAVSound& sound, const Bytes& bytes) {
  sound.OpenStream(std::make_unique<std::istringstream>(std::string(bytes.begin(), bytes.end())),
                   "tape.wav");
}

// The message that opening fails with, or "opened".
std::string OpenFailure(WAVSound& sound, const Bytes& bytes) {
  try {
    Open(sound, bytes);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "opened";
}

std::vector<std::int8_t> ReadAll(WAVSound& sound) {
  std::vector<std::int8_t> samples;
  for (;;) {
    const auto [sample, atEnd] = sound.ReadSample();
    if (atEnd) {
      return samples;
    }
    samples.push_back(sample);
  }
}

// The WAV file of kSamples, with the header fields that edit changes.
Bytes Wav(void (*edit)(WavFields&) = nullptr) {
  WavFields fields;
  if (edit != nullptr) {
    edit(fields);
  }
  return WavBytes(kSamples, kRateHz, fields);
}

// Overwrites a chunk identifier, so that the chunk is no longer what it was.
Bytes Renamed(Bytes bytes, std::size_t offset) {
  const std::string junk = "junk";
  std::copy(junk.begin(), junk.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return bytes;
}

// A chunk of odd length followed by its pad byte.
RiffChunk OddChunkWithPad(const std::string& id) {
  return RiffChunk{id, {'a', 'b', 'c', 0}, 3};
}

struct HeaderCase {
  const char* name;
  Bytes (*make)();
  const char* outcome;             // "opened" or the message
  std::uint32_t samples;           // when opened
  std::uint32_t rateHz = kRateHz;  // when opened
};

void PrintTo(const HeaderCase& row, std::ostream* out) {
  *out << row.name;
}

class WAVSoundHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WAVSoundHeader, OpensOrRefusesWithItsMessage) {
  const HeaderCase& row = GetParam();
  WAVSound sound;
  EXPECT_EQ(OpenFailure(sound, row.make()), row.outcome);
  if (std::string(row.outcome) == "opened") {
    EXPECT_EQ(sound.NumberOfSamples(), row.samples);
    EXPECT_EQ(sound.SamplingRate(), row.rateHz);
    EXPECT_EQ(sound.BitsPerSample(), 8);
    EXPECT_EQ(sound.Channels(), 1);
  }
}

constexpr const char* kNotWav = "Doesn't appear to be a valid WAV file";
constexpr const char* kBadHeaderLength = "WAV file has incorrect length in header";
constexpr const char* kBadChunkLength = "WAV file has incorrect length in chunk identifier";
constexpr const char* kCompressed = "WAV file uses compression data format.  Unsupported";
// In every file the format chunk starts at 12 and, in its 16-byte form, the data chunk at 36.
constexpr std::size_t kFormatChunkOffset = 12;
constexpr std::size_t kDataChunkOffset = 36;

INSTANTIATE_TEST_SUITE_P(
    Table, WAVSoundHeader,
    ::testing::Values(
        HeaderCase{"Plain", [] { return Wav(); }, "opened", 10},
        HeaderCase{"EmptyFile", [] { return Bytes{}; }, kNotWav, 0},
        HeaderCase{"RiffIdWrong", [] { return Wav([](WavFields& f) { f.riffId = "RIFX"; }); },
                   kNotWav, 0},
        HeaderCase{"WaveIdWrong", [] { return Wav([](WavFields& f) { f.waveId = "AVI "; }); },
                   kNotWav, 0},
        HeaderCase{"RiffLengthOneShortOfTheFile",
                   [] { return Wav([](WavFields& f) { f.riffSize = 36 + 10 - 1; }); },
                   kBadHeaderLength, 0},
        HeaderCase{"RiffLengthOnePastTheFile",
                   [] { return Wav([](WavFields& f) { f.riffSize = 36 + 10 + 1; }); },
                   kBadHeaderLength, 0},
        HeaderCase{"FileCutInsideTheRiffLength",
                   [] {
                     return Bytes{'R', 'I', 'F', 'F', 4};
                   },
                   kBadHeaderLength, 0},
        HeaderCase{"FormatChunkOf18Bytes",
                   [] { return Wav([](WavFields& f) { f.formatChunkSize = 18; }); }, "opened", 10},
        HeaderCase{"FormatChunkOf14Bytes",
                   [] { return Wav([](WavFields& f) { f.declaredFormatChunkSize = 14; }); },
                   kBadChunkLength, 0},
        HeaderCase{"SixteenBit", [] { return Wav([](WavFields& f) { f.bitsPerSample = 16; }); },
                   "WAV file not 8 bit", 0},
        HeaderCase{"Stereo", [] { return Wav([](WavFields& f) { f.channels = 2; }); },
                   "WAV file not mono", 0},
        HeaderCase{"IeeeFloat", [] { return Wav([](WavFields& f) { f.formatTag = 3; }); },
                   kCompressed, 0},
        HeaderCase{"Adpcm", [] { return Wav([](WavFields& f) { f.formatTag = 2; }); }, kCompressed,
                   0},
        HeaderCase{"RateThreeBillion",
                   [] { return Wav([](WavFields& f) { f.rateHz = 3'000'000'000u; }); },
                   "Sampling rate more than 2147483647", 0},
        HeaderCase{"RateTwoPointOneBillion",
                   [] { return Wav([](WavFields& f) { f.rateHz = 2'100'000'000u; }); },
                   "Sampling rate is greater than the allowed maximum", 0},
        HeaderCase{"RateTwoBillion",
                   [] { return Wav([](WavFields& f) { f.rateHz = 2'000'000'000u; }); }, "opened",
                   10, 2'000'000'000u},
        HeaderCase{"RateZero", [] { return Wav([](WavFields& f) { f.rateHz = 0u; }); },
                   "Sampling rate is 0", 0},
        HeaderCase{"ChunkLengthOf2To31",
                   [] {
                     return Wav([](WavFields& f) {
                       f.chunksBeforeData = {RiffChunk{"LIST", {}, 0x8000'0000u}};
                     });
                   },
                   kBadChunkLength, 0},
        HeaderCase{"TwoDataChunks",
                   [] {
                     return Wav([](WavFields& f) {
                       f.chunksAfterData = {RiffChunk{"data", {0x80, 0x80}, {}}};
                     });
                   },
                   "More than 1 data chunk", 0},
        HeaderCase{"EmptyDataChunk", [] { return WavBytes(std::vector<std::int8_t>{}, 22050); },
                   "opened", 0, 22050},
        HeaderCase{"NoFormatChunk", [] { return Renamed(Wav(), kFormatChunkOffset); },
                   "No format chunk", 0},
        HeaderCase{"NoDataChunk", [] { return Renamed(Wav(), kDataChunkOffset); },
                   "WAV file hasn't a data chunk", 0},
        HeaderCase{"ChunkBeforeTheFormatChunk",
                   [] {
                     return Wav([](WavFields& f) {
                       f.chunksBeforeFormat = {RiffChunk{"LIST", {'x', 'y'}, {}}};
                     });
                   },
                   "opened", 10},
        HeaderCase{"FormatChunkOnlyAfterTheData",
                   [] {
                     return Renamed(Wav([](WavFields& f) {
                                      f.chunksAfterData = {RiffChunk{"fmt ", Bytes(16, 1), {}}};
                                    }),
                                    kFormatChunkOffset);
                   },
                   "No format chunk", 0},
        HeaderCase{"SixteenBitFormatChunkAfterTheData",
                   [] {
                     // PCM, mono, 8 samples per second, 16 bits: no part of the recording.
                     return Wav([](WavFields& f) {
                       f.chunksAfterData = {RiffChunk{
                           "fmt ", {1, 0, 1, 0, 8, 0, 0, 0, 8, 0, 0, 0, 1, 0, 16, 0}, {}}};
                     });
                   },
                   "opened", 10},
        HeaderCase{"PadByteAfterAnOddChunk",
                   [] {
                     return Wav(
                         [](WavFields& f) { f.chunksBeforeData = {OddChunkWithPad("LIST")}; });
                   },
                   "opened", 10},
        HeaderCase{"DataChunkDeclaresMoreThanTheFileHolds",
                   [] { return Wav([](WavFields& f) { f.dataSize = 400; }); }, "opened", 400}),
    [](const auto& named) { return std::string(named.param.name); });

TEST(WAVSound, DeliversTheSignedSamplesAndThenTheEnd) {
  WAVSound sound;
  Open(sound, Wav([](WavFields& f) { f.formatChunkSize = 18; }));
  EXPECT_EQ(sound.PeekSample(), 0);
  EXPECT_EQ(ReadAll(sound), kSamples);
  EXPECT_TRUE(sound.EndOfInput());
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(sound.ReadSample(), std::make_pair(std::int8_t{0}, true));
    EXPECT_EQ(sound.PeekSample(), 0);
  }

  sound.Restart();
  sound.GoToDataStart();
  EXPECT_FALSE(sound.EndOfInput());
  EXPECT_EQ(sound.PeekSample(), 0);
  EXPECT_EQ(sound.ReadSample(), std::make_pair(std::int8_t{0}, false));
  EXPECT_EQ(sound.PeekSample(), 90);
  EXPECT_EQ(ReadAll(sound).size(), kSamples.size() - 1);
}

// Chunks around the data: odd chunks with their pad bytes, chunks after the data. Only the
// samples of the data chunk come out (read by the RIFF rule, a pad byte does not shift the next
// chunk header, and the chunks after the data are no part of the recording).
struct SurroundingCase {
  const char* name;
  Bytes (*make)();
  std::vector<std::int8_t> delivered;
};

void PrintTo(const SurroundingCase& row, std::ostream* out) {
  *out << row.name;
}

class WAVSoundSurroundedData : public ::testing::TestWithParam<SurroundingCase> {};

TEST_P(WAVSoundSurroundedData, DeliversOnlyTheDataChunk) {
  const SurroundingCase& row = GetParam();
  WAVSound sound;
  Open(sound, row.make());
  EXPECT_EQ(sound.NumberOfSamples(), row.delivered.size());
  EXPECT_EQ(ReadAll(sound), row.delivered);
  EXPECT_TRUE(sound.EndOfInput());
}

const RiffChunk kInfoList{"LIST", {'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 2, 0, 0, 0, 'h', 0}, {}};
const std::vector<std::int8_t> kOddSamples{5, -5, 100};

// The WAV file of kOddSamples, their data chunk followed by its pad byte (0: the sample -128
// written unsigned), with the header fields that edit changes.
Bytes OddWav(void (*edit)(WavFields&) = nullptr) {
  WavFields fields;
  if (edit != nullptr) {
    edit(fields);
  }
  fields.dataSize = static_cast<std::uint32_t>(kOddSamples.size());
  std::vector<std::int8_t> body = kOddSamples;
  body.push_back(-128);
  return WavBytes(body, kRateHz, fields);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WAVSoundSurroundedData,
    ::testing::Values(
        SurroundingCase{"PadByteBeforeTheData",
                        [] {
                          return Wav(
                              [](WavFields& f) { f.chunksBeforeData = {OddChunkWithPad("fact")}; });
                        },
                        kSamples},
        SurroundingCase{"ListChunkAfterTheData",
                        [] { return Wav([](WavFields& f) { f.chunksAfterData = {kInfoList}; }); },
                        kSamples},
        SurroundingCase{
            "OddDataPadAndListChunk",
            [] { return OddWav([](WavFields& f) { f.chunksAfterData = {kInfoList}; }); },
            kOddSamples},
        SurroundingCase{"OddDataWithoutPadAtTheEnd", [] { return WavBytes(kOddSamples, kRateHz); },
                        kOddSamples},
        SurroundingCase{"PadBytesOnEverySide",
                        [] {
                          return OddWav([](WavFields& f) {
                            f.chunksBeforeFormat = {OddChunkWithPad("junk")};
                            f.chunksBeforeData = {OddChunkWithPad("fact")};
                            f.chunksAfterData = {OddChunkWithPad("LIST"), kInfoList};
                          });
                        },
                        kOddSamples}),
    [](const auto& named) { return std::string(named.param.name); });

// Skipping seeks over samples: the next sample read is the one after them, the position
// moves with them, and a skip past the end stops at the end.
TEST(WAVSound, SkipsSamplesAsIfReadingThem) {
  for (std::uint64_t skip = 0; skip <= kSamples.size() + 2; ++skip) {
    WAVSound sound;
    Open(sound, Wav());
    const std::uint64_t skipped = sound.SkipSamples(skip);
    EXPECT_EQ(skipped, std::min<std::uint64_t>(skip, kSamples.size()));
    EXPECT_EQ(sound.SamplePosition(), skipped);
    const std::vector<std::int8_t> rest(kSamples.begin() + static_cast<std::ptrdiff_t>(skipped),
                                        kSamples.end());
    EXPECT_EQ(ReadAll(sound), rest) << "after skipping " << skip;
  }
}

TEST(WAVSound, RefusesASecondOpenWhileOpen) {
  WAVSound sound;
  Open(sound, Wav());
  EXPECT_EQ(OpenFailure(sound, Wav()), "A WAV input file is already open");
  EXPECT_EQ(ReadAll(sound), kSamples);
}

// The whole copy the DC-offset fixing makes of an open file: the header copied, every sample
// written back unchanged, then the trailer.
Bytes CloneThrough(WAVSound& sound) {
  std::stringbuf written;
  sound.OpenCloneStream(std::make_unique<std::ostream>(&written));
  sound.CloneHeader();
  for (const std::int8_t sample : ReadAll(sound)) {
    sound.CloneSample(sample);
  }
  sound.CloneTrailer();
  sound.CloseClone();
  const std::string bytes = written.str();
  return Bytes(bytes.begin(), bytes.end());
}

// The header copy, the samples written back and the trailer make the whole WAV file again: the
// chunks after the samples (a LIST of notes on the recording) are kept in order, byte for byte,
// behind the pad byte an odd number of samples needs, and the RIFF length covers them.
class WAVSoundClone : public ::testing::TestWithParam<std::size_t> {};

TEST_P(WAVSoundClone, HeaderCopySamplesAndTrailerMakeTheWholeFile) {
  const std::vector<std::int8_t> samples(
      kSamples.begin(), kSamples.begin() + static_cast<std::ptrdiff_t>(GetParam()));
  const bool odd = samples.size() % 2 == 1;
  // The input: the samples, their pad byte when odd, and two chunks after them.
  std::vector<std::int8_t> body = samples;
  if (odd) {
    body.push_back(-128);
  }
  WavFields input;
  input.formatChunkSize = 18;
  input.chunksBeforeData = {OddChunkWithPad("fact")};
  input.dataSize = static_cast<std::uint32_t>(samples.size());
  input.chunksAfterData = {OddChunkWithPad("junk"), kInfoList};
  const Bytes file = WavBytes(body, 11025, input);
  WAVSound sound;
  Open(sound, file);

  EXPECT_EQ(CloneThrough(sound), file);
}

// A file that leaves the pad byte after an odd number of samples out: what follows the samples
// is copied from the byte after the last sample all the same, so the chunk after them is not
// shifted by a pad byte of the copy's own.
TEST(WAVSoundCloneWithoutPad, KeepsTheChunkRightAfterTheSamples) {
  WavFields input;
  input.dataSize = static_cast<std::uint32_t>(kOddSamples.size());
  input.chunksAfterData = {kInfoList};
  const Bytes file = WavBytes(kOddSamples, 11025, input);
  WAVSound sound;
  Open(sound, file);
  EXPECT_EQ(CloneThrough(sound), file);
}

INSTANTIATE_TEST_SUITE_P(SampleCounts, WAVSoundClone, ::testing::Values(10, 9),
                         [](const auto& named) {
                           return named.param % 2 == 0 ? "EvenSamples" : "OddSamples";
                         });

}  // namespace
