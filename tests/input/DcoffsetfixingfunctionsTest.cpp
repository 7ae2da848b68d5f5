// DC-offset fixing: what the weighted windows make of a constant, an impulse and the two ends
// of a recording; saturation; and the safety of the input file: it is replaced only by a
// complete corrected copy, keeps its permissions, and no other file in its folder is touched.
// Every test works on its own copy of its recording in a fresh folder.
#include "engine/input/Dcoffsetfixingfunctions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/input/Rawfilehandler.h"
#include "engine/input/Wavefilehandler.h"
#include "engine/output/Outputfiles.h"
#include "tests/support/ScopedGlobal.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using Input_ns::SamplesInputWithCloningInterface;

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int8_t>;

constexpr const char* kFixingLine = "Fixing DC offsets in file, may take a minute.\n";
constexpr const char* kFixedLine = "DC offsets successfully fixed.\n";
constexpr std::uint32_t kRateHz = 22050;

enum class Format { Wav, RawSigned, RawUnsigned };

std::string FileName(Format format) {
  return format == Format::Wav ? "tape.wav" : "tape.raw";
}

// The file as a recorder would write it. A WAV file of an odd number of samples is written
// with the pad byte that ends its data chunk when withPad is set.
Bytes FileBytes(Format format, const Samples& samples, bool withPad = false) {
  if (format != Format::Wav) {
    return TestSupport::RawBytes(samples, format == Format::RawSigned);
  }
  Bytes bytes = TestSupport::WavBytes(samples, kRateHz);
  if (withPad && samples.size() % 2 == 1) {
    bytes.push_back(0);
    const auto riffLength = static_cast<std::uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) {
      bytes[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riffLength >> (8 * i));
    }
  }
  return bytes;
}

std::unique_ptr<SamplesInputWithCloningInterface> SourceFor(Format format) {
  if (format == Format::Wav) {
    return std::make_unique<Input_ns::WAVSound>();
  }
  auto raw = std::make_unique<Input_ns::RAWSound>();
  raw->SetRate(kRateHz);
  raw->SetSigned(format == Format::RawSigned);
  return raw;
}

Samples ReadAll(SamplesInputWithCloningInterface& source) {
  Samples samples;
  for (;;) {
    const auto [sample, atEnd] = source.ReadSample();
    if (atEnd) {
      return samples;
    }
    samples.push_back(sample);
  }
}

// The fixer with option -d given, reporting through a real Log whose console is a string.
class DCOffsetFixing : public ::testing::Test {
 protected:
  void SetUp() override {
    log_->Open(logFolder_.File("run.log").string());
    fixer_->EnableFixing();
  }

  /// Writes the recording into the folder, opens it and fixes it; returns the failure's message,
  /// or "" when the fix succeeded.
  std::string Fix(Format format, const Bytes& file) {
    return FixAt(format, folder_.Write(FileName(format), file).string());
  }

