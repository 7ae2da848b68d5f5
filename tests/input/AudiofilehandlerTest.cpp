// The audio file readers: the pulses cut from a signal at its zero crossings (quiet, loud,
// noisy, at any rate), the channel picked from a stereo file, the rewind that gives the same
// pulses again, the facts kept about the file, the 8-bit samples of the Pellino edition with
// and without the DC offset removed in memory, and libsndfile's reason for a file it refuses.
#include "engine/input/Audiofile.h"
#include "engine/input/Audiopulsesound.h"
#include "engine/input/Audiosamplesound.h"
#include "engine/input/Channelchoice.h"
#include "engine/input/Pulsecutter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

using Input_ns::AudioPulseSound;
using Input_ns::AudioSampleSound;
using Input_ns::ChannelChoice;
using Input_ns::PulseCutter;

// Half waves of a tape: carrier (2400 Hz), then bits of both kinds (1200 and 2400 Hz), as
// lengths in seconds.
std::vector<double> TapeHalves() {
  std::vector<double> halves;
  for (int i = 0; i < 200; ++i) halves.push_back(1.0 / 4800);
  for (int bit = 0; bit < 60; ++bit) {
    if (bit % 3 == 0) {
      halves.insert(halves.end(), {1.0 / 2400, 1.0 / 2400});
    } else {
      halves.insert(halves.end(), 4, 1.0 / 4800);
    }
  }
  return halves;
}

// The halves as sine lobes, the first one high, with white noise of the given level; a little
// silence before and after.
std::vector<float> Signal(const std::vector<double>& halves, double rate, double peak, double noise,
                          double dc = 0.0) {
  std::mt19937 random(5);
  std::normal_distribution<double> hiss(0.0, noise);
  std::vector<float> samples(static_cast<std::size_t>(rate * 0.01), 0.0f);
  double time = 0.0;
  double start = 0.0;
  double sign = 1.0;
  for (const double half : halves) {
    const double end = start + half;
    for (; time < end; time += 1.0 / rate) {
      samples.push_back(static_cast<float>(
          sign * peak * std::sin(std::numbers::pi * (time - start) / half) + hiss(random) + dc));
    }
    start = end;
    sign = -sign;
  }
  samples.insert(samples.end(), static_cast<std::size_t>(rate * 0.01), 0.0f);
  return samples;
}

std::vector<std::uint32_t> Cut(const std::vector<float>& samples, std::uint32_t rate) {
  PulseCutter cutter;
  cutter.Configure(rate);
  std::vector<std::uint32_t> pulses;
  for (const float sample : samples) {
    if (const std::uint32_t length = cutter.Take(sample)) pulses.push_back(length);
  }
  if (const std::uint32_t rest = cutter.Finish()) pulses.push_back(rest);
  return pulses;
}

struct CutRow {
  const char* name;
  std::uint32_t rate;
  double peak;
  double noise;
};

void PrintTo(const CutRow& row, std::ostream* out) {
  *out << row.name;
}

class PulseCutting : public ::testing::TestWithParam<CutRow> {};

