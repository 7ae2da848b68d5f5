// The pulse scan of the mean-rate pass, which decides whether the default phase and baud rate
// are in doubt (and so whether trial readings are needed): fed the waves of a known recording,
// paired as a CSW file of it would be (one at a time or in batches of any size), it must find
// doubt exactly where the pairing is wrong or the data is at 300 baud.
#include "engine/waves/Pulsescan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/waves/Wavesinput.h"
#include "tests/support/ScopedGlobal.h"

namespace {

using WavesInput_ns::Wave;

// The nominal lengths at 44100 samples per second and 1200 baud, as the wave mean holds them.
class NominalWaveMean final : public WavesInput_ns::WaveMean {
 public:
  void CalibrateForFile() override {}
  void SetNominal() override {}
  double LongWaveTolerance() const override { return 5.654; }
  double ShortWaveTolerance() const override { return 4.594; }
  double LongPulseTolerance() const override { return 2.827; }
  double ShortPulseTolerance() const override { return 2.297; }
  double LongWaveLength() const override { return 36.75; }
  double ShortWaveLength() const override { return 18.375; }
  double LongPulseLength() const override { return 18.375; }
  double ShortPulseLength() const override { return 9.1875; }
  std::int16_t CalculatedRate() const override { return 1200; }
  // The scan classifies the halves itself, with the lengths above.
  WavesInput_ns::PulseType WaveType(std::uint64_t) const override {
    return WavesInput_ns::PulseType::Unrecognised;
  }
  WavesInput_ns::PulseType HalfType(std::uint32_t) const override {
    return WavesInput_ns::PulseType::Unrecognised;
  }
};

constexpr std::uint32_t kShortHalf = 9;
constexpr std::uint32_t kLongHalf = 18;
constexpr std::uint32_t kSilence = 22050;  // half a second

/// Half waves of a tape, built bit by bit as a BBC Micro writes them.
class Halves {
 public:
  explicit Halves(int baud = 1200) : cyclesPerBit_(baud == 300 ? 4 : 1) {}
  Halves& Carrier(int cycles) {
    for (int i = 0; i < cycles * 2; ++i) halves_.push_back(kShortHalf);
    return *this;
  }
  Halves& Bit(bool one) {
    for (int c = 0; c < cyclesPerBit_ * (one ? 2 : 1); ++c) {
      halves_.push_back(one ? kShortHalf : kLongHalf);
      halves_.push_back(one ? kShortHalf : kLongHalf);
    }
    return *this;
  }
  Halves& Bytes(int count, int first = 0) {
    for (int n = first; n < first + count; ++n) {
      const auto value = static_cast<std::uint8_t>(n * 37 + 11);
      Bit(false);
      for (int b = 0; b < 8; ++b) Bit(((value >> b) & 1) != 0);
      Bit(true);
    }
    return *this;
  }
  /// Bytes as an Acorn Atom writes them: framed as above, and one extra short wave after each.
  Halves& AtomBytes(int count) {
    for (int n = 0; n < count; ++n) {
      Bytes(1, n);
      halves_.insert(halves_.end(), {kShortHalf, kShortHalf});
    }
    return *this;
  }
  Halves& AtomByte(std::uint8_t value) {
    Bit(false);
    for (int b = 0; b < 8; ++b) Bit(((value >> b) & 1) != 0);
    Bit(true);
    halves_.insert(halves_.end(), {kShortHalf, kShortHalf});
    return *this;
  }
  /// Silence holds the level of the half before it, so it lengthens that half; at the start
  /// it is a whole wave of its own, so that the first sound begins a wave.
  Halves& Gap() {
    if (halves_.empty()) {
      halves_.insert(halves_.end(), {kSilence, kSilence});
    } else {
      halves_.back() += kSilence;
    }
    return *this;
  }
  /// One stray pulse, as noise in a gap leaves it: every half after it pairs the other way.
  Halves& StrayPulse() {
    halves_.push_back(kShortHalf / 3);
    return *this;
  }
  Halves& Append(const Halves& more) {
    halves_.insert(halves_.end(), more.halves_.begin(), more.halves_.end());
    return *this;
  }
  /// The waves a CSW reader pairs from the halves, the first half first.
  std::vector<Wave> Waves() const {
    std::vector<Wave> waves;
    for (std::size_t i = 0; i + 1 < halves_.size(); i += 2) {
      waves.emplace_back(halves_[i], halves_[i + 1]);
    }
    return waves;
  }

