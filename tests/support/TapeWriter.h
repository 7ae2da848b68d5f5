// Test support: the tape writer, which builds the sound of a cassette as a timeline of half
// waves (carrier tones, framed bytes, gaps, security waves, odd pulses) whose content is known
// exactly. Rendering (TapeRendering.h) turns the timeline into pulses or samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace TestSupport {

/// The level of one half wave: the positive or negative lobe, or silence.
enum class Level : std::int8_t { Low = -1, Silence = 0, High = 1 };

/// One half wave of the timeline.
struct Half {
  /// Nominal duration in cycles of the 1200 Hz base frequency: a 2400 Hz half is 0.25, a
  /// 1200 Hz half 0.5. Unused when exactSamples is not 0.
  double baseCycles = 0.0;
  Level level = Level::Silence;
  /// When not 0, the half lasts exactly this many samples at whatever rate it is rendered,
  /// untouched by speed, wow and jitter.
  std::uint32_t exactSamples = 0;
};

/// The frame of one byte: start bit, 7 or 8 data bits (bit 0 first), an optional parity bit
/// and 1 or 2 stop bits. Parity 'E' makes the data bits and the parity bit hold an even number
/// of ones together, 'O' an odd number, 'N' sends no parity bit.
struct ByteFormat {
  int dataBits = 8;
  char parity = 'N';
  int stopBits = 1;
};

/// Builds a timeline of half waves. Every whole cycle is written high half first. Bits are
/// framed at the current baud rate: at 1200 baud a 0 bit is one 1200 Hz cycle and a 1 bit two
/// 2400 Hz cycles; at 300 baud four and eight of them. Operations return the writer so that a
/// tape reads as one chain; a malformed request throws std::invalid_argument.
class TapeWriter {
 public:
  static constexpr double kBaseFrequencyHz = 1200.0;
  static constexpr double kShortHalfBaseCycles = 0.25;  // half of a 2400 Hz cycle
  static constexpr double kLongHalfBaseCycles = 0.5;    // half of a 1200 Hz cycle
  static constexpr std::uint8_t kDummyByte = 0xAA;

  /// Baud rate 1200 or 300.
  explicit TapeWriter(int baud = 1200);

  /// Sets the baud rate (1200 or 300) for the bits that follow.
  TapeWriter& SetBaud(int baud);
  int Baud() const { return baud_; }

  /// Cycles of 2400 Hz carrier tone.
  TapeWriter& Carrier(std::uint32_t cycles);
  /// One whole cycle at 2400 Hz (short) or at 1200 Hz (long).
  TapeWriter& ShortCycle();
  TapeWriter& LongCycle();
  /// One bit at the current baud rate.
  TapeWriter& Bit(bool isOne);
  /// Bytes framed as 8N1 (start bit, 8 data bits, one stop bit).
  TapeWriter& Byte(std::uint8_t value);
  TapeWriter& Bytes(std::span<const std::uint8_t> values);
  /// Bytes in a defined format (7 or 8 data bits, parity N/E/O, 1 or 2 stop bits).
  TapeWriter& FormattedByte(std::uint8_t value, const ByteFormat& format);
  TapeWriter& FormattedBytes(std::span<const std::uint8_t> values, const ByteFormat& format);
  /// Atom bytes: 8N1 followed by one extra 2400 Hz cycle.
  TapeWriter& AtomByte(std::uint8_t value);
  TapeWriter& AtomBytes(std::span<const std::uint8_t> values);
  /// One more 1 bit between two bytes, which splits a block for a reader of 8N1 frames.
  TapeWriter& ExtraStopBit();
  /// A carrier tone with the dummy byte 0xAA inside it (8N1 at the current baud rate).
  TapeWriter& DummyByte(std::uint32_t cyclesBefore = 2400, std::uint32_t cyclesAfter = 9600);
  /// Silence lasting the given seconds.
  TapeWriter& Gap(double seconds);
  /// A dropout inside a block: silence for the given milliseconds.
  TapeWriter& Dropout(double milliseconds);
  /// Security waves from tokens: 'S' a 2400 Hz cycle, 'L' a 1200 Hz cycle, 's' and 'l' a single
  /// half of those. A single half may only open or close the run: opening, it is the low half
  /// that ends a cycle; closing, the high half that begins one.
  TapeWriter& Security(std::string_view tokens);
  /// A half wave of an odd length, in seconds (subject to speed, wow and jitter) or in samples
  /// (exact at any rendering rate).
  TapeWriter& OddPulseSeconds(double seconds, Level level);
  TapeWriter& OddPulseSamples(std::uint32_t samples, Level level);
  /// Appends a half as it is.
  TapeWriter& Append(const Half& half);

  const std::vector<Half>& Halves() const { return halves_; }
  /// Nominal duration so far in base cycles; exact-sample halves do not count.
  double DurationBaseCycles() const { return durationBaseCycles_; }
  double DurationSeconds() const { return durationBaseCycles_ / kBaseFrequencyHz; }

 private:
  void AddHalf(double baseCycles, Level level);
  void Frame(std::uint8_t value, const ByteFormat& format);

  int baud_;
  std::vector<Half> halves_;
  double durationBaseCycles_ = 0.0;
};

}  // namespace TestSupport