// Every half wave becomes one pulse of its own length, none is lost or split, and the pulses
// add up to the recording. A length may be off by the rounding of the crossing to a sample and
// by the band-pass, which moves a 1200 Hz half wave 20 to 40 microseconds against a 2400 Hz one
// (at a change of frequency one half gains what the next loses; a whole wave keeps its length).
TEST_P(PulseCutting, GivesOnePulsePerHalfWaveOfItsLength) {
  const CutRow& row = GetParam();
  const std::vector<double> halves = TapeHalves();
  const std::vector<float> samples = Signal(halves, row.rate, row.peak, row.noise);
  const std::vector<std::uint32_t> pulses = Cut(samples, row.rate);

  EXPECT_EQ(std::accumulate(pulses.begin(), pulses.end(), std::uint64_t{0}), samples.size());
  // The first pulse holds the leading silence too, the last the trailing one.
  ASSERT_EQ(pulses.size(), halves.size()) << row.name;
  // The high-pass settles within the first few waves of the carrier.
  for (std::size_t i = 20; i + 1 < halves.size(); ++i) {
    EXPECT_NEAR(pulses[i], halves[i] * row.rate, 1.0 + 40e-6 * row.rate) << "half " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, PulseCutting,
                         ::testing::Values(CutRow{"FullScale44k", 44100, 0.99, 0.0},
                                           CutRow{"Quiet30dB22k", 22050, 0.0316, 0.0005},
                                           CutRow{"Noisy48k", 48000, 0.5, 0.04},
                                           CutRow{"Quiet96k", 96000, 0.0316, 0.001},
                                           CutRow{"Fast192k", 192000, 0.25, 0.01}),
                         [](const ::testing::TestParamInfo<CutRow>& row) {
                           return std::string(row.param.name);
                         });

// Silence with faint noise makes no pulses: the threshold never drops below the noise floor.
TEST(PulseCutting, FaintNoiseAloneMakesNoPulse) {
  std::mt19937 random(3);
  std::normal_distribution<double> hiss(0.0, 2e-5);
  std::vector<float> samples(44100);
  for (float& sample : samples) sample = static_cast<float>(hiss(random));
  EXPECT_EQ(Cut(samples, 44100), (std::vector<std::uint32_t>{44100}));
}

// The reader hands the cutter a block at a time and takes back a pulse as soon as one ends:
// runs of any length cut the same pulses, ending on the same samples, as one sample at a time.
TEST(PulseCutting, RunsOfAnyLengthCutTheSamePulsesAsOneSampleAtATime) {
  const std::vector<float> samples = Signal(TapeHalves(), 44100, 0.2, 0.03, 0.05);
  PulseCutter single;
  single.Configure(44100);
  std::vector<std::pair<std::size_t, std::uint32_t>> expected;  // the sample that ended each
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (const std::uint32_t length = single.Take(samples[i])) expected.emplace_back(i, length);
  }
  ASSERT_GT(expected.size(), 390u);  // the noise leaves the half waves whole
  const std::uint32_t last = single.Finish();
  ASSERT_GT(last, 0u);

  for (const std::size_t run : {std::size_t{2}, std::size_t{7}, std::size_t{4096}}) {
    PulseCutter cutter;
    cutter.Configure(44100);
    std::vector<std::pair<std::size_t, std::uint32_t>> cut;
    for (std::size_t block = 0; block < samples.size(); block += run) {
      const std::size_t end = std::min(block + run, samples.size());
      for (std::size_t at = block; at < end;) {
        std::uint32_t length = 0;
        const std::size_t taken = cutter.TakeUntilPulse(&samples[at], end - at, length);
        ASSERT_GT(taken, 0u);
        at += taken;
        if (length != 0) {
          cut.emplace_back(at - 1, length);
        } else {
          EXPECT_EQ(at, end) << "a run stopped without a pulse";
        }
      }
    }
    EXPECT_EQ(cut, expected) << "runs of " << run;
    EXPECT_EQ(cutter.Finish(), last) << "runs of " << run;
    EXPECT_EQ(cutter.FilteredPeak(), single.FilteredPeak()) << "runs of " << run;
  }
}

// ---------------------------------------------------------------------------------------------
// Audio files in memory

