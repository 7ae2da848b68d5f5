// DC-offset fixing (option -d): every sample of a WAV or RAW input has the weighted mean of the
// 151 samples around it subtracted, so that a recording whose zero level has drifted is split
// by sign at its true middle again. The corrected copy is written as every output of a run is,
// beside the input under a new name, and then takes the input's place in one rename; the input
// is never lost on the way.
// Input stage.
//
// The window: 151 samples, the one being corrected in the middle under the peak weight.
//
//   weight  1  2  3 ... 75  76  75 ... 3  2  1        (sum 5776)
//   index   0  1  2 ... 74  75  76 ... 148 149 150
//
// The first 75 and the last 75 samples have no full window around them: theirs is cut short
// at the end of the recording and takes only the weights that still fall on samples, so the
// corrected sample always stays under the peak weight and the mean is taken over its window's
// own weights.
#include "engine/input/Dcoffsetfixingfunctions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/common/Interruption.h"
#include "engine/common/Messages.h"
#include "engine/common/Outputfile.h"
#include "platform/Files.h"

namespace Input_ns {

DCOffsetFixer* gDCOffsetFixer = nullptr;

namespace {

using Messages_ns::kCouldNotOpenOutput;
using Messages_ns::kFileWritingError;
using Messages_ns::kUnexpectedEnd;

constexpr const char* kFixing = "Fixing DC offsets in file, may take a minute.\n";
constexpr const char* kFixed = "DC offsets successfully fixed.\n";
constexpr const char* kTooSmall = "File too small to fix DC offsets";
constexpr const char* kRemovalDenied = "OS Permission denied to remove the input file";
constexpr const char* kTemporaryMissing =
    "Could not find the temporary file.  This is an unusual error";
constexpr const char* kCouldNotReplace = "Could not replace the input file by the corrected copy";
constexpr const char* kWriteDenied = "OS Permission denied to write the input file";
constexpr const char* kOwnerNotKept =
    "Could not give the corrected copy the owner and group of the input file, so the input "
    "file is left as it was";
constexpr const char* kForeignLink =
    "The input file is a link that another user owns in a shared folder; it is not followed to "
    "fix DC offsets: give the name of the file itself";
constexpr const char* kNotAFile =
    "The input file is not a regular file; a device or a pipe is never replaced to fix DC "
    "offsets";
constexpr const char* kLeftWhole = "DC offsets not fixed: the input file is left as it was.\n";

constexpr std::size_t kWindowSamples = 151;
// The sample being corrected sits here in a full window; its weight is the peak.
constexpr std::size_t kCentre = 75;
// Samples before (and after) the centre of a full window.
constexpr std::size_t kHalfWindowSamples = 75;
constexpr int kWeightsSum = 5776;

constexpr std::array<int, kWindowSamples> MakeWeights() {
  std::array<int, kWindowSamples> weights{};
  for (std::size_t i = 0; i < kWindowSamples; ++i) {
    weights[i] = static_cast<int>(i <= kCentre ? i + 1 : kWindowSamples - i);
  }
  return weights;
}

constexpr std::array<int, kWindowSamples> kWeights = MakeWeights();

constexpr int SumOfWeights() {
  int sum = 0;
  for (const int weight : kWeights) sum += weight;
  return sum;
}
static_assert(SumOfWeights() == kWeightsSum);
static_assert(kWeights[kCentre] == 76 && kWeights.front() == 1 && kWeights.back() == 1);

// The running weighted total of a run of samples, and its mean as the offset to subtract.
class WeightedAddBase {
 public:
  /// The weighted mean plus a half, truncated toward zero: exact rounding for a mean of 0 or
  /// more; a negative mean moves one up (-2.3 gives -1).
  int Offset() const { return static_cast<int>(totalWeighted_ / divisor_ + 0.5); }

 protected:
  WeightedAddBase(std::uint8_t firstWeightIndex, double divisor)
      : weightIndex_(firstWeightIndex), divisor_(divisor) {}

