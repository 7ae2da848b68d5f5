// Test support: the tape writer's framing of bits and bytes into half waves at 1200 and
// 300 baud, the carrier tones, gaps and security waves between them.
#include "tests/support/TapeWriter.h"

#include <bit>
#include <stdexcept>
#include <string>

namespace TestSupport {

namespace {

// Cycles of one bit: at 1200 baud a bit lasts one base cycle, at 300 baud four.
constexpr std::uint32_t kLongCyclesPerZeroBit1200 = 1;
// Two 2400 Hz cycles fill the time of one 1200 Hz cycle, so 0 and 1 bits last equally long.
constexpr std::uint32_t kShortCyclesPerOneBit1200 = 2;
constexpr std::uint32_t kSlowBaudFactor = 4;

// Byte, Bytes and AtomByte take their frame from the defaults of ByteFormat, so changing those
// defaults changes every byte they write.
const ByteFormat kEightNOne{};

}  // namespace

TapeWriter::TapeWriter(int baud) : baud_(1200) {
  SetBaud(baud);
}

// Halves already written keep their durations, so a change in mid-tape affects later bits only.
// Carrier tones and single cycles do not depend on the baud rate. The check comes before the
// assignment, so a rejected rate leaves the old one in force.
TapeWriter& TapeWriter::SetBaud(int baud) {
  if (baud != 1200 && baud != 300) {
    throw std::invalid_argument("baud rate must be 1200 or 300, not " + std::to_string(baud));
  }
  baud_ = baud;
  return *this;
}

// Keeps the running duration in step with the timeline; a half pushed without it has to account
// for its own time.
void TapeWriter::AddHalf(double baseCycles, Level level) {
  halves_.push_back(Half{baseCycles, level, 0});
  durationBaseCycles_ += baseCycles;
}

TapeWriter& TapeWriter::Append(const Half& half) {
  halves_.push_back(half);
  // An exact-sample half has no fixed length in seconds until a rendering rate is chosen, so its
  // baseCycles are ignored here.
  if (half.exactSamples == 0) durationBaseCycles_ += half.baseCycles;
  return *this;
}

TapeWriter& TapeWriter::ShortCycle() {
  AddHalf(kShortHalfBaseCycles, Level::High);
  AddHalf(kShortHalfBaseCycles, Level::Low);
  return *this;
}

TapeWriter& TapeWriter::LongCycle() {
  AddHalf(kLongHalfBaseCycles, Level::High);
  AddHalf(kLongHalfBaseCycles, Level::Low);
  return *this;
}

TapeWriter& TapeWriter::Carrier(std::uint32_t cycles) {
  // The count is widened before doubling, so that a large one does not wrap in 32 bits where
  // size_t is wider.
  halves_.reserve(halves_.size() + 2 * std::size_t{cycles});
  for (std::uint32_t i = 0; i < cycles; ++i) ShortCycle();
  return *this;
}

// At 300 baud a 1 bit is 2 x 4 = 8 short cycles of 0.5 base cycles each, 4 in all, which is 1/300
// s; a 0 bit reaches the same 4 with four long cycles.
TapeWriter& TapeWriter::Bit(bool isOne) {
  const std::uint32_t factor = baud_ == 300 ? kSlowBaudFactor : 1;
  if (isOne) {
    for (std::uint32_t i = 0; i < kShortCyclesPerOneBit1200 * factor; ++i) ShortCycle();
  } else {
    for (std::uint32_t i = 0; i < kLongCyclesPerZeroBit1200 * factor; ++i) LongCycle();
  }
  return *this;
}

// Does not check the format; FormattedByte does that first. An 8N1 byte at 1200 baud takes 10
// bits, thus 10 base cycles or 1/120 s.
void TapeWriter::Frame(std::uint8_t value, const ByteFormat& format) {
  Bit(false);
  for (int i = 0; i < format.dataBits; ++i) Bit(((value >> i) & 1U) != 0);
  if (format.parity != 'N') {
    // With 7 data bits the mask is 0x7F, so bit 7, which is not sent, does not count towards
    // parity. 0xC3 then has three ones: 'E' sends a 1 and 'O' a 0.
    const unsigned mask = (1U << format.dataBits) - 1U;
    const bool onesOdd = (std::popcount(static_cast<unsigned>(value) & mask) & 1) != 0;
    // 'E': the parity bit makes the total number of ones even; 'O': odd.
    Bit(format.parity == 'E' ? onesOdd : !onesOdd);
  }
  for (int i = 0; i < format.stopBits; ++i) Bit(true);
}

TapeWriter& TapeWriter::Byte(std::uint8_t value) {
  Frame(value, kEightNOne);
  return *this;
}

TapeWriter& TapeWriter::Bytes(std::span<const std::uint8_t> values) {
  for (std::uint8_t value : values) Frame(value, kEightNOne);
  return *this;
}

// The whole format is checked before the first half is added, so a rejected one leaves the
// timeline as it was.
TapeWriter& TapeWriter::FormattedByte(std::uint8_t value, const ByteFormat& format) {
  if (format.dataBits != 7 && format.dataBits != 8) {
    throw std::invalid_argument("a byte has 7 or 8 data bits");
  }
  if (format.parity != 'N' && format.parity != 'E' && format.parity != 'O') {
    throw std::invalid_argument("parity must be 'N', 'E' or 'O'");
  }
  if (format.stopBits != 1 && format.stopBits != 2) {
    throw std::invalid_argument("a byte has 1 or 2 stop bits");
  }
  Frame(value, format);
  return *this;
}

TapeWriter& TapeWriter::FormattedBytes(std::span<const std::uint8_t> values,
                                       const ByteFormat& format) {
  for (std::uint8_t value : values) FormattedByte(value, format);
  return *this;
}

TapeWriter& TapeWriter::AtomByte(std::uint8_t value) {
  Frame(value, kEightNOne);
  // This is a single cycle at either baud rate, not a bit: at 1200 baud it is half a bit, making
  // the byte 10.5 base cycles long.
  return ShortCycle();
}

TapeWriter& TapeWriter::AtomBytes(std::span<const std::uint8_t> values) {
  for (std::uint8_t value : values) AtomByte(value);
  return *this;
}

TapeWriter& TapeWriter::ExtraStopBit() {
  return Bit(true);
}

TapeWriter& TapeWriter::DummyByte(std::uint32_t cyclesBefore, std::uint32_t cyclesAfter) {
  Carrier(cyclesBefore);
  Byte(kDummyByte);
  return Carrier(cyclesAfter);
}

TapeWriter& TapeWriter::Gap(double seconds) {
  // Written as a negated comparison so that NaN is rejected too. A gap of 0 is accepted but adds
  // no half.
  if (!(seconds >= 0.0)) throw std::invalid_argument("a gap cannot be negative");
  if (seconds > 0.0) AddHalf(seconds * kBaseFrequencyHz, Level::Silence);
  return *this;
}

TapeWriter& TapeWriter::Dropout(double milliseconds) {
  return Gap(milliseconds / 1000.0);
}

// Halves are added as the tokens are read, so those before a bad token stay in the timeline when
// it throws. "lSs" gives a low half of 0.5, a short cycle, then a high half of 0.25.
TapeWriter& TapeWriter::Security(std::string_view tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const char token = tokens[i];
    const bool isLast = i + 1 == tokens.size();
    switch (token) {
      case 'S':
        ShortCycle();
        break;
      case 'L':
        LongCycle();
        break;
      case 's':
      case 'l': {
        const double half = token == 's' ? kShortHalfBaseCycles : kLongHalfBaseCycles;
        // The closing case is tested first, so a run of just one single half counts as closing and
        // is high.
        if (isLast) {
          AddHalf(half, Level::High);
        } else if (i == 0) {
          AddHalf(half, Level::Low);
        } else {
          throw std::invalid_argument("a single half may only open or close security waves");
        }
        break;
      }
      default:
        throw std::invalid_argument(std::string("unknown security wave token '") + token + "'");
    }
  }
  return *this;
}

TapeWriter& TapeWriter::OddPulseSeconds(double seconds, Level level) {
  if (!(seconds > 0.0)) throw std::invalid_argument("a pulse must last some time");
  AddHalf(seconds * kBaseFrequencyHz, level);
  return *this;
}

TapeWriter& TapeWriter::OddPulseSamples(std::uint32_t samples, Level level) {
  // Zero must be refused because exactSamples 0 marks a half timed by baseCycles.
  if (samples == 0) throw std::invalid_argument("a pulse must last some samples");
  halves_.push_back(Half{0.0, level, samples});
  return *this;
}

}  // namespace TestSupport