void PutLE(std::string& bytes, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// A 16-bit PCM WAV file with one or two channels.
std::string Wav16(const std::vector<float>& left, const std::vector<float>* right,
                  std::uint32_t rate) {
  const std::uint32_t channels = right != nullptr ? 2 : 1;
  const auto dataBytes = static_cast<std::uint32_t>(left.size() * channels * 2);
  std::string bytes = "RIFF";
  PutLE(bytes, 36 + dataBytes, 4);
  bytes += "WAVEfmt ";
  PutLE(bytes, 16, 4);
  PutLE(bytes, 1, 2);
  PutLE(bytes, channels, 2);
  PutLE(bytes, rate, 4);
  PutLE(bytes, rate * channels * 2, 4);
  PutLE(bytes, channels * 2, 2);
  PutLE(bytes, 16, 2);
  bytes += "data";
  PutLE(bytes, dataBytes, 4);
  for (std::size_t i = 0; i < left.size(); ++i) {
    PutLE(bytes, static_cast<std::uint32_t>(std::lround(left[i] * 32767.0)), 2);
    if (right != nullptr) {
      PutLE(bytes, static_cast<std::uint32_t>(std::lround((*right)[i] * 32767.0)), 2);
    }
  }
  return bytes;
}

std::unique_ptr<std::istream> Stream(const std::string& bytes) {
  return std::make_unique<std::istringstream>(bytes);
}

std::vector<std::uint32_t> AllPulses(AudioPulseSound& sound) {
  std::vector<std::uint32_t> pulses;
  while (const std::uint32_t length = Input_ns::ReadCheckedPulse(sound)) {
    pulses.push_back(length);
  }
  return pulses;
}

struct StereoRow {
  const char* name;
  ChannelChoice choice;
  bool tapeOnLeft;
  const char* channelRead;
  const char* reason;
  bool readsTheTape;
};

void PrintTo(const StereoRow& row, std::ostream* out) {
  *out << row.name;
}

class StereoFile : public ::testing::TestWithParam<StereoRow> {};

// The tape in one channel and noise in the other: the channel is picked by the tape signal (or
// as -a says), and reading it again from the start gives the same pulses.
TEST_P(StereoFile, ReadsTheChannelPickedAndTheSamePulsesAfterARewind) {
  const StereoRow& row = GetParam();
  const std::vector<double> halves = TapeHalves();
  std::vector<double> longTape;
  for (int i = 0; i < 3; ++i) longTape.insert(longTape.end(), halves.begin(), halves.end());
  const std::vector<float> tape = Signal(longTape, 44100, 0.5, 0.001);
  std::vector<float> noise(tape.size());
  std::mt19937 random(9);
  std::normal_distribution<double> hiss(0.0, 0.02);
  for (float& sample : noise) sample = static_cast<float>(hiss(random));

  AudioPulseSound sound;
  sound.SetChannelChoice(row.choice);
  sound.OpenStream(Stream(row.tapeOnLeft ? Wav16(tape, &noise, 44100) : Wav16(noise, &tape, 44100)),
                   "tape.wav");
  const Input_ns::InputFacts facts = sound.Facts();
  EXPECT_EQ(facts.channelRead, row.channelRead);
  EXPECT_EQ(facts.channelReason, row.reason);
  EXPECT_EQ(facts.kind, "WAV");
  EXPECT_EQ(facts.sampleFormat, "16-bit PCM");
  EXPECT_EQ(facts.channels, 2);
  EXPECT_EQ(facts.samplesPerSecond, 44100u);
  EXPECT_FALSE(facts.lossy);
  EXPECT_TRUE(std::isnan(facts.peakDbfs));  // not known before the first pass
  EXPECT_EQ(sound.NumberOfSamples(), tape.size());

  const std::vector<std::uint32_t> first = AllPulses(sound);
  EXPECT_EQ(sound.SamplePosition(), tape.size());
  if (row.readsTheTape) {
    EXPECT_EQ(first.size(), longTape.size());
    EXPECT_EQ(sound.Level(), Input_ns::PulsesInputLayer::InitialLevel::High);
    EXPECT_NEAR(sound.Facts().peakDbfs, 20 * std::log10(0.5), 0.5);
  } else {
    EXPECT_NE(first.size(), longTape.size());
  }
  sound.Restart();
  sound.GoToDataStart();
  EXPECT_EQ(AllPulses(sound), first);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, StereoFile,
    ::testing::Values(StereoRow{"TapeOnTheLeft", ChannelChoice::Automatic, true, "left",
                                "the only channel that carries the tape signal", true},
                      StereoRow{"TapeOnTheRight", ChannelChoice::Automatic, false, "right",
                                "the only channel that carries the tape signal", true},
                      StereoRow{"RightAsked", ChannelChoice::Right, false, "right",
                                "chosen with -a", true},
                      StereoRow{"LeftAskedForTheNoise", ChannelChoice::Left, false, "left",
                                "chosen with -a", false}),
    [](const ::testing::TestParamInfo<StereoRow>& row) { return std::string(row.param.name); });

// A PCM WAV file of any channel count from raw sample values (interleaved), 8-bit unsigned or
// 16-bit.
std::string PcmWav(int bits, std::uint32_t channels, const std::vector<int>& values) {
  const std::uint32_t bytesPerSample = static_cast<std::uint32_t>(bits) / 8;
  const auto dataBytes = static_cast<std::uint32_t>(values.size()) * bytesPerSample;
  std::string bytes = "RIFF";
  PutLE(bytes, 36 + dataBytes, 4);
  bytes += "WAVEfmt ";
  PutLE(bytes, 16, 4);
  PutLE(bytes, 1, 2);
  PutLE(bytes, channels, 2);
  PutLE(bytes, 22050, 4);
  PutLE(bytes, 22050 * channels * bytesPerSample, 4);
  PutLE(bytes, channels * bytesPerSample, 2);
  PutLE(bytes, static_cast<std::uint32_t>(bits), 2);
  bytes += "data";
  PutLE(bytes, dataBytes, 4);
  for (const int value : values) {
    PutLE(bytes, static_cast<std::uint32_t>(value), static_cast<int>(bytesPerSample));
  }
  return bytes;
}

struct IntegerRow {
  const char* name;
  int bits;
  std::uint32_t channels;
  int lowest;
  int highest;
  int centre;  // the value of silence
};

void PrintTo(const IntegerRow& row, std::ostream* out) {
  *out << row.name;
}

class IntegerPcm : public ::testing::TestWithParam<IntegerRow> {};

// 16-bit and 8-bit unsigned samples are read as integers and only the channel read becomes a
// float: each channel, and the mix, holds exactly the floats that libsndfile itself gives for
// the whole frames, the full range from the lowest value to the highest included.
TEST_P(IntegerPcm, ReadsExactlyTheFloatsOfLibsndfile) {
  const IntegerRow& row = GetParam();
  std::vector<int> values;
  std::mt19937 random(11);
  std::uniform_int_distribution<int> any(row.lowest, row.highest);
  const std::size_t frames = Input_ns::AudioFile::kBlockFrames + 100;
  for (std::size_t i = 0; i < frames * row.channels; ++i) values.push_back(any(random));
  values[0] = row.lowest;
  values[1] = row.highest;
  values[2] = row.centre;

  std::istringstream bytes(PcmWav(row.bits, row.channels, values));
  Input_ns::AudioFile file;
  file.Open(bytes, "pcm.wav");
  ASSERT_EQ(file.Channels(), static_cast<int>(row.channels));
  const auto width = static_cast<std::size_t>(row.channels);
  std::vector<float> whole;
  while (const std::size_t read = file.ReadBlock()) {
    whole.insert(whole.end(), file.Block(), file.Block() + read * width);
  }
  ASSERT_EQ(whole.size(), values.size());
  EXPECT_EQ(whole[0], -1.0f);
  EXPECT_EQ(whole[2], 0.0f);

  std::array<float, Input_ns::AudioFile::kBlockFrames> mono{};
  for (int channel = -1; channel < static_cast<int>(row.channels); ++channel) {
    file.Rewind();
    std::size_t frame = 0;
    while (const std::size_t read = file.ReadMono(channel, mono.data())) {
      for (std::size_t i = 0; i < read; ++i, ++frame) {
        float expected = 0.0f;
        if (channel >= 0) {
          expected = whole[frame * width + static_cast<std::size_t>(channel)];
        } else {
          for (std::size_t c = 0; c < width; ++c) expected += whole[frame * width + c];
          expected *= 1.0f / static_cast<float>(width);
        }
        ASSERT_EQ(mono[i], expected) << "channel " << channel << ", frame " << frame;
      }
    }
    EXPECT_EQ(frame, frames) << "channel " << channel;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, IntegerPcm,
                         ::testing::Values(IntegerRow{"Mono16", 16, 1, -32768, 32767, 0},
                                           IntegerRow{"Stereo16", 16, 2, -32768, 32767, 0},
                                           IntegerRow{"ThreeChannels16", 16, 3, -32768, 32767, 0},
                                           IntegerRow{"StereoUnsigned8", 8, 2, 0, 255, 128}),
                         [](const ::testing::TestParamInfo<IntegerRow>& row) {
                           return std::string(row.param.name);
                         });

TEST(AudioPulseSound, RefusesWhatLibsndfileCannotReadWithItsReason) {
  AudioPulseSound sound;
  try {
    sound.OpenStream(Stream("RIFF\x04\x00\x00\x00WAVEjunkjunkjunk"), "broken.wav");
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.rfind("Could not read broken.wav as an audio file: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Could not read broken.wav as an audio file: ").size());
  }
}

// ---------------------------------------------------------------------------------------------
// Pellino edition: 8-bit samples

std::vector<std::int8_t> AllSamples(AudioSampleSound& sound) {
  std::vector<std::int8_t> samples;
  for (;;) {
    const auto [sample, end] = sound.ReadSample();
    if (end) break;
    samples.push_back(sample);
  }
  return samples;
}

// A quiet recording is scaled up to the full 8-bit range and keeps its shape.
TEST(AudioSampleSound, ScalesAQuietRecordingToFullRange) {
  const std::vector<float> tape = Signal(TapeHalves(), 22050, 0.0316, 0.0);
  AudioSampleSound sound;
  sound.OpenStream(Stream(Wav16(tape, nullptr, 22050)), "quiet.wav");
  EXPECT_EQ(sound.SamplingRate(), 22050u);
  EXPECT_EQ(sound.BitsPerSample(), 8);
  EXPECT_EQ(sound.Channels(), 1);
  EXPECT_EQ(sound.PeekSample(), 0);
  const std::vector<std::int8_t> samples = AllSamples(sound);
  ASSERT_EQ(samples.size(), tape.size());
  EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 127);
  EXPECT_LE(*std::min_element(samples.begin(), samples.end()), -126);
  for (std::size_t i = 0; i < tape.size(); ++i) {
    ASSERT_NEAR(samples[i], tape[i] / 0.0316 * 127, 1.6) << i;
  }
  EXPECT_TRUE(sound.EndOfInput());
}