  std::int32_t totalWeighted_ = 0;
  std::uint8_t weightIndex_;
  double divisor_;
};

// A full window: the weights 1 .. 76 .. 1 over all 151 samples, divided by their sum.
class WeightedAdd : public WeightedAddBase {
 public:
  WeightedAdd() : WeightedAddBase(0, kWeightsSum) {}
  void operator()(std::int8_t sample) { totalWeighted_ += sample * kWeights[weightIndex_++]; }
};

// A window cut short at an end of the recording: the weights from a given one on, divided by
// the sum of those used.
class WeightedAddEnds : public WeightedAddBase {
 public:
  explicit WeightedAddEnds(std::size_t firstWeightIndex)
      : WeightedAddBase(static_cast<std::uint8_t>(firstWeightIndex), 0.0) {}
  void operator()(std::int8_t sample) {
    const int weight = kWeights[weightIndex_++];
    totalWeighted_ += sample * weight;
    divisor_ += weight;
  }
};

// A corrected sample that would leave the 8-bit range stays at its limit: wrapping round would
// turn a loud peak into one of the other sign.
std::int8_t Corrected(std::int8_t sample, int offset) {
  return static_cast<std::int8_t>(std::clamp(sample - offset, -128, 127));
}

void Report(std::ostream& log, const char* text) {
  log << text << std::flush;
}

/// Puts the closed corrected copy in the input's place in one rename, with the input's owner,
/// group and permissions, and puts the rename on the drive.
void ReplaceInput(OutputFile_ns::OutputFile& copy) {
  // A recording must stay its owner's, readable by those who could read it: a run by another
  // user (root) that cannot give the copy the same owner and group does not replace it.
  if (!copy.TakeTargetsOwner()) {
    throw std::runtime_error(kOwnerNotKept);
  }
  // After the owner: giving a file away clears its set-user and set-group bits.
  if (!copy.TakeTargetsRights()) {
    throw std::runtime_error(kCouldNotReplace);
  }
  const std::error_code error = copy.PutInPlace();
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    throw std::runtime_error(kRemovalDenied);
  }
  if (error == std::errc::no_such_file_or_directory) {
    throw std::runtime_error(kTemporaryMissing);
  }
  if (error) {
    throw std::runtime_error(kCouldNotReplace);
  }
}

class DCOffsetFixerImplementation final : public DCOffsetFixer {
 public:
  void EnableFixing() override { enabled_ = true; }
  bool FixingEnabled() const override { return enabled_; }

  void FixDCOffsets(const std::string& inputName, SamplesInputWithCloningInterface& source,
                    std::ostream& log) override {
    if (!enabled_) {
      return;
    }
    // The recording is rewritten only where this user could edit it in place: not through a
    // link planted by another user, and not when it is write-protected.
    if (Platform_ns::IsForeignLink(inputName)) {
      throw std::runtime_error(kForeignLink);
    }
    const std::string input = Platform_ns::FileBehind(inputName);
    if (!Platform_ns::MayWrite(input)) {
      throw std::runtime_error(kWriteDenied);
    }
    Report(log, kFixing);
    if (source.NumberOfSamples() <= kWindowSamples) {
      throw std::runtime_error(kTooSmall);
    }

    // The corrected copy is written as every output is: into a new file beside the recording
    // (beside the file a link of the user's own leads to), put on the drive, then renamed over
    // it. A device or a pipe is never replaced by a file.
    if (Platform_ns::KindOf(input) != Platform_ns::FileKind::kRegular) {
      throw std::runtime_error(kNotAFile);
    }
    OutputFile_ns::OutputFile copy;
    if (copy.Open(input) || copy.IntoTarget()) {
      throw std::runtime_error(kCouldNotOpenOutput);
    }
    OutputFile_ns::OutputFileBuffer buffer(copy);
    try {
      source.OpenCloneStream(std::make_unique<std::ostream>(&buffer));
      source.CloneHeader();
      CorrectSamples(source);
      source.CloneTrailer();
      source.Close();
      source.CloseClone();
      if (!buffer.Whole() || !copy.Close()) {
        throw std::runtime_error(kFileWritingError);
      }
      ReplaceInput(copy);
    } catch (const Interruption_ns::Interruption&) {
      DiscardCopy(source, copy);
      // The run ends here with no UEF: nothing was converted yet. The LOG says why the
      // recording is still the one it was.
      Report(log, kLeftWhole);
      throw;
    } catch (...) {
      DiscardCopy(source, copy);
      throw;
    }

    Report(log, kFixed);
    window_.fill(0);
    samplesRead_ = 0;
    OpenInput(source, inputName);
  }

