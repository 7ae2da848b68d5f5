// The recovery reading: a second decoder, built for worn tapes, that reads BBC blocks from a
// stretch of a recording as samples. The first reading finds waves by their zero crossings;
// hiss, hum and dropouts move or add crossings, and a block is lost for one bad bit. This one
// never looks at a crossing:
//
// - hum and rumble go by subtracting a centred moving average one 1200 Hz cycle long. Its
//   nulls fall on 1200 and 2400 Hz, so the tape's two tones pass whole while 50 Hz and its
//   harmonics are cut by 40 dB and more, and being symmetric it bends no waveform;
// - the speed of the deck is measured from the phase drift of the 2400 Hz carrier tone;
// - every bit cell is decided by comparing its energy at 1200 Hz with its energy at 2400 Hz
//   (two correlations over the cell), which is hardly moved by full-band hiss; the ratio of the
//   two is its own gain control, so a dip of 18 dB changes nothing but the signal-to-noise ratio
//   of the bits in it, and the margin between the two energies is each bit's confidence;
// - a bit clock locks on the edge between each byte's stop bit and the next start bit and follows
//   wow and speed drift byte by byte; an extra stop bit (a slipped byte) is a second hypothesis.
//
// Recovery stage: depends on nothing but the samples handed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Recovery_ns {

/// A BBC block read by the recovery reading.
struct RecoveredBlock {
  /// From the sync byte to the data CRC (or the header CRC of an empty block).
  std::vector<std::uint8_t> bytes;
  /// How sure the reading was of each data bit, eight per byte, least significant bit first:
  /// 0 is a guess, 1 a clean cell.
  std::vector<float> bitConfidence;
  /// Where the block's first start bit begins and its last stop bit ends on the recording.
  std::uint64_t startSample = 0;
  std::uint64_t endSample = 0;
  /// Both CRCs match (after repair, when there was one).
  bool good = false;
  /// Bits set right by the CRC repair.
  int bitsRepaired = 0;
  /// A byte was followed by an extra stop bit.
  bool extraStopBits = false;
  /// The bytes (by index) whose start bit began well after the clock expected it, the edge
  /// found at the far end of where it was looked for: an extra stop bit not told apart from a
  /// late edge (on a square wave cut at the zero crossings), or a slip of the tape.
  std::vector<std::size_t> lateStarts;

  /// The mean confidence of the block's bits.
  double Confidence() const;
};

/// Reads every BBC block whose sync byte lies in a stretch of samples.
class RecoveryDecoder {
 public:
  /// samplesPerSecond of the recording; baudRate 1200 or 300.
  RecoveryDecoder(std::uint32_t samplesPerSecond, int baudRate);

  /// The blocks found in the samples, in tape order; firstSample is the position of samples[0]
  /// on the recording. Blocks whose CRCs cannot be made to match come back with good false.
  std::vector<RecoveredBlock> Decode(std::span<const float> samples, std::uint64_t firstSample);

  /// The speed of the deck measured on the last stretch (1.0 nominal).
  double Speed() const { return speed_; }

 private:
  struct Cell {
    bool bit = false;
    float confidence = 0.0F;
  };
  struct Byte {
    std::uint8_t value = 0;
    bool stopBitGood = false;
    bool extraStopBit = false;
    bool lateStart = false;
    double start = 0.0;
  };

  void RemoveHum(std::span<const float> samples);
  void MeasureSpeed();
  void PrepareTables();
  /// (E2400 - E1200) / (E2400 + E1200) over the cell [start, start + length): -1 is 1200 Hz, +1
  /// is 2400 Hz.
  double Difference(std::ptrdiff_t start, std::ptrdiff_t length) const;
  Cell ReadCell(double start) const;
  /// The edge strength at n: the cell before it 2400 Hz, the cell from it 1200 Hz.
  double EdgeStrength(std::ptrdiff_t n) const;
  /// The best edge in [from, to] with its strength; position sub-sample.
  std::pair<double, double> BestEdge(double from, double to) const;
  /// One byte whose start bit begins at about `predicted`; the bit clock moves on.
  Byte ReadByte(double predicted, std::vector<float>& confidence);
  /// A whole block from its sync byte at `start`; false when it is no block at all.
  bool ReadBlock(double start, RecoveredBlock& block);
  bool InRange(double position) const;

  std::uint32_t rate_;
  int baudRate_;
  double speed_ = 1.0;
  double cell_ = 0.0;  // the samples of one bit cell, as the clock now follows it
  std::vector<float> signal_;
  std::vector<float> cos1200_, sin1200_, cos2400_, sin2400_;
};

}  // namespace Recovery_ns