// Skipping moves on as reading would, within the block read, across blocks (a seek in the
// file) and past the end; with -d, where every sample counts in the removal, too.
TEST(AudioSampleSound, SkipsSamplesAsIfReadingThem) {
  const std::vector<float> tape = Signal(TapeHalves(), 44100, 0.3, 0.0, 0.2);
  const std::string file = Wav16(tape, nullptr, 44100);
  for (const bool removeOffset : {false, true}) {
    AudioSampleSound whole;
    whole.OpenStream(Stream(file), "skip.wav");
    if (removeOffset) whole.RemoveDCOffset();
    const std::vector<std::int8_t> all = AllSamples(whole);
    for (const std::size_t readFirst : {std::size_t{0}, std::size_t{100}}) {
      for (const std::uint64_t skip : {std::uint64_t{1}, std::uint64_t{3000}, std::uint64_t{9000},
                                       std::uint64_t{all.size()}}) {
        AudioSampleSound sound;
        sound.OpenStream(Stream(file), "skip.wav");
        if (removeOffset) sound.RemoveDCOffset();
        for (std::size_t i = 0; i < readFirst; ++i) sound.ReadSample();
        const std::uint64_t skipped = sound.SkipSamples(skip);
        const std::uint64_t at = std::min<std::uint64_t>(readFirst + skip, all.size());
        EXPECT_EQ(skipped, at - readFirst);
        const std::vector<std::int8_t> rest(all.begin() + static_cast<std::ptrdiff_t>(at),
                                            all.end());
        EXPECT_EQ(AllSamples(sound), rest)
            << "offset removed " << removeOffset << ", read " << readFirst << ", skipped " << skip;
      }
    }
  }
}