  std::string FixAt(Format format, const std::string& path) {
    path_ = path;
    source_ = SourceFor(format);
    Input_ns::OpenInput(*source_, path_);
    try {
      fixer_->FixDCOffsets(path_, *source_, OutputFiles_ns::gLog->Stream());
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "";
  }

  /// The corrected samples as they are now on the drive.
  Samples FixedSamples(Format format) {
    auto check = SourceFor(format);
    Input_ns::OpenInput(*check, path_);
    return ReadAll(*check);
  }

  std::vector<std::string> FolderContents() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Console() const { return console_.str(); }

  std::ostringstream console_;
  std::ostringstream consoleError_;
  std::unique_ptr<OutputFiles_ns::Log> log_ = OutputFiles_ns::CreateLog(console_, consoleError_);
  TestSupport::ScopedGlobal<OutputFiles_ns::Log> logInUse_{OutputFiles_ns::gLog, log_.get()};
  std::unique_ptr<Input_ns::DCOffsetFixer> fixer_ = Input_ns::CreateDCOffsetFixer();
  TestSupport::TempDir folder_;
  TestSupport::TempDir logFolder_;
  std::string path_;
  std::unique_ptr<SamplesInputWithCloningInterface> source_;
};

TEST_F(DCOffsetFixing, RefusesAFileOf151Samples) {
  const Bytes file = FileBytes(Format::Wav, Samples(151, 5));
  EXPECT_EQ(Fix(Format::Wav, file), "File too small to fix DC offsets");
  EXPECT_EQ(folder_.Read("tape.wav"), file);
  EXPECT_EQ(FolderContents(), std::vector<std::string>{"tape.wav"});
  EXPECT_EQ(Console(), kFixingLine);
}

TEST_F(DCOffsetFixing, DoesNothingWithoutOptionD) {
  TestSupport::TempDir folder;
  const Bytes file = FileBytes(Format::RawSigned, Samples(500, 5));
  const std::string path = folder.Write("tape.raw", file).string();
  auto source = SourceFor(Format::RawSigned);
  Input_ns::OpenInput(*source, path);
  Input_ns::CreateDCOffsetFixer()->FixDCOffsets(path, *source, OutputFiles_ns::gLog->Stream());
  EXPECT_EQ(folder.Read("tape.raw"), file);
  EXPECT_EQ(Console(), "");
}

// A recording that is a constant 5 becomes a constant 0, the first and last 75 samples
// included, and the corrected file replaces the input in its own format.
struct ConstantCase {
  const char* name;
  Format format;
  std::size_t samples;
};

void PrintTo(const ConstantCase& row, std::ostream* out) {
  *out << row.name;
}

class DCOffsetFixingConstant : public DCOffsetFixing,
                               public ::testing::WithParamInterface<ConstantCase> {};

TEST_P(DCOffsetFixingConstant, BecomesZeroEverywhere) {
  const ConstantCase& row = GetParam();
  ASSERT_EQ(Fix(row.format, FileBytes(row.format, Samples(row.samples, 5))), "");

  const Samples zeros(row.samples, 0);
  EXPECT_EQ(folder_.Read(FileName(row.format)), FileBytes(row.format, zeros, true));
  EXPECT_EQ(FolderContents(), std::vector<std::string>{FileName(row.format)});
  EXPECT_EQ(Console(), std::string(kFixingLine) + kFixedLine);
  // The source reads the corrected file now.
  EXPECT_EQ(source_->NumberOfSamples(), row.samples);
  EXPECT_EQ(ReadAll(*source_), zeros);
}

INSTANTIATE_TEST_SUITE_P(Table, DCOffsetFixingConstant,
                         ::testing::Values(ConstantCase{"Wav152", Format::Wav, 152},
                                           ConstantCase{"WavOdd1001", Format::Wav, 1001},
                                           ConstantCase{"RawSigned152", Format::RawSigned, 152},
                                           ConstantCase{"RawUnsigned1000", Format::RawUnsigned,
                                                        1000}),
                         [](const auto& named) { return std::string(named.param.name); });

// The weights rise from 1 to 76 and fall back to 1, and add up to 76 x 76. An impulse of 76
// thus moves the mean by weight / 76: by at least a half (so by 1 after rounding) for every
// sample that sees it with a weight of 38 or more, that is up to 38 samples away.
TEST_F(DCOffsetFixing, SpreadsAnImpulseOverTheHeavierHalfOfTheWeights) {
  Samples recording(1000, 0);
  recording[500] = 76;
  ASSERT_EQ(Fix(Format::RawSigned, FileBytes(Format::RawSigned, recording)), "");

  Samples expected(1000, 0);
  for (std::size_t i = 500 - 38; i <= 500 + 38; ++i) {
    expected[i] = -1;
  }
  expected[500] = 75;
  EXPECT_EQ(FixedSamples(Format::RawSigned), expected);
}

// Each of the first 75 samples is corrected over a window cut short at the start and each of
// the last 75 over one cut short at the end, both with the sample under the peak weight: the
// two ends are treated as mirror images, so reversing a recording reverses its correction.
TEST_F(DCOffsetFixing, TreatsTheEndsAsMirrorImages) {
  std::mt19937 generator(11);
  std::uniform_int_distribution<int> noise(-40, 40);
  Samples recording(400);
  for (std::size_t i = 0; i < recording.size(); ++i) {
    recording[i] = static_cast<std::int8_t>(20 + static_cast<int>(i % 7) * 9 + noise(generator));
  }
  Samples reversed(recording.rbegin(), recording.rend());

  ASSERT_EQ(Fix(Format::RawSigned, FileBytes(Format::RawSigned, recording)), "");
  Samples fixed = FixedSamples(Format::RawSigned);
  ASSERT_EQ(Fix(Format::RawSigned, FileBytes(Format::RawSigned, reversed)), "");
  const Samples fixedReversed = FixedSamples(Format::RawSigned);

  std::reverse(fixed.begin(), fixed.end());
  EXPECT_EQ(fixedReversed, fixed);
  EXPECT_NE(fixed, reversed) << "nothing was corrected";
}

// A sample far on the other side of a large offset stays at the end of the range: wrapping
// round would turn the loudest peak into one of the other sign.
TEST_F(DCOffsetFixing, CorrectedSamplesSaturate) {
  Samples recording(800, 120);
  std::fill(recording.begin() + 400, recording.end(), std::int8_t{-120});
  recording[200] = -128;
  recording[600] = 127;
  ASSERT_EQ(Fix(Format::RawUnsigned, FileBytes(Format::RawUnsigned, recording)), "");
  const Samples fixed = FixedSamples(Format::RawUnsigned);
  EXPECT_EQ(fixed[200], -128);
  EXPECT_EQ(fixed[600], 127);
}

TEST_F(DCOffsetFixing, AFailedFixLeavesTheInputAndNoOtherFile) {
  // The data chunk declares 400 samples; the file holds 300.
  TestSupport::WavFields fields;
  fields.dataSize = 400;
  const Bytes file = TestSupport::WavBytes(Samples(300, 5), kRateHz, fields);
  EXPECT_EQ(Fix(Format::Wav, file), "Unexpected end of file");
  EXPECT_EQ(folder_.Read("tape.wav"), file);
  EXPECT_EQ(FolderContents(), std::vector<std::string>{"tape.wav"});
  EXPECT_EQ(Console(), kFixingLine);
}

TEST_F(DCOffsetFixing, LeavesAFileNamedLikeTheOldTemporaryFileAlone) {
  const Bytes unrelated{'k', 'e', 'e', 'p'};
  folder_.Write("DCOffsetsFixed.wav", unrelated);
  ASSERT_EQ(Fix(Format::Wav, FileBytes(Format::Wav, Samples(300, 7))), "");
  EXPECT_EQ(folder_.Read("DCOffsetsFixed.wav"), unrelated);
  EXPECT_EQ(folder_.Read("tape.wav"), FileBytes(Format::Wav, Samples(300, 0)));
  EXPECT_EQ(FolderContents(), (std::vector<std::string>{"DCOffsetsFixed.wav", "tape.wav"}));
}

TEST_F(DCOffsetFixing, TheCorrectedFileKeepsTheInputsPermissions) {
  const fs::perms unusual = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_exec;
  const std::string path = folder_.Write("tape.raw", Bytes{}).string();
  fs::permissions(path, unusual);
  // Fix writes the recording over the empty file, which keeps its permissions.
  ASSERT_EQ(Fix(Format::RawSigned, FileBytes(Format::RawSigned, Samples(200, 3))), "");
  EXPECT_EQ(fs::status(path).permissions(), unusual);
  EXPECT_EQ(FixedSamples(Format::RawSigned), Samples(200, 0));
}

// A link to a recording stays a link: the recording it leads to is corrected in its own folder.
TEST_F(DCOffsetFixing, CorrectsTheFileALinkLeadsTo) {
  TestSupport::TempDir elsewhere;
  const fs::path recording =
      elsewhere.Write("side1.raw", FileBytes(Format::RawSigned, Samples(300, 9)));
  const fs::path link = folder_.File("tape.raw");
  fs::create_symlink(recording, link);
  ASSERT_EQ(FixAt(Format::RawSigned, link.string()), "");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(elsewhere.Read("side1.raw"), FileBytes(Format::RawSigned, Samples(300, 0)));
  EXPECT_EQ(FolderContents(), std::vector<std::string>{"tape.raw"});
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.Path()), fs::directory_iterator()), 1);
}

}  // namespace
