// Self-tests of the byte builders: the CSW header at its fixed offsets and with one field made
// wrong, RLE long pulses, the Z-RLE stream, inflating zlib and gzip data, and the WAV header.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"

namespace TestSupport {
namespace {

// Compares the output of the byte builders with literal bytes, or decodes it again where
// compression makes literals impractical. The CSW tests share one two-pulse recording: its full
// layout is checked first, then a table changes one header field at a time and patches the same
// bytes into the default output. Further tests cover long pulses and a compressed recording that
// is inflated and decoded back to pulse lengths. The inflation table feeds zlib and gzip data to
// ZlibInflate under two acceptance modes, and the last test covers WAV and raw samples.
std::vector<std::uint8_t> Ascii(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One pulse for each RLE form: 5 fits in a single byte, while 300 exceeds 255 and needs the zero
// marker with a four-byte length.
const std::vector<std::uint32_t> kTwoPulses = {5, 300};

// Pulses, rate, compression and initial level are held fixed, so two results can differ only
// through the fields passed in.
std::vector<std::uint8_t> TwoPulseCsw(const CswFields& fields) {
  return CswBytes(kTwoPulses, 44100, CswCompression::Rle, true, fields);
}

TEST(CswBytes, HeaderFieldsSitAtTheirOffsets) {
  CswFields fields;
  const std::vector<std::string> texts = {"ab"};
  // The text record takes five bytes, which is why the expected header has 5 at 0x23 and the pulse
  // data starts at 0x39 instead of 0x34.
  fields.extension = CswTextExtension(texts);
  const std::vector<std::uint8_t> expected = Concat({
      Ascii("Compressed Square Wave"),  // 0x00
      {0x1A, 0x02, 0x00},               // 0x16 terminator, version 2.0
      {0x44, 0xAC, 0x00, 0x00},         // 0x19 44100 Hz
      {0x02, 0x00, 0x00, 0x00},         // 0x1D two pulses
      {0x01, 0x01, 0x05},               // 0x21 RLE, initial high, HDR 5
      Ascii("Kasprel test"),
      {0x00, 0x00, 0x00, 0x00},              // 0x24 encoding application
      {0x01, 0x02, 0x02, 0x61, 0x62},        // 0x34 one text record "ab"
      {0x05, 0x00, 0x2C, 0x01, 0x00, 0x00},  // pulses 5 and 300
  });
  EXPECT_EQ(TwoPulseCsw(fields), expected);
}

struct FieldRow {
  const char* name;
  // Applied to default-constructed fields, so a row states just its deviation from the normal
  // header.
  std::function<void(CswFields&)> change;
  // Offset from the start of the file; offset plus the number of bytes must stay within the
  // two-pulse recording, because the test copies without a bounds check.
  std::size_t offset;
  std::vector<std::uint8_t> bytes;
};

class CswField : public testing::TestWithParam<FieldRow> {};

TEST_P(CswField, OverrideChangesOnlyItsOwnBytes) {
  const FieldRow& row = GetParam();
  CswFields fields;
  row.change(fields);
  // The expectation starts from the builder's own default output, whose layout the previous test
  // pins down. Overwriting in place keeps its length, so an override that added or removed bytes
  // would fail too. For example, declaring 100 pulses changes four bytes at 0x1D, yet the data
  // still holds two pulses.
  std::vector<std::uint8_t> expected = TwoPulseCsw({});
  std::copy(row.bytes.begin(), row.bytes.end(), expected.begin() + static_cast<long>(row.offset));
  EXPECT_EQ(TwoPulseCsw(fields), expected);
}

INSTANTIATE_TEST_SUITE_P(
    TapeBytes, CswField,
    testing::Values(
        FieldRow{
            "Signature", [](CswFields& f) { f.signature = "Compressed Square Wavx"; }, 0x15, {'x'}},
        FieldRow{"Terminator", [](CswFields& f) { f.terminator = 0x1B; }, 0x16, {0x1B}},
        FieldRow{"Version",
                 [](CswFields& f) {
                   f.majorVersion = 1;
                   f.minorVersion = 1;
                 },
                 0x17,
                 {0x01, 0x01}},
        FieldRow{"Rate", [](CswFields& f) { f.rateHz = 0; }, 0x19, {0, 0, 0, 0}},
        FieldRow{"DeclaresHundredPulses",
                 [](CswFields& f) { f.declaredPulses = 100; },
                 0x1D,
                 {100, 0, 0, 0}},
        FieldRow{"Compression", [](CswFields& f) { f.compressionByte = 3; }, 0x21, {3}},
        FieldRow{"Flags", [](CswFields& f) { f.flags = 0x04; }, 0x22, {0x04}},
        FieldRow{"ExtensionLength", [](CswFields& f) { f.extensionLength = 2; }, 0x23, {2}},
        FieldRow{"ApplicationWithLetterAfterNul",
                 [](CswFields& f) { f.encodingApplication = std::string("ab\0c", 4); },
                 0x24,
                 {'a', 'b', 0, 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const testing::TestParamInfo<FieldRow>& rowInfo) { return rowInfo.param.name; });

TEST(CswBytes, LongPulsesAreZeroAndFourBytes) {
  // The values straddle the limit of the short form: 255 is still one byte, 256 is the first to
  // need five. The length is stored low byte first, so 70000 = 0x00011170 becomes 70 11 01 00
  // after the zero.
  const std::vector<std::uint32_t> pulses = {1, 255, 256, 70000, 0x12345678};
  const std::vector<std::uint8_t> expected = {0x01, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x70,
                                              0x11, 0x01, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(RleBytes(pulses), expected);
}

TEST(CswBytes, ZRleDataInflatesToThePulses) {
  TapeWriter tape;
  BbcFileOptions options;
  options.data = Ascii("Z-RLE round trip");
  WriteBbcFile(tape, options);
  // A BBC file alone may hold no pulse above 255 samples, so this one makes sure the decoder below
  // meets the long form. The final check on 70000 also requires that it was not joined to a
  // neighbouring pulse.
  tape.OddPulseSamples(70000, Level::High);
  const Pulses pulses = RenderPulses(tape.Halves(), 44100);
  const std::vector<std::uint8_t> csw = CswBytes(pulses, CswCompression::ZRle);
  ASSERT_GT(csw.size(), 0x34U);
  EXPECT_EQ(csw[0x21], 2);

  // No extension was asked for, so the compressed data begins right at 0x34.
  const std::vector<std::uint8_t> rle = ZlibInflate(std::span(csw).subspan(0x34));
  std::vector<std::uint32_t> decoded;
  // The index moves by one byte for a short pulse and by five for a long one, hence no increment
  // in the loop header.
  for (std::size_t i = 0; i < rle.size();) {
    if (rle[i] != 0) {
      decoded.push_back(rle[i++]);
    } else {
      // A zero marker needs four more bytes behind it; stopping here prevents reads past the end
      // when the data is cut off.
      ASSERT_LE(i + 5, rle.size());
      decoded.push_back(static_cast<std::uint32_t>(rle[i + 1] | rle[i + 2] << 8 | rle[i + 3] << 16 |
                                                   rle[i + 4] << 24));
      i += 5;
    }
  }
  EXPECT_EQ(decoded, pulses.lengths);
  EXPECT_EQ(decoded.back(), 70000U);
}

// One gzip member of the text, written by zlib itself (window bits 15 + 16 ask for gzip).
std::vector<std::uint8_t> GzipMember(const std::string& text) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The output is sized from the deflate bound with room to spare, so a single deflate call with
  // Z_FINISH can complete the member and no output loop is needed.
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(text.size())) + 32);
  // The zlib field may be declared non-const; deflate only reads its input, so casting away const
  // does not lead to a write into the text.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  // The stream is released before the status is examined, so the exception below does not leak
  // zlib's internal state.
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

struct InflationRow {
  std::string name;
  std::vector<std::uint8_t> compressed;
  // Decides which container formats count as valid; the same bytes can be accepted in one mode and
  // refused in the other.
  Inflation accepted;
  /// The inflated text, or nothing when the data must be refused.
  std::optional<std::string> expected;
};

// Lets GoogleTest show a failing row by its name, not by its compressed content.
void PrintTo(const InflationRow& row, std::ostream* out) {
  *out << row.name;
}

class ZlibInflation : public ::testing::TestWithParam<InflationRow> {};

TEST_P(ZlibInflation, InflatesWhatItAcceptsAndRefusesTheRest) {
  const InflationRow& row = GetParam();
  if (row.expected) {
    const std::vector<std::uint8_t> inflated = ZlibInflate(row.compressed, row.accepted);
    EXPECT_EQ(std::string(inflated.begin(), inflated.end()), *row.expected);
  } else {
    // Refusal means an exception; returning the part that could be inflated would fail the row.
    EXPECT_THROW(ZlibInflate(row.compressed, row.accepted), std::runtime_error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ZlibInflation,
    ::testing::Values(
        InflationRow{"ZlibStream", ZlibDeflate(Ascii("plain")), Inflation::kZlibOrGzipMembers,
                     "plain"},
        InflationRow{"ZlibStreamIsNoGzipMember", ZlibDeflate(Ascii("plain")),
                     Inflation::kOneGzipMember, std::nullopt},
        InflationRow{"OneMember", GzipMember("one"), Inflation::kOneGzipMember, "one"},
        InflationRow{"TwoMembersJoin", Concat({GzipMember("first "), GzipMember("second")}),
                     Inflation::kZlibOrGzipMembers, "first second"},
        InflationRow{"BytesAfterTheOneMember", Concat({GzipMember("first"), GzipMember("x")}),
                     Inflation::kOneGzipMember, std::nullopt},
        InflationRow{"CutShort",
                     [] {
                       std::vector<std::uint8_t> member = GzipMember("cut short");
                       // A gzip member ends with a four-byte CRC and a four-byte length. Dropping
                       // the last four bytes removes that length, so the whole text could still be
                       // inflated, yet the member must be refused as incomplete.
                       member.resize(member.size() - 4);
                       return member;
                     }(),
                     Inflation::kOneGzipMember, std::nullopt}),
    [](const auto& row) { return row.param.name; });

// The RIFF size of 39 counts what follows it: 4 bytes for WAVE, 24 for the format chunk and 8 + 3
// for the data chunk. Eight-bit WAV samples are unsigned, so 128 is added to each: 0, 127 and -128
// become 0x80, 0xFF and 0x00. RawBytes with true keeps the signed bit patterns instead.
TEST(WavBytes, HeaderOfThreeSamples) {
  const std::vector<std::int8_t> samples = {0, 127, -128};
  const std::vector<std::uint8_t> expected = Concat({
      Ascii("RIFF"),
      {39, 0, 0, 0},
      Ascii("WAVE"),
      Ascii("fmt "),
      {16, 0, 0, 0},
      {0x01, 0x00, 0x01, 0x00},  // PCM, mono
      {0x22, 0x56, 0x00, 0x00},  // 22050 Hz
      {0x22, 0x56, 0x00, 0x00},  // bytes per second
      {0x01, 0x00, 0x08, 0x00},  // block align 1, 8 bits
      Ascii("data"),
      {3, 0, 0, 0},
      {0x80, 0xFF, 0x00},
  });
  EXPECT_EQ(WavBytes(samples, 22050), expected);
  EXPECT_EQ(RawBytes(samples, true), (std::vector<std::uint8_t>{0x00, 0x7F, 0x80}));
}

}  // namespace
}  // namespace TestSupport