// -d: the offset of a recording whose zero line moved is taken off in memory; the same
// recording read plainly keeps it.
TEST(AudioSampleSound, RemovesTheDCOffsetInMemoryWhenAsked) {
  const std::vector<float> tape = Signal(TapeHalves(), 44100, 0.3, 0.0, 0.2);
  const std::string file = Wav16(tape, nullptr, 44100);
  const auto mean = [](const std::vector<std::int8_t>& samples) {
    return std::accumulate(samples.begin(), samples.end(), 0.0) /
           static_cast<double>(samples.size());
  };
  AudioSampleSound plain;
  plain.OpenStream(Stream(file), "dc.wav");
  const std::vector<std::int8_t> kept = AllSamples(plain);

  AudioSampleSound fixed;
  fixed.OpenStream(Stream(file), "dc.wav");
  fixed.RemoveDCOffset();
  const std::vector<std::int8_t> removed = AllSamples(fixed);
  ASSERT_EQ(removed.size(), kept.size());
  EXPECT_GT(mean(kept), 40.0);
  EXPECT_LT(std::abs(mean(removed)), 3.0);
}

// ---------------------------------------------------------------------------------------------
// Bad samples, bad headers, cut files, many channels

// A 32-bit or 64-bit float WAV file of one channel.
std::string FloatWav(const std::vector<double>& samples, int bits, std::uint32_t rate) {
  const std::uint32_t bytesPerSample = static_cast<std::uint32_t>(bits) / 8;
  const auto dataBytes = static_cast<std::uint32_t>(samples.size()) * bytesPerSample;
  std::string bytes = "RIFF";
  PutLE(bytes, 36 + dataBytes, 4);
  bytes += "WAVEfmt ";
  PutLE(bytes, 16, 4);
  PutLE(bytes, 3, 2);
  PutLE(bytes, 1, 2);
  PutLE(bytes, rate, 4);
  PutLE(bytes, rate * bytesPerSample, 4);
  PutLE(bytes, bytesPerSample, 2);
  PutLE(bytes, static_cast<std::uint32_t>(bits), 2);
  bytes += "data";
  PutLE(bytes, dataBytes, 4);
  for (const double sample : samples) {
    if (bits == 32) {
      const auto value = static_cast<float>(sample);
      bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    } else {
      bytes.append(reinterpret_cast<const char*>(&sample), sizeof sample);
    }
  }
  return bytes;
}