 private:
  int cyclesPerBit_;
  std::vector<std::uint32_t> halves_;
};

/// The scan of a whole recording, made with the nominal half-wave lengths in force, the waves
/// handed over in batches of the given size (the last one shorter).
WavesInput_ns::PulseScan ScanOf(const Halves& recording, std::size_t batch) {
  NominalWaveMean mean;
  TestSupport::ScopedGlobal<WavesInput_ns::WaveMean> meanInForce(WavesInput_ns::gWaveMean, &mean);
  WavesInput_ns::PulseScan scan;
  scan.Start();
  const std::vector<Wave> waves = recording.Waves();
  for (std::size_t first = 0; first < waves.size(); first += batch) {
    scan.Add(std::span(waves).subspan(first, std::min(batch, waves.size() - first)));
  }
  scan.Finish();
  return scan;
}

/// The batch sizes a recording is scanned in: one wave at a time, an odd size that cuts runs
/// of waves anywhere, and the mean-rate pass's own.
constexpr std::array<std::size_t, 3> kBatchSizes{1, 7, WavesInput_ns::PulseScan::kBatchWaves};

struct ScanRow {
  std::string name;
  Halves recording;
  bool phaseDoubtful;
  bool slowData;
};

void PrintTo(const ScanRow& row, std::ostream* out) {
  *out << row.name;
}

class PulseScanCase : public ::testing::TestWithParam<ScanRow> {};

TEST_P(PulseScanCase, FindsDoubtExactlyWhereTheRecordingNeedsAnotherSetting) {
  for (const std::size_t batch : kBatchSizes) {
    SCOPED_TRACE("batches of " + std::to_string(batch) + " waves");
    const WavesInput_ns::PulseScan scan = ScanOf(GetParam().recording, batch);
    EXPECT_EQ(scan.PhaseDoubtful(), GetParam().phaseDoubtful);
    EXPECT_EQ(scan.SlowDataSeen(), GetParam().slowData);
  }
}

Halves File(int baud = 1200) {
  Halves file(baud);
  file.Carrier(2400).Bytes(300).Carrier(600);
  return file;
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, PulseScanCase,
    ::testing::Values(
        ScanRow{"CleanFile", Halves().Gap().Append(File()).Gap(), false, false},
        ScanRow{"CarrierOnly", Halves().Gap().Carrier(4800).Gap(), false, false},
        ScanRow{"NothingButSilence", Halves().Gap().Gap().Gap(), false, false},
        ScanRow{"InvertedThroughout", Halves().StrayPulse().Append(File()).Gap(), true, false},
        // A long clean file must not hide a short inverted one after it: each stretch between
        // silences is judged on its own.
        ScanRow{"ShortFileInvertedAfterLongCleanOnes",
                Halves()
                    .Gap()
                    .Append(File())
                    .Gap()
                    .Append(File())
                    .Gap()
                    .Append(File())
                    .Gap()
                    .StrayPulse()
                    .Append(Halves().Carrier(600).Bytes(20))
                    .Gap(),
                true, false},
        ScanRow{"SlowFileBetweenFastOnes",
                Halves().Gap().Append(File()).Gap().Append(File(300)).Gap().Append(File()).Gap(),
                false, true},
        ScanRow{"SlowFileInverted", Halves().StrayPulse().Append(File(300)).Gap(), true, true}),
    [](const ::testing::TestParamInfo<ScanRow>& row) { return row.param.name; });

// The Atom's framing: every byte at 300 baud followed by one extra short wave. The scan must see
// it in a stretch of Atom bytes, inverted or not and among BBC files, and never in BBC data at
// either rate, so that a BBC tape costs no trial reading for it.
struct AtomScanRow {
  std::string name;
  Halves recording;
  bool atomFraming;
};

void PrintTo(const AtomScanRow& row, std::ostream* out) {
  *out << row.name;
}

class AtomScanCase : public ::testing::TestWithParam<AtomScanRow> {};

TEST_P(AtomScanCase, SeesTheAtomFramingOnlyInAtomBytes) {
  for (const std::size_t batch : kBatchSizes) {
    SCOPED_TRACE("batches of " + std::to_string(batch) + " waves");
    EXPECT_EQ(ScanOf(GetParam().recording, batch).AtomFramingSeen(), GetParam().atomFraming);
  }
}

Halves AtomFile(int bytes = 40) {
  Halves file(300);
  file.Carrier(2400).AtomBytes(bytes).Carrier(600);
  return file;
}

Halves ManyBlocksWithoutSilence() {
  Halves tape;
  tape.Gap();
  for (int block = 0; block < 40; ++block) tape.Carrier(2401).Bytes(256);
  return tape.Gap();
}

// Bytes of the pattern 0101 0101 end in the fewest runs of their own: one in five.
Halves AtomPatternFile() {
  Halves file(300);
  file.Carrier(2400);
  for (int n = 0; n < 40; ++n) file.AtomByte(0x55);
  return file.Carrier(600);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, AtomScanCase,
    ::testing::Values(
        AtomScanRow{"CleanFile", Halves().Gap().Append(File()).Gap(), false},
        AtomScanRow{"SlowFile", Halves().Gap().Append(File(300)).Gap(), false},
        AtomScanRow{"SlowFileInverted", Halves().StrayPulse().Append(File(300)).Gap(), false},
        AtomScanRow{"CarrierOnly", Halves().Gap().Carrier(4800).Gap(), false},
        AtomScanRow{"AtomFile", Halves().Gap().Append(AtomFile()).Gap(), true},
        AtomScanRow{"AtomFileOfTheLeastTellingBytes",
                    Halves().Gap().Append(AtomPatternFile()).Gap(), true},
        AtomScanRow{"AtomFileInverted", Halves().StrayPulse().Append(AtomFile()).Gap(), true},
        AtomScanRow{
            "AtomFileBetweenBbcFiles",
            Halves().Gap().Append(File()).Gap().Append(AtomFile()).Gap().Append(File()).Gap(),
            true},
        // Carrier tones of an odd number of eight waves and one more, each in front of a block
        // with no silence between them: once per block a run looks like an Atom byte's end,
        // among hundreds of runs of BBC bytes that do not.
        AtomScanRow{"CarriersAmongBlocksWithoutSilence", ManyBlocksWithoutSilence(), false},
        // A handful of bytes with the extra wave is too little to tell.
        AtomScanRow{"FewAtomBytes", Halves().Gap().Append(AtomFile(4)).Gap(), false}),
    [](const ::testing::TestParamInfo<AtomScanRow>& row) { return row.param.name; });

}  // namespace