 private:
  static void DiscardCopy(SamplesInputWithCloningInterface& source,
                          OutputFile_ns::OutputFile& copy) {
    try {
      source.CloseClone();
    } catch (const std::runtime_error&) {
      // The copy is removed below; its unwritten bytes no longer matter.
    }
    copy.Discard();
  }

  // A long recording takes a while to correct, so a console control signal stops it; the
  // corrected copy is then removed and the input stays as it was.
  std::int8_t TakeSample(SamplesInputWithCloningInterface& source) {
    Interruption_ns::CheckForInterruption();
    const auto [sample, atEnd] = source.ReadSample();
    ++samplesRead_;
    if (atEnd) {
      return 0;
    }
    source.AdvanceSamplePosition(1);
    return sample;
  }

  static void ThrowAtEnd(const SamplesInputWithCloningInterface& source) {
    if (source.EndOfInput()) {
      throw std::runtime_error(kUnexpectedEnd);
    }
  }

  int FullWindowOffset() const {
    return std::for_each(window_.begin(), window_.end(), WeightedAdd()).Offset();
  }

  // Writes exactly as many corrected samples as the source holds: 75 from the head, one for
  // each sample after the first 151, one more from the last full window, 75 from the tail.
  void CorrectSamples(SamplesInputWithCloningInterface& source) {
    const std::uint32_t totalSamples = source.NumberOfSamples();
    window_.fill(0);
    samplesRead_ = 0;
    for (std::size_t i = 0; i <= kCentre; ++i) {
      window_[i] = TakeSample(source);
    }
    ThrowAtEnd(source);

    // Head: sample k has only k samples before it; its window starts at the first sample with
    // the weight that puts sample k under the peak.
    for (std::size_t k = 0; k < kHalfWindowSamples; ++k) {
      const auto windowEnd = window_.begin() + static_cast<std::ptrdiff_t>(kCentre + 1 + k);
      const int offset =
          std::for_each(window_.begin(), windowEnd, WeightedAddEnds(kCentre - k)).Offset();
      source.CloneSample(Corrected(window_[k], offset));
      window_[kCentre + 1 + k] = TakeSample(source);
    }
    ThrowAtEnd(source);

    // Middle: a full window slides one sample at a time.
    do {
      source.CloneSample(Corrected(window_[kCentre], FullWindowOffset()));
      std::copy(window_.begin() + 1, window_.end(), window_.begin());
      window_.back() = 0;
      ThrowAtEnd(source);
      window_.back() = TakeSample(source);
    } while (samplesRead_ < totalSamples);
    ThrowAtEnd(source);
    source.CloneSample(Corrected(window_[kCentre], FullWindowOffset()));

    // Tail: sample 76 + t of the last window has only 74 - t samples after it; its window is
    // the last 150 - t entries, which keeps it under the peak weight.
    for (std::size_t t = 0; t < kHalfWindowSamples; ++t) {
      const auto windowStart = window_.begin() + static_cast<std::ptrdiff_t>(1 + t);
      const int offset = std::for_each(windowStart, window_.end(), WeightedAddEnds(0)).Offset();
      source.CloneSample(Corrected(window_[kCentre + 1 + t], offset));
    }
  }

  bool enabled_ = false;
  std::array<std::int8_t, kWindowSamples> window_{};
  std::uint32_t samplesRead_ = 0;
};

}  // namespace

std::unique_ptr<DCOffsetFixer> CreateDCOffsetFixer() {
  return std::make_unique<DCOffsetFixerImplementation>();
}

}  // namespace Input_ns