struct BadSampleRow {
  const char* name;
  double value;
  int bits;
};

void PrintTo(const BadSampleRow& row, std::ostream* out) {
  *out << row.name;
}

std::vector<double> ThreeTapes(double rate, std::size_t& badAt, std::size_t& tapeHalves) {
  const std::vector<double> halves = TapeHalves();
  std::vector<double> longTape;
  for (int i = 0; i < 3; ++i) longTape.insert(longTape.end(), halves.begin(), halves.end());
  tapeHalves = longTape.size();
  const std::vector<float> tape = Signal(longTape, rate, 0.25, 0.001);
  badAt = tape.size() / 6;  // in the first copy's bits
  return {tape.begin(), tape.end()};
}

class BadSample : public ::testing::TestWithParam<BadSampleRow> {};

// One sample that is not a number, infinite or far beyond full scale, early in a float
// recording: the standard edition cuts every half wave after it as it would without it (a NaN
// would stay in the band-pass for good; a huge sample would set the tape's level above the
// tape for minutes), and the Pellino edition scales the tape, not that sample, to full range.
TEST_P(BadSample, LeavesTheRestOfTheRecordingAsItWas) {
  const BadSampleRow& row = GetParam();
  constexpr std::uint32_t kRate = 44100;
  std::size_t badAt = 0;
  std::size_t halves = 0;
  const std::vector<double> clean = ThreeTapes(kRate, badAt, halves);
  std::vector<double> bad = clean;
  bad[badAt] = row.value;

  AudioPulseSound cleanSound;
  cleanSound.OpenStream(Stream(FloatWav(clean, row.bits, kRate)), "clean.wav");
  const std::vector<std::uint32_t> cleanPulses = AllPulses(cleanSound);
  ASSERT_EQ(cleanPulses.size(), halves);
  AudioPulseSound badSound;
  badSound.OpenStream(Stream(FloatWav(bad, row.bits, kRate)), "bad.wav");
  const std::vector<std::uint32_t> badPulses = AllPulses(badSound);
  EXPECT_TRUE(badSound.Facts().warnings.empty());
  // Around the bad sample a pulse may be cut otherwise; the last two copies are as clean.
  ASSERT_GE(badPulses.size(), halves - 4);
  ASSERT_LE(badPulses.size(), halves + 4);
  const std::size_t tail = halves * 2 / 3;
  EXPECT_TRUE(std::equal(cleanPulses.end() - static_cast<std::ptrdiff_t>(tail), cleanPulses.end(),
                         badPulses.end() - static_cast<std::ptrdiff_t>(tail)));

  AudioSampleSound pellino;
  pellino.OpenStream(Stream(FloatWav(bad, row.bits, kRate)), "bad.wav");
  std::vector<std::int8_t> samples = AllSamples(pellino);
  ASSERT_EQ(samples.size(), bad.size());
  samples[badAt] = 0;
  const auto loudest = std::max_element(samples.begin(), samples.end(),
                                        [](auto a, auto b) { return std::abs(a) < std::abs(b); });
  EXPECT_GE(std::abs(*loudest), 120) << "the tape is scaled to " << int{*loudest};
}

