// The recovery reading's decoder: hum removal, speed measurement, bit cells by energy, the bit
// clock and the framing of BBC blocks. Recovery stage.
#include "engine/recovery/Recoverydecoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

#include "engine/datablocks/Blockheaders.h"
#include "engine/recovery/Crcrepair.h"

namespace Recovery_ns {

namespace {

constexpr double kLowTone = 1200.0;
constexpr double kHighTone = 2400.0;
constexpr int kBitsPerByte = 8;
constexpr int kCellsPerByte = 10;  // start bit, eight data bits, stop bit
namespace BBCLayout = DataBlockProcessing_ns::BBCLayout;
// After the zero byte that ends the name: addresses, number, length, flag, next file, CRC.
constexpr std::size_t kHeaderBytesAfterName = BBCLayout::kDataOffset - 1;
// Longer blocks than this are not BBC tape blocks; a header read that wrong is refused.
constexpr std::size_t kMaxDataBytes = 0x400;

// The bit clock: how far from the prediction an edge is looked for (in cells), how much of a
// measured error the clock takes at once, and how much of it goes into the cell length.
constexpr double kEdgeWindow = 0.6;
constexpr double kPhaseGain = 0.6;
constexpr double kLengthGain = 0.04;
// An edge weaker than this (of 2) is noise: the clock runs on by its prediction.
constexpr double kEdgeSeen = 0.4;
// An edge one cell late by this much more than the one in place is an extra stop bit.
constexpr double kExtraStopMargin = 0.6;
// An edge found this many cells after the clock's prediction is late: a clean one lies within a
// tenth of a cell, and the search for it ends at kEdgeWindow.
constexpr double kLateEdge = 0.45;
// A sync byte is looked for behind at least this many cells of carrier tone (2400 Hz).
constexpr int kCarrierCells = 6;
constexpr double kSyncEdge = 1.0;
// The deck's speed is believed within these limits.
constexpr double kSlowest = 0.8;
constexpr double kFastest = 1.2;

}  // namespace

double RecoveredBlock::Confidence() const {
  if (bitConfidence.empty()) return 0.0;
  return std::accumulate(bitConfidence.begin(), bitConfidence.end(), 0.0) /
         static_cast<double>(bitConfidence.size());
}

RecoveryDecoder::RecoveryDecoder(std::uint32_t samplesPerSecond, int baudRate)
    : rate_(std::max<std::uint32_t>(samplesPerSecond, 1)),
      baudRate_(baudRate > 0 ? baudRate : 1200) {}

void RecoveryDecoder::RemoveHum(std::span<const float> samples) {
  // y[n] = x[n] - the mean over one 1200 Hz cycle centred on n.
  const auto period = static_cast<std::ptrdiff_t>(std::max(1L, std::lround(rate_ / kLowTone)));
  const auto count = static_cast<std::ptrdiff_t>(samples.size());
  signal_.assign(samples.size(), 0.0F);
  const std::ptrdiff_t half = period / 2;
  double sum = 0.0;
  std::ptrdiff_t inSum = 0;
  // The window of n is [n - half, n - half + period).
  std::ptrdiff_t low = -half;
  std::ptrdiff_t high = low;  // exclusive
  for (std::ptrdiff_t n = 0; n < count; ++n) {
    const std::ptrdiff_t wantLow = n - half;
    const std::ptrdiff_t wantHigh = wantLow + period;
    while (high < wantHigh) {
      if (high >= 0 && high < count) {
        sum += samples[static_cast<std::size_t>(high)];
        ++inSum;
      }
      ++high;
    }
    while (low < wantLow) {
      if (low >= 0 && low < count) {
        sum -= samples[static_cast<std::size_t>(low)];
        --inSum;
      }
      ++low;
    }
    const double mean = inSum > 0 ? sum / static_cast<double>(inSum) : 0.0;
    signal_[static_cast<std::size_t>(n)] =
        static_cast<float>(samples[static_cast<std::size_t>(n)] - mean);
  }
}

void RecoveryDecoder::MeasureSpeed() {
  // The carrier's phase drifts against a 2400 Hz reference by the speed error. Shifted down to
  // 0 Hz and averaged over one 1200 Hz cycle (which removes the 1200 Hz of the data and the
  // mirror image at 4800 Hz), the products with its value four cycles earlier add up to the
  // drift per four cycles; the carrier tone, the longest steady stretch, outweighs the data.
  const std::size_t count = signal_.size();
  const auto average = static_cast<std::size_t>(std::max(1L, std::lround(rate_ / kLowTone)));
  const auto lag = static_cast<std::size_t>(std::max(1L, std::lround(4.0 * rate_ / kHighTone)));
  speed_ = 1.0;
  if (count < average + lag + 1) return;
  const double step = 2.0 * std::numbers::pi * kHighTone / rate_;
  std::vector<std::complex<float>> shifted(count);
  std::complex<double> rotation(1.0, 0.0);
  const std::complex<double> turn = std::polar(1.0, -step);
  for (std::size_t n = 0; n < count; ++n) {
    shifted[n] = std::complex<float>(rotation * static_cast<double>(signal_[n]));
    rotation *= turn;
    if ((n & 1023U) == 1023U) rotation /= std::abs(rotation);
  }
  std::vector<std::complex<float>> smooth(count - average + 1);
  std::complex<double> sum = 0.0;
  for (std::size_t n = 0; n < count; ++n) {
    sum += std::complex<double>(shifted[n]);
    if (n >= average) sum -= std::complex<double>(shifted[n - average]);
    if (n + 1 >= average) smooth[n + 1 - average] = std::complex<float>(sum);
  }
  std::complex<double> drift = 0.0;
  for (std::size_t n = lag; n < smooth.size(); ++n) {
    drift += std::complex<double>(smooth[n]) * std::conj(std::complex<double>(smooth[n - lag]));
  }
  if (std::abs(drift) == 0.0) return;
  const double hertz =
      std::arg(drift) * rate_ / (2.0 * std::numbers::pi * static_cast<double>(lag));
  speed_ = std::clamp(1.0 + hertz / kHighTone, kSlowest, kFastest);
}

void RecoveryDecoder::PrepareTables() {
  cell_ = rate_ / (baudRate_ * speed_);
  const auto length = static_cast<std::size_t>(std::ceil(cell_ * 1.5)) + 4;
  cos1200_.resize(length);
  sin1200_.resize(length);
  cos2400_.resize(length);
  sin2400_.resize(length);
  for (std::size_t k = 0; k < length; ++k) {
    const double low = 2.0 * std::numbers::pi * kLowTone * speed_ * static_cast<double>(k) / rate_;
    cos1200_[k] = static_cast<float>(std::cos(low));
    sin1200_[k] = static_cast<float>(std::sin(low));
    cos2400_[k] = static_cast<float>(std::cos(2.0 * low));
    sin2400_[k] = static_cast<float>(std::sin(2.0 * low));
  }
}

double RecoveryDecoder::Difference(std::ptrdiff_t start, std::ptrdiff_t length) const {
  const auto count = static_cast<std::ptrdiff_t>(signal_.size());
  length = std::min<std::ptrdiff_t>(length, static_cast<std::ptrdiff_t>(cos1200_.size()));
  float lowRe = 0, lowIm = 0, highRe = 0, highIm = 0;
  for (std::ptrdiff_t k = 0; k < length; ++k) {
    const std::ptrdiff_t n = start + k;
    if (n < 0 || n >= count) continue;
    const float x = signal_[static_cast<std::size_t>(n)];
    const auto i = static_cast<std::size_t>(k);
    lowRe += x * cos1200_[i];
    lowIm += x * sin1200_[i];
    highRe += x * cos2400_[i];
    highIm += x * sin2400_[i];
  }
  const double low = static_cast<double>(lowRe) * lowRe + static_cast<double>(lowIm) * lowIm;
  const double high = static_cast<double>(highRe) * highRe + static_cast<double>(highIm) * highIm;
  const double total = low + high;
  return total > 0.0 ? (high - low) / total : 0.0;
}

RecoveryDecoder::Cell RecoveryDecoder::ReadCell(double start) const {
  const long first = std::lround(start);
  const long last = std::lround(start + cell_);
  const double difference = Difference(first, last - first);
  return {difference > 0.0, static_cast<float>(std::abs(difference))};
}

double RecoveryDecoder::EdgeStrength(std::ptrdiff_t n) const {
  const auto length = static_cast<std::ptrdiff_t>(std::lround(cell_));
  return Difference(n - length, length) - Difference(n, length);
}

std::pair<double, double> RecoveryDecoder::BestEdge(double from, double to) const {
  const auto first = static_cast<std::ptrdiff_t>(std::ceil(from));
  const auto last = static_cast<std::ptrdiff_t>(std::floor(to));
  double best = -3.0;
  std::ptrdiff_t at = first;
  for (std::ptrdiff_t n = first; n <= last; ++n) {
    const double strength = EdgeStrength(n);
    if (strength > best) {
      best = strength;
      at = n;
    }
  }
  // The peak between samples, from a parabola through its neighbours.
  double position = static_cast<double>(at);
  if (at > first && at < last) {
    const double before = EdgeStrength(at - 1);
    const double after = EdgeStrength(at + 1);
    const double curve = before - 2.0 * best + after;
    if (curve < 0.0) position += std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
  }
  return {position, best};
}

RecoveryDecoder::Byte RecoveryDecoder::ReadByte(double predicted, std::vector<float>& confidence) {
  const auto [inPlace, inPlaceStrength] =
      BestEdge(predicted - kEdgeWindow * cell_, predicted + kEdgeWindow * cell_);
  const auto [late, lateStrength] =
      BestEdge(predicted + (1.0 - kEdgeWindow) * cell_, predicted + (1.0 + kEdgeWindow) * cell_);
  Byte byte;
  double expected = predicted;
  double edge = inPlace;
  double strength = inPlaceStrength;
  if (lateStrength > inPlaceStrength + kExtraStopMargin) {
    byte.extraStopBit = true;
    expected = predicted + cell_;
    edge = late;
    strength = lateStrength;
  }
  double start = expected;
  if (strength > kEdgeSeen) {
    const double error = edge - expected;
    byte.lateStart = !byte.extraStopBit && error > kLateEdge * cell_;
    start = expected + kPhaseGain * error;
    cell_ += kLengthGain * error / kCellsPerByte;
  }
  byte.start = start;
  for (int bit = 0; bit < kBitsPerByte; ++bit) {
    const Cell cell = ReadCell(start + (bit + 1) * cell_);
    if (cell.bit) byte.value = static_cast<std::uint8_t>(byte.value | (1U << bit));
    confidence.push_back(cell.confidence);
  }
  byte.stopBitGood = ReadCell(start + (kCellsPerByte - 1) * cell_).bit;
  return byte;
}

bool RecoveryDecoder::InRange(double position) const {
  return position >= 0.0 && position + kCellsPerByte * cell_ <= static_cast<double>(signal_.size());
}

bool RecoveryDecoder::ReadBlock(double start, RecoveredBlock& block) {
  const double nominalCell = rate_ / (baudRate_ * speed_);
  cell_ = nominalCell;
  std::vector<float> confidence;
  double next = start;
  double last = start;
  auto read = [&]() -> std::uint8_t {
    const Byte byte = ReadByte(next, confidence);
    // A clock gone astray is put back near the deck's speed.
    cell_ = std::clamp(cell_, 0.9 * nominalCell, 1.1 * nominalCell);
    block.extraStopBits = block.extraStopBits || byte.extraStopBit;
    if (byte.lateStart) block.lateStarts.push_back(block.bytes.size());
    block.bytes.push_back(byte.value);
    last = byte.start;
    next = byte.start + kCellsPerByte * cell_;
    return byte.value;
  };
  const Byte sync = ReadByte(start, confidence);
  if (sync.value != BBCLayout::kSyncByte || !sync.stopBitGood || sync.extraStopBit) return false;
  block.bytes.push_back(sync.value);
  last = sync.start;
  next = sync.start + kCellsPerByte * cell_;
  block.startSample = static_cast<std::uint64_t>(std::max(0.0, sync.start));

  std::size_t nameEnd = 0;
  for (std::size_t i = 0; i <= BBCLayout::kMaxNameBytes; ++i) {
    if (!InRange(next)) return false;
    if (read() == 0) {
      nameEnd = block.bytes.size() - 1;
      break;
    }
  }
  if (nameEnd <= 1) return false;
  for (std::size_t i = 0; i < kHeaderBytesAfterName; ++i) {
    if (!InRange(next)) return false;
    read();
  }
  auto finish = [&](bool good) {
    block.bitConfidence = std::move(confidence);
    block.endSample = static_cast<std::uint64_t>(std::max(0.0, last + kCellsPerByte * cell_));
    block.good = good;
    return true;
  };
  const std::size_t headerEnd = nameEnd + BBCLayout::kDataOffset;
  block.bitConfidence = confidence;
  const std::optional<int> header = RepairRegion(block.bytes, confidence, 1, headerEnd);
  if (!header) return finish(false);
  block.bitsRepaired += *header;
  const std::size_t length = block.bytes[nameEnd + BBCLayout::kLengthOffset] |
                             (block.bytes[nameEnd + BBCLayout::kLengthOffset + 1] << kBitsPerByte);
  const bool empty =
      (block.bytes[nameEnd + BBCLayout::kFlagOffset] & BBCLayout::kEmptyBlockFlag) != 0;
  if (length == 0 && empty) return finish(true);
  if (length == 0 || length > kMaxDataBytes) return finish(false);
  for (std::size_t i = 0; i < length + BBCLayout::kCRCBytes; ++i) {
    if (!InRange(next)) return finish(false);
    read();
  }
  const std::optional<int> data =
      RepairRegion(block.bytes, confidence, headerEnd, headerEnd + length + BBCLayout::kCRCBytes);
  if (!data) return finish(false);
  block.bitsRepaired += *data;
  return finish(true);
}

std::vector<RecoveredBlock> RecoveryDecoder::Decode(std::span<const float> samples,
                                                    std::uint64_t firstSample) {
  std::vector<RecoveredBlock> blocks;
  RemoveHum(samples);
  MeasureSpeed();
  PrepareTables();
  const double nominalCell = cell_;
  const auto length = static_cast<std::ptrdiff_t>(std::lround(nominalCell));
  const auto count = static_cast<std::ptrdiff_t>(signal_.size());
  // A sync byte's start bit follows carrier tone: walk the recording a cell at a time while it
  // is 2400 Hz, and look for the edge of a start bit behind enough of it.
  int carrier = 0;
  std::ptrdiff_t n = 0;
  while (n + length < count) {
    if (Difference(n, length) > 0.0) {
      ++carrier;
      n += length;
      continue;
    }
    if (carrier >= kCarrierCells) {
      // The edge lies within the last cell before this one.
      cell_ = nominalCell;
      const auto [edge, strength] =
          BestEdge(static_cast<double>(n - length), static_cast<double>(n + length / 2));
      if (strength > kSyncEdge) {
        RecoveredBlock block;
        if (ReadBlock(edge, block)) {
          block.startSample += firstSample;
          block.endSample += firstSample;
          const auto end = static_cast<std::ptrdiff_t>(block.endSample - firstSample);
          blocks.push_back(std::move(block));
          carrier = 0;
          n = std::max(n + length, end);
          continue;
        }
      }
    }
    carrier = 0;
    n += std::max<std::ptrdiff_t>(1, length / 4);
  }
  cell_ = nominalCell;
  return blocks;
}

}  // namespace Recovery_ns