INSTANTIATE_TEST_SUITE_P(
    FloatFiles, BadSample,
    ::testing::Values(BadSampleRow{"NaN", std::nan(""), 32},
                      BadSampleRow{"PlusInfinity", std::numeric_limits<double>::infinity(), 32},
                      BadSampleRow{"MinusInfinity", -std::numeric_limits<double>::infinity(), 32},
                      BadSampleRow{"TenToTheThirty", 1.0e30, 32},
                      BadSampleRow{"TenTimesFullScale", 10.0, 32},
                      BadSampleRow{"NaNIn64Bits", std::nan(""), 64},
                      BadSampleRow{"TenToTheThirtyIn64Bits", 1.0e30, 64}),
    [](const ::testing::TestParamInfo<BadSampleRow>& row) { return std::string(row.param.name); });

// A recorder with ten channels that holds the tape in its last one: that channel is read.
TEST(AudioPulseSound, PicksTheTapeInTheLastOfTenChannels) {
  constexpr std::uint32_t kChannels = 10;
  const std::vector<float> tape = Signal(TapeHalves(), 22050, 0.5, 0.0);
  std::vector<int> values;
  for (const float sample : tape) {
    for (std::uint32_t c = 0; c + 1 < kChannels; ++c) values.push_back(0);
    values.push_back(static_cast<int>(std::lround(sample * 32767.0)));
  }
  AudioPulseSound sound;
  sound.OpenStream(Stream(PcmWav(16, kChannels, values)), "ten.wav");
  EXPECT_EQ(sound.Facts().channelRead, "channel 10");
  EXPECT_EQ(sound.Facts().channelReason, "the only channel that carries the tape signal");
  EXPECT_EQ(AllPulses(sound).size(), TapeHalves().size());
}

struct DataSizeRow {
  const char* name;
  std::optional<std::uint32_t> declaredBytes;  // none: as written
  std::size_t keptBytes;                       // the file cut after this many bytes (0: whole)
  std::size_t samplesRead;
  const char* warning;
  bool cutShort;
};

void PrintTo(const DataSizeRow& row, std::ostream* out) {
  *out << row.name;
}

class DeclaredDataSize : public ::testing::TestWithParam<DataSizeRow> {};

// A header whose data size was never written (0, or 0xFFFFFFFF) or that declares more than the
// file holds: the sound is read to the end of the file, in both editions, and the reader says
// why. 1000 samples of 16 bits after a 44-byte header.
TEST_P(DeclaredDataSize, ReadsToTheEndOfTheFileAndSaysSo) {
  const DataSizeRow& row = GetParam();
  const std::vector<float> tape = Signal(TapeHalves(), 22050, 0.5, 0.0);
  std::vector<int> values;
  for (std::size_t i = 0; i < 1000; ++i) {
    values.push_back(static_cast<int>(std::lround(tape[i] * 32767.0)));
  }
  std::string file = PcmWav(16, 1, values);
  if (row.declaredBytes) {
    for (int i = 0; i < 4; ++i) file[40 + i] = static_cast<char>(*row.declaredBytes >> (8 * i));
  }
  if (row.keptBytes != 0) file.resize(row.keptBytes);

  AudioPulseSound pulses;
  pulses.OpenStream(Stream(file), "size.wav");
  EXPECT_EQ(pulses.NumberOfSamples(), row.samplesRead);
  AllPulses(pulses);
  EXPECT_EQ(pulses.SamplePosition(), row.samplesRead);
  const Input_ns::InputFacts facts = pulses.Facts();
  EXPECT_EQ(facts.warnings, std::vector<std::string>(row.warning[0] == '\0' ? 0 : 1, row.warning));
  EXPECT_EQ(facts.cutShort, row.cutShort);

  AudioSampleSound samples;
  samples.OpenStream(Stream(file), "size.wav");
  EXPECT_EQ(AllSamples(samples).size(), row.samplesRead);
  EXPECT_EQ(samples.Facts().warnings, facts.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    WavHeaders, DeclaredDataSize,
    ::testing::Values(
        DataSizeRow{"AsDeclared", std::nullopt, 0, 1000, "", false},
        DataSizeRow{"Zero", 0u, 0, 1000,
                    "the WAV header declares 0 bytes of sound; the 2000 bytes after it are read "
                    "to the end of the file",
                    false},
        DataSizeRow{"NotGiven", 0xFFFFFFFFu, 0, 1000,
                    "the WAV header gives no size for its sound (0xFFFFFFFF); it is read to the "
                    "end of the file",
                    false},
        DataSizeRow{"FileCutShort", std::nullopt, 44 + 1200, 600,
                    "input cut short: the WAV header declares 2000 bytes of sound, the file "
                    "holds 1200",
                    true}),
    [](const ::testing::TestParamInfo<DataSizeRow>& row) { return std::string(row.param.name); });

struct CutStreamRow {
  const char* file;
  const char* kind;
};

class CutOggStream : public ::testing::TestWithParam<CutStreamRow> {};

// An Ogg stream cut short has no last page to tell its length: what it holds is counted and
// read, the same in every pass, and the reader says that it was cut short.
TEST_P(CutOggStream, IsReadAsFarAsItGoes) {
  const std::filesystem::path path =
      std::filesystem::path(KASPREL_TEST_DATA_DIR) / "realworld" / "formats" / GetParam().file;
  std::ifstream in(path, std::ios::binary);
  std::string whole{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(whole.size(), 10000u);
  AudioPulseSound complete;
  complete.OpenStream(Stream(whole), GetParam().file);
  const std::uint32_t allSamples = complete.NumberOfSamples();
  EXPECT_TRUE(complete.Facts().warnings.empty());

  const std::string cut = whole.substr(0, whole.size() * 8 / 10);
  AudioPulseSound sound;
  sound.OpenStream(Stream(cut), GetParam().file);
  EXPECT_GT(sound.NumberOfSamples(), allSamples / 4);
  EXPECT_LT(sound.NumberOfSamples(), allSamples);
  const std::vector<std::uint32_t> first = AllPulses(sound);
  EXPECT_EQ(sound.SamplePosition(), sound.NumberOfSamples());
  EXPECT_GT(first.size(), 1000u);
  sound.Restart();
  sound.GoToDataStart();
  EXPECT_EQ(AllPulses(sound), first);
  const Input_ns::InputFacts facts = sound.Facts();
  EXPECT_TRUE(facts.cutShort);
  EXPECT_EQ(facts.warnings,
            std::vector<std::string>{"input cut short: the " + std::string(GetParam().kind) +
                                     " stream ends without its last page; the " +
                                     std::to_string(sound.NumberOfSamples()) +
                                     " samples it holds are read"});

  AudioSampleSound pellino;
  pellino.OpenStream(Stream(cut), GetParam().file);
  EXPECT_EQ(AllSamples(pellino).size(), sound.NumberOfSamples());
  EXPECT_TRUE(pellino.Facts().cutShort);
}

INSTANTIATE_TEST_SUITE_P(LossyFiles, CutOggStream,
                         ::testing::Values(CutStreamRow{"formats_s16_44k.ogg", "Ogg Vorbis"},
                                           CutStreamRow{"formats_s16_44k.opus", "Ogg Opus"}),
                         [](const ::testing::TestParamInfo<CutStreamRow>& row) {
                           return std::string(row.param.kind[4] == 'V' ? "Vorbis" : "Opus");
                         });

// The Pellino edition reads a plain 8-bit mono WAV file with its own reader; one whose data
// size was never written goes to the audio reader, which reads it to the end of the file.
TEST(IsPlainEightBitMonoWav, LeavesAHeaderWithoutADataSizeToTheAudioReader) {
  const TestSupport::TempDir folder;
  const std::vector<int> values(500, 128);
  const auto write = [&](const std::string& name, std::string bytes,
                         std::optional<std::uint32_t> size) {
    if (size) {
      for (int i = 0; i < 4; ++i) bytes[40 + i] = static_cast<char>(*size >> (8 * i));
    }
    return folder.WriteText(name, bytes).string();
  };
  EXPECT_TRUE(Input_ns::IsPlainEightBitMonoWav(write("plain.wav", PcmWav(8, 1, values), {})));
  EXPECT_FALSE(Input_ns::IsPlainEightBitMonoWav(write("zero.wav", PcmWav(8, 1, values), 0)));
  EXPECT_FALSE(
      Input_ns::IsPlainEightBitMonoWav(write("not_given.wav", PcmWav(8, 1, values), 0xFFFFFFFFu)));
  EXPECT_FALSE(Input_ns::IsPlainEightBitMonoWav(write("sixteen.wav", PcmWav(16, 1, values), {})));
}

}  // namespace
