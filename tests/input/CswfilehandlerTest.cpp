// The CSW reader: header checks in their order, RLE and Z-RLE pulse data, the declared pulse
// count, and the ends of the data. Files are built byte by byte in the tests.
#include "engine/input/Cswfilehandler.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Input_ns::CSWSound;
using Input_ns::ReadCheckedPulse;

// The enumerators hold the header's own byte values, so a cast is all that is needed to write one
// into the compression field.
enum class Compression : std::uint8_t { RLE = 1, ZRLE = 2 };

// A CSW file described field by field, so that any one field can be made wrong.
struct CswFile {
  std::string signature = "Compressed Square Wave";
  std::uint8_t terminator = 0x1A;
  std::uint8_t majorVersion = 2;
  std::uint8_t minorVersion = 0;
  std::uint32_t samplingRateHz = 44100;
  // Left empty, the count follows pulses when Bytes() runs, so a test that changes pulses keeps a
  // matching header unless it sets a count to disagree.
  std::optional<std::uint32_t> declaredPulses;  // default: the pulses given
  std::uint8_t compressionType = 1;
  std::uint8_t flags = 0;
  std::optional<std::uint8_t> headerExtensionLength;  // default: the extension's size
  std::string application = "kasprel tests";          // NUL-padded to 16 bytes
  std::string extension;
  std::vector<std::uint32_t> pulses{9, 10, 9, 10, 19, 18};
  std::string pulseDataTail;                   // bytes after the pulse data (or zlib stream)
  // Applied after deflating, so for Z-RLE it counts compressed bytes. Set to 0 together with
  // pulseDataTail, it swaps the generated data for bytes chosen by the test.
  std::optional<std::size_t> pulseDataLength;  // cut the pulse data (after compression)

  // Returns the object itself so that calls chain on a temporary, as in
  // CswFile{}.Compressed(c).Bytes(). The reference must not outlive that temporary.
  CswFile& Compressed(Compression compression) {
    compressionType = static_cast<std::uint8_t>(compression);
    return *this;
  }

  // Writes the fields in file order with nothing checked. With no extension the header is 22 + 1 +
  // 2 + 4 + 4 + 1 + 1 + 1 + 16 = 52 bytes, so the pulse data starts at 0x34; an extension moves it
  // on by its own size.
  std::string Bytes() const {
    std::string bytes = signature;
    bytes += static_cast<char>(terminator);
    bytes += static_cast<char>(majorVersion);
    bytes += static_cast<char>(minorVersion);
    AppendUInt32(bytes, samplingRateHz);
    AppendUInt32(bytes, declaredPulses.value_or(static_cast<std::uint32_t>(pulses.size())));
    bytes += static_cast<char>(compressionType);
    bytes += static_cast<char>(flags);
    // One byte holds the length, so an extension of more than 255 bytes would wrap here. An
    // explicit length lets the header disagree with the bytes that follow.
    bytes += static_cast<char>(
        headerExtensionLength.value_or(static_cast<std::uint8_t>(extension.size())));
    std::string field = application;
    // Resizing pads with NUL and also cuts a longer name to 16 bytes, so the fields after it stay
    // at their offsets.
    field.resize(16, '\0');
    bytes += field;
    bytes += extension;
    std::string data = RunLengths();
    // Only type 2 is deflated. A made-up type such as 7 or 9 gets plain run lengths, which is
    // enough where the type itself is to be refused.
    if (compressionType == static_cast<std::uint8_t>(Compression::ZRLE)) {
      data = Deflate(data);
    }
    if (pulseDataLength) {
      data.resize(*pulseDataLength);
    }
    return bytes + data + pulseDataTail;
  }

  // Encodes each pulse as one byte if it is 1 to 255, otherwise as a 0 byte and a 32-bit length.
  // So {10, 10, 70000} becomes 0A 0A 00 70 11 01 00, seven bytes. Tests also call this directly,
  // to cut the data before it is compressed.
  std::string RunLengths() const {
    std::string data;
    for (const std::uint32_t pulse : pulses) {
      if (pulse >= 1 && pulse <= 255) {
        data += static_cast<char>(pulse);
      } else {
        // The 0 byte marks the long form, which is why a pulse of 0 samples cannot use the short
        // form: it is written as five zero bytes.
        data += '\0';
        AppendUInt32(data, pulse);
      }
    }
    return data;
  }

  // Appends the value low byte first whatever the host's byte order: 44100 is 0xAC44 and gives 44
  // AC 00 00.
  static void AppendUInt32(std::string& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes += static_cast<char>((value >> shift) & 0xFF);
    }
  }

  static std::string Deflate(const std::string& data) {
    // The size plays two parts: going in it is the room in the buffer, here the worst case for
    // this input, and compress2 sets it to the length really written. Without the resize below,
    // the stream would be followed by leftover NUL bytes.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    const int result = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                                 reinterpret_cast<const Bytef*>(data.data()),
                                 static_cast<uLong>(data.size()), Z_BEST_COMPRESSION);
    EXPECT_EQ(result, Z_OK);
    out.resize(size);
    return out;
  }
};

// A header extension record: type, length, data.
std::string Record(std::uint8_t type, const std::string& data) {
  // The length has one byte, so data must stay within 255 bytes. Record(1, "abc") is five bytes:
  // 01 03 and the three letters.
  return std::string{static_cast<char>(type), static_cast<char>(data.size())} + data;
}

// The count is given apart from the records so that the two can disagree, as in the row with a
// count of 0 and one record.
std::string Extension(std::uint8_t count, const std::vector<std::string>& records) {
  std::string extension(1, static_cast<char>(count));
  for (const auto& record : records) {
    extension += record;
  }
  return extension;
}

// The stream is handed over to the reader, which owns it from here on; the name only labels it.
void Open(CSWSound& sound, const std::string& bytes) {
  sound.OpenStream(std::make_unique<std::istringstream>(bytes), "tape.csw");
}

// Reads until the first 0, which stands for the end, so the result never contains a 0. A pulse
// stored with length 0 therefore ends the list just as the end of the data does.
std::vector<std::uint32_t> ReadAll(CSWSound& sound) {
  std::vector<std::uint32_t> pulses;
  while (const std::uint32_t pulse = ReadCheckedPulse(sound)) {
    pulses.push_back(pulse);
  }
  return pulses;
}

// The message that opening fails with, or "opened".
std::string OpenFailure(CSWSound& sound, const std::string& bytes) {
  // Catches runtime errors only. std::length_error derives from std::logic_error and passes
  // through, which is why an overlong pulse has a branch of its own in the test of refused files.
  try {
    Open(sound, bytes);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "opened";
}

// A tape-like pulse train long enough to need many 2048-byte inflate steps, with long pulses
// (gaps) among the carrier and data halves.
std::vector<std::uint32_t> LongPulseTrain() {
  // Gives 20008 pulses: 20000 short ones and two long ones after every 5000. Encoded, that is
  // 20000 + 8 * 5 = 20040 bytes, nearly ten steps of 2048. The generator has a fixed seed and
  // wraps in unsigned arithmetic, so every call returns the same train; tests compare against it
  // and rely on that.
  std::vector<std::uint32_t> pulses;
  std::uint32_t noise = 12345;
  for (int i = 0; i < 20000; ++i) {
    noise = noise * 1103515245u + 12345u;
    pulses.push_back((noise >> 16) % 3 == 0 ? 18 + (noise >> 20) % 2 : 9 + (noise >> 24) % 2);
    if (i % 5000 == 4999) {
      pulses.push_back(44100u * 3u);  // a three-second gap needs a 5-byte pulse
      pulses.push_back(256);          // the first length that needs one too
    }
  }
  return pulses;
}

class CSWSoundByCompression : public ::testing::TestWithParam<Compression> {};

TEST_P(CSWSoundByCompression, DeliversEveryPulseAndCountsTheSamples) {
  CswFile file;
  file.Compressed(GetParam());
  file.pulses = LongPulseTrain();
  file.flags = 0x01;
  // The 64-bit start value sets the type the sum is made in; a plain 0 would add up in int.
  const std::uint64_t totalSamples =
      std::accumulate(file.pulses.begin(), file.pulses.end(), std::uint64_t{0});

  CSWSound sound;
  Open(sound, file.Bytes());
  // Checked before any pulse is read: the total must be known from opening alone, while
  // SamplePosition() reaches it only after the last pulse.
  EXPECT_EQ(sound.NumberOfSamples(), totalSamples);
  EXPECT_EQ(sound.Level(), CSWSound::InitialLevel::High);
  EXPECT_EQ(ReadAll(sound), file.pulses);
  EXPECT_TRUE(sound.EndOfInput());
  EXPECT_EQ(sound.SamplePosition(), totalSamples);

  // Rewound, the same pulses come again (the decompressor starts from its first byte).
  sound.Restart();
  // Rewinding takes both calls, Restart() and then GoToDataStart(), in this order throughout these
  // tests.
  sound.GoToDataStart();
  EXPECT_EQ(ReadAll(sound), file.pulses);
}

// Watches the opening pass: keeps every batch and asks to pass by a fixed number of pulses
// after each.
class BatchKeeper final : public Input_ns::OpeningPulseWatcher {
 public:
  // The number given here is returned after every batch: 0 asks to see all pulses, a larger number
  // leaves that many unseen between batches.
  explicit BatchKeeper(std::uint32_t passBy) : passBy_(passBy) {}
  std::uint32_t Take(const Input_ns::PulsesInputLayer& source,
                     std::span<const std::uint32_t> pulses) override {
    // Taken from the source during the opening itself, so the test also shows that the initial
    // level is already set when a batch arrives.
    level = source.Level();
    // Copies the pulses, because the span only refers to memory owned by the caller and the
    // batches are examined after opening has finished.
    batches.emplace_back(pulses.begin(), pulses.end());
    return passBy_;
  }
  std::vector<std::vector<std::uint32_t>> batches;
  CSWSound::InitialLevel level = CSWSound::InitialLevel::None;

 private:
  std::uint32_t passBy_;
};

TEST_P(CSWSoundByCompression, OpeningHandsItsPulsesToTheWatcherPassingByWhatItAsks) {
  CswFile file;
  file.Compressed(GetParam());
  file.pulses = LongPulseTrain();
  file.flags = 0x01;
  // 0 leaves no gap, 1 leaves the smallest, and 3000 is a long gap within the 20008 pulses.
  for (const std::uint32_t passBy : {0u, 1u, 3000u}) {
    BatchKeeper keeper(passBy);
    CSWSound sound;
    // The watcher has to be set before Open(), since the batches are handed out while the file is
    // being opened. The keeper is declared before the reader and so outlives it.
    sound.WatchOpening(&keeper);
    Open(sound, file.Bytes());
    EXPECT_EQ(keeper.level, CSWSound::InitialLevel::High);
    // Batches in order, each followed by the pulses passed by; the last one may be short.
    std::vector<std::uint32_t> expected;
    std::vector<std::uint32_t> seen;
    // Index in file.pulses where the next batch should begin. If the first batch held 100 pulses
    // and 3000 were passed by, the second must begin at index 3100.
    std::size_t at = 0;
    for (const std::vector<std::uint32_t>& batch : keeper.batches) {
      ASSERT_FALSE(batch.empty());
      // The end is limited to the number of pulses, so a batch longer than what remains shows up
      // as a mismatch instead of reading past the vector.
      expected.insert(expected.end(), file.pulses.begin() + static_cast<std::ptrdiff_t>(at),
                      file.pulses.begin() + static_cast<std::ptrdiff_t>(
                                                std::min(at + batch.size(), file.pulses.size())));
      seen.insert(seen.end(), batch.begin(), batch.end());
      at += batch.size() + passBy;
    }
    EXPECT_EQ(seen, expected) << "passing by " << passBy;
    // At least, not equal: the last pass-by is added in full even when fewer pulses remained, so
    // the index may end beyond the train.
    EXPECT_GE(at, file.pulses.size()) << "passing by " << passBy << ": pulses left unwatched";
    // The watcher changes nothing of what the reader delivers afterwards.
    EXPECT_EQ(ReadAll(sound), file.pulses);
  }
}

TEST_P(CSWSoundByCompression, KeepsReturningZeroPastTheEnd) {
  CSWSound sound;
  Open(sound, CswFile{}.Compressed(GetParam()).Bytes());
  ReadAll(sound);
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(sound.ReadPulse(), 0u);
    EXPECT_EQ(ReadCheckedPulse(sound), 0u);
    EXPECT_TRUE(sound.EndOfInput());
  }
  // Six is the default pulse list. The zeros returned past the end must not be counted as pulses.
  EXPECT_EQ(sound.PulsesRead(), 6u);
}

TEST_P(CSWSoundByCompression, RefusesASecondOpenWhileOpen) {
  CSWSound sound;
  const std::string bytes = CswFile{}.Compressed(GetParam()).Bytes();
  Open(sound, bytes);
  // The refusal must also leave the first file untouched: the read below still delivers all its
  // pulses from the start.
  EXPECT_EQ(OpenFailure(sound, bytes), "A CSW file is already open");
  EXPECT_EQ(ReadAll(sound), CswFile{}.pulses);
}

INSTANTIATE_TEST_SUITE_P(Compressions, CSWSoundByCompression,
                         ::testing::Values(Compression::RLE, Compression::ZRLE),
                         [](const auto& named) {
                           // googletest puts this into the test's name, so it must be unique and
                           // free of spaces and punctuation. The name fields in the rows below
                           // serve the same purpose.
                           return named.param == Compression::RLE ? "RLE" : "ZRLE";
                         });

// One file and the exact message it must be refused with. An empty message marks the row that
// expects std::length_error instead.
struct RefusedFile {
  const char* name;
  std::string bytes;
  std::string message;
};

const char* const kNotCSW = "Doesn't appear to be a valid CSW file";
const char* const kBadExtension = "Doesn't appear to have a valid header extention";

// Each row starts from a fresh valid file and spoils one field. Rows that spoil two pin the order
// of the checks: the expected message belongs to the fault that must be found first. A new row
// needs the reset before it, or it inherits the faults of the one above.
std::vector<RefusedFile> RefusedFiles() {
  std::vector<RefusedFile> rows;
  // The bytes are made at the call, so changing or resetting file afterwards does not affect rows
  // already added.
  const auto row = [&rows](const char* name, const CswFile& file, std::string message) {
    rows.push_back({name, file.Bytes(), std::move(message)});
  };
  // Ten bytes end inside the 22-byte signature, so this row cannot be made from CswFile, which
  // writes a whole header.
  rows.push_back({"TenByteFile", "Compressed", kNotCSW});
  CswFile file;
  // Same length as the right signature, so every later field stays in place and only the letter
  // case differs.
  file.signature = "Compressed square wave";
  row("SignatureInLowerCase", file, kNotCSW);
  file = {};
  file.terminator = 0x1B;
  row("WrongTerminator", file, kNotCSW);
  file = {};
  file.terminator = 0x1B;
  file.majorVersion = 1;
  row("TerminatorCheckedBeforeVersion", file, kNotCSW);
  file = {};
  file.majorVersion = 0;
  file.minorVersion = 1;
  row("VersionZero", file, "Not a supported version of CSW file format");
  file = {};
  file.majorVersion = 3;
  row("VersionThree", file, "Not a supported version of CSW file format");
  file = {};
  file.samplingRateHz = 0;
  // This type is unsupported as well, yet the message must be about the rate.
  file.compressionType = 7;
  row("SamplingRateZeroBeforeCompression", file, "Sampling rate is 0");
  file = {};
  file.samplingRateHz = 2'000'000'001;
  row("SamplingRateAboveMaximum", file, "Sampling rate is greater than the allowed maximum");
  file = {};
  file.compressionType = 3;
  // The explicit length keeps the bytes after the NUL; built from the literal alone, the string
  // would end at "ab" and be a valid name.
  file.application = std::string("ab\0c", 4);
  row("CompressionTypeThreeBeforeApplication", file, "Not a supported compression type");
  file = {};
  file.compressionType = 0;
  row("CompressionTypeZero", file, "Not a supported compression type");
  file = {};
  // After the first NUL the rest of the field must be NUL too, so the letter behind it makes the
  // name invalid.
  file.application = std::string("tape\0x", 6);
  row("ApplicationNulThenLetter", file, kBadExtension);
  file = {};
  file.application = "tape\x7F";
  row("ApplicationByteAbove126", file, kBadExtension);
  file = {};
  file.extension = "\x01";
  row("HeaderExtensionOfOneByte", file, kBadExtension);
  file = {};
  // A count and a record type, but no length byte: the record's own header is cut off.
  file.extension = std::string("\x01\x05", 2);
  row("HeaderExtensionOfTwoBytes", file, kBadExtension);
  file = {};
  // A type 2 record needs flag 0x04 in the header. The next two rows set that flag, so that only
  // the second text or the tab is at fault.
  file.extension = Extension(1, {Record(2, "Side A")});
  row("TextRecordWithoutFlag", file, kBadExtension);
  file = {};
  file.flags = 0x04;
  file.extension = Extension(2, {Record(2, "Side A"), Record(2, "Side B")});
  row("SecondTextRecord", file, kBadExtension);
  file = {};
  file.flags = 0x04;
  file.extension = Extension(1, {Record(2, "Side\tA")});
  row("TextRecordWithTab", file, kBadExtension);
  file = {};
  // The count and the record take 1 + 5 = 6 bytes of an extension of 8, leaving two that belong to
  // no record.
  file.extension = Extension(1, {Record(1, "abc")}) + "xy";
  row("RecordsShortOfExtension", file, kBadExtension);
  file = {};
  file.extension = Extension(1, {Record(1, "abc")});
  // The opposite case: the records need 6 bytes but the header allows 4, so the record would run
  // on into the pulse data.
  file.headerExtensionLength = 4;
  row("RecordsBeyondExtension", file, kBadExtension);
  file = {};
  file.extension = Extension(1, {Record(1, "abc")}) + "x";
  file.declaredPulses = 2'000'000'001;
  row("ExtensionCheckedBeforePulseCount", file, kBadExtension);
  file = {};
  file.declaredPulses = 2'000'000'001;
  row("DeclaredPulsesAboveMaximum", file, "Number of pulses is outwith the valid range");
  file = {};
  file.Compressed(Compression::ZRLE);
  // Drops the deflated data, so the text below stands where the zlib stream should begin.
  file.pulseDataLength = 0;
  file.pulseDataTail = "this is not a zlib stream";
  row("ZRLEDataNotDeflated", file, "Decompressing Z Stream error");
  file = {};
  // One sample above the longest pulse allowed; the accepted files include one of exactly
  // 1,000,000,000. The message is empty because this failure has another exception type.
  file.pulses = {1'000'000'001};
  rows.push_back({"PulseOneSampleOverMaximum", file.Bytes(), ""});
  return rows;
}

class CSWSoundRefuses : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(CSWSoundRefuses, WithTheFirstFaultsMessage) {
  if (GetParam().message.empty()) {
    // The pulse length limit is a length error, not a runtime error.
    CSWSound sound;
    try {
      Open(sound, GetParam().bytes);
      // Without this the test would pass silently if the file opened.
      ADD_FAILURE() << "opened";
    } catch (const std::length_error& error) {
      EXPECT_STREQ(error.what(), "A pulse is longer than the allowed maximum");
    }
    return;
  }
  CSWSound sound;
  EXPECT_EQ(OpenFailure(sound, GetParam().bytes), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Files, CSWSoundRefuses, ::testing::ValuesIn(RefusedFiles()),
                         [](const auto& named) { return std::string(named.param.name); });

// A file that holds fewer pulses than its header declares (a copy that broke off), or more, or
// that ends inside a long pulse: the pulses it holds are read, in every pass alike, and the
// difference is said.
struct CutFile {
  // Here held is what every pass must deliver, which differs from the count in the header, and
  // warning is the full text expected.
  const char* name;
  std::string bytes;
  std::vector<std::uint32_t> held;
  std::string warning;
};

// googletest finds this overload by the argument's type and prints the row's name in reports,
// rather than a dump of the struct's raw bytes. It has to stay in the same namespace as CutFile.
void PrintTo(const CutFile& row, std::ostream* out) {
  *out << row.name;
}

std::vector<CutFile> CutFiles() {
  std::vector<CutFile> rows;
  for (const Compression compression : {Compression::RLE, Compression::ZRLE}) {
    const bool rle = compression == Compression::RLE;
    CswFile file;
    file.Compressed(compression);
    file.pulses.assign(97, 10);
    file.declaredPulses = 100;
    rows.push_back(
        {rle ? "RLEDeclaresHundredHoldsNinetySeven" : "ZRLEDeclaresHundredHoldsNinetySeven",
         file.Bytes(), file.pulses, "input cut short: 97 pulses of 100 declared, 3 missing"});
    // Only the pulses change; the declared 100 stays from the row before, so the file now holds
    // one too many.
    file.pulses.assign(101, 10);
    rows.push_back(
        {rle ? "RLEDeclaresHundredHoldsHundredAndOne" : "ZRLEDeclaresHundredHoldsHundredAndOne",
         file.Bytes(), file.pulses,
         "input longer than declared: 101 pulses of 100 declared, 1 more"});
    file = {};
    // The reset above also put the compression back to RLE, so it has to be set again.
    file.Compressed(compression);
    file.declaredPulses = 3;
    file.pulses.clear();
    rows.push_back({rle ? "RLEDeclaresThreeHoldsNone" : "ZRLEDeclaresThreeHoldsNone",
                    file.Bytes(),
                    {},
                    "input cut short: 0 pulses of 3 declared, 3 missing"});
  }
  // The data stops after the 0 byte and two length bytes of the last, long pulse.
  CswFile file;
  file.Compressed(Compression::ZRLE);
  file.pulses = {10, 10, 70000};
  // Keeps 0A 0A 00 70 11 of the seven bytes: two whole pulses, the long-form mark and half of the
  // length.
  const std::string cutRunLengths = file.RunLengths().substr(0, 5);
  const std::string header = file.Bytes().substr(0, 0x34);
  // The cut is made before deflating, so the zlib stream itself is complete and only its contents
  // stop short. Using pulseDataLength here would cut the compressed bytes instead.
  rows.push_back({"ZRLECutInsideLongPulse",
                  header + CswFile::Deflate(cutRunLengths),
                  {10, 10},
                  "input cut short: 2 pulses of 3 declared, 1 missing"});
  file.Compressed(Compression::RLE);
  // RLE data is not compressed, so cutting it to five bytes in Bytes() gives the same broken
  // pulse.
  file.pulseDataLength = 5;
  rows.push_back({"RLECutInsideLongPulse",
                  file.Bytes(),
                  {10, 10},
                  "input cut short: 2 pulses of 3 declared, 1 missing"});
  // Version 1 declares no count: rate 44100, RLE, its data from 0x20.
  const std::string versionOne = std::string("Compressed Square Wave\x1A\x01\x01\x44\xAC\x01", 28) +
                                 std::string(4, '\0') + file.RunLengths().substr(0, 5);
  // With no declared count there is nothing to subtract from, so the warning reports the
  // unfinished pulse and the whole ones before it.
  rows.push_back({"VersionOneCutInsideLongPulse",
                  versionOne,
                  {10, 10},
                  "input cut short: the data ends inside a pulse after 2 whole pulses"});
  return rows;
}

class CSWSoundCut : public ::testing::TestWithParam<CutFile> {};

TEST_P(CSWSoundCut, ReadsThePulsesItHoldsInEveryPassAndSaysWhatDiffers) {
  const CutFile& row = GetParam();
  CSWSound sound;
  Open(sound, row.bytes);
  EXPECT_EQ(sound.CutShortWarning(), row.warning);
  // The number of pulses is the number found in the data, not the one declared.
  EXPECT_EQ(sound.NumberOfPulses(), row.held.size());
  EXPECT_EQ(sound.NumberOfSamples(),
            std::accumulate(row.held.begin(), row.held.end(), std::uint64_t{0}));
  EXPECT_EQ(ReadAll(sound), row.held);
  EXPECT_TRUE(sound.EndOfInput());
  sound.Restart();
  sound.GoToDataStart();
  EXPECT_EQ(ReadAll(sound), row.held);
}

INSTANTIATE_TEST_SUITE_P(Files, CSWSoundCut, ::testing::ValuesIn(CutFiles()),
                         [](const auto& named) { return std::string(named.param.name); });

// A file that holds what it declares has nothing to say.
TEST(CSWSoundCut, WholeFilesHaveNoWarning) {
  for (const Compression compression : {Compression::RLE, Compression::ZRLE}) {
    CswFile file;
    file.Compressed(compression);
    CSWSound sound;
    Open(sound, file.Bytes());
    EXPECT_EQ(sound.CutShortWarning(), "");
    EXPECT_EQ(ReadAll(sound), file.pulses);
  }
}

// Keeps the description rather than its bytes, so the test can compare what is read with the
// pulses the file was made from.
struct AcceptedFile {
  const char* name;
  CswFile file;
  std::string extensionText;
};

std::vector<AcceptedFile> AcceptedFiles() {
  std::vector<AcceptedFile> rows;
  CswFile file;
  file.minorVersion = 1;
  rows.push_back({"VersionTwoPointOne", file, ""});
  file = {};
  file.application = "Kasprel";  // seven letters and nine NUL bytes
  rows.push_back({"ApplicationOfSevenLetters", file, ""});
  file = {};
  // Fills all 16 bytes, so no NUL ends the name.
  file.application = "SixteenLettersAB";
  rows.push_back({"ApplicationOfSixteenLetters", file, ""});
  file = {};
  file.application = "";
  rows.push_back({"ApplicationEmpty", file, ""});
  file = {};
  // The record after a count of 0 fills the extension, and the file must open.
  file.extension = Extension(0, {Record(1, "abc")});
  rows.push_back({"CountByteZeroReadsOneRecord", file, ""});
  file = {};
  file.flags = 0x04;
  // Text may stand between records of other types, and a record may have no data at all; only the
  // type 2 record supplies the extension text.
  file.extension = Extension(3, {Record(7, "xy"), Record(2, "Side A"), Record(1, "")});
  rows.push_back({"TextRecordAmongSkippedRecords", file, "Side A"});
  file = {};
  file.Compressed(Compression::ZRLE);
  file.flags = 0x04;
  file.extension = Extension(1, {Record(2, "")});
  rows.push_back({"ZRLEWithEmptyTextRecord", file, ""});
  file = {};
  // The greatest length allowed, followed by short pulses to show that reading goes on normally
  // after it.
  file.pulses = {1'000'000'000, 9, 10};
  rows.push_back({"PulseOfMaximumLength", file, ""});
  file = {};
  file.Compressed(Compression::ZRLE);
  file.pulseDataTail = "junk after the stream";
  rows.push_back({"ZRLEShortTailAfterStream", file, ""});
  // Not reset after the row above: this one keeps its Z-RLE setting and changes only the pulses
  // and the tail. Bytes after the end of the stream must be ignored, whether few or thousands.
  file.pulses = LongPulseTrain();
  file.pulseDataTail = std::string(5000, 'x');
  rows.push_back({"ZRLELongTailAfterStream", file, ""});
  return rows;
}

class CSWSoundAccepts : public ::testing::TestWithParam<AcceptedFile> {};

TEST_P(CSWSoundAccepts, AndDeliversItsPulses) {
  const CswFile& file = GetParam().file;
  CSWSound sound;
  Open(sound, file.Bytes());
  EXPECT_EQ(ReadAll(sound), file.pulses);
  EXPECT_EQ(sound.ExtensionText(), GetParam().extensionText);
}

INSTANTIATE_TEST_SUITE_P(Files, CSWSoundAccepts, ::testing::ValuesIn(AcceptedFiles()),
                         [](const auto& named) { return std::string(named.param.name); });

struct EmptyZRLE {
  const char* name;
  std::string pulseData;
};

class CSWSoundEmptyZRLE : public ::testing::TestWithParam<EmptyZRLE> {};

TEST_P(CSWSoundEmptyZRLE, OpensWithNoSampleAndNoPulse) {
  CswFile file;
  file.Compressed(Compression::ZRLE);
  file.pulses.clear();
  // Removes what Bytes() would deflate, so the parameter alone is the pulse data.
  file.pulseDataLength = 0;
  file.pulseDataTail = GetParam().pulseData;
  CSWSound sound;
  Open(sound, file.Bytes());
  EXPECT_EQ(sound.NumberOfSamples(), 0u);
  EXPECT_EQ(ReadCheckedPulse(sound), 0u);
  EXPECT_TRUE(sound.EndOfInput());
}

// Two ways to hold nothing: no compressed bytes at all, and a complete zlib stream that inflates
// to zero bytes.
INSTANTIATE_TEST_SUITE_P(Data, CSWSoundEmptyZRLE,
                         ::testing::Values(EmptyZRLE{"NoCompressedBytes", ""},
                                           EmptyZRLE{"StreamOfNothing", CswFile::Deflate("")}),
                         [](const auto& named) { return std::string(named.param.name); });

TEST(CSWSound, OpensAgainOnceAFailedOpenIsClosed) {
  CswFile bad;
  bad.compressionType = 9;
  CSWSound sound;
  EXPECT_EQ(OpenFailure(sound, bad.Bytes()), "Not a supported compression type");
  // The same object is used again, so the failed attempt must be closed first. While closed,
  // reading gives 0 instead of failing.
  sound.Close();
  EXPECT_FALSE(sound.StreamIsOpen());
  EXPECT_EQ(sound.ReadPulse(), 0u);
  Open(sound, CswFile{}.Bytes());
  EXPECT_EQ(ReadAll(sound), CswFile{}.pulses);
}

// A long pulse of length 0 reads as "no pulse left": the scan and every pass stop there, and
// the pulse count is not checked.
TEST(CSWSound, LongPulseOfLengthZeroStopsThePulses) {
  CswFile file;
  file.pulses = {9, 10, 0, 10};
  CSWSound sound;
  Open(sound, file.Bytes());
  // 9 + 10: neither the zero pulse nor the 10 behind it is counted, though the header declares
  // four pulses.
  EXPECT_EQ(sound.NumberOfSamples(), 19u);
  EXPECT_EQ(ReadAll(sound), (std::vector<std::uint32_t>{9, 10}));
}

// Found by the fuzzer: a Z-RLE file declaring no pulse whose data stops at a long pulse of
// length 0 opened, then delivered its pulses after a rewind although it delivered none at
// first. It must deliver the same every time: the pulses it holds before that stop, with the
// difference from its header said.
TEST(CSWSound, ZRLEDeclaringNoPulseDeliversTheSameAfterARewind) {
  const std::string bytes(
      "\x43\x6F\x6D\x70\x72\x65\x73\x73\x65\x64\x20\x53\x71\x75\x61\x72"
      "\x65\x20\x57\x61\x76\x65\x1A\x02\x44\x01\xAC\xE8\x00\x00\x00\x00"
      "\x00\x02\x01\x00\x73\x65\x65\x64\x20\x6D\x61\x6B\x65\x72\x00\x00"
      "\x00\x00\x00\x00\x78\xDA\xE3\xE4\xE2\x1C\x16\x50\x48\x98\x0C\x41"
      "\x13\x93\x46\x22\x58\x42\x2E\x6B\x18\x18\x18\x74\x18\x19\x18\x08"
      "\x41\x77\xF3\xFC",
      84);
  CSWSound sound;
  Open(sound, bytes);
  const std::vector<std::uint32_t> first = ReadAll(sound);
  // Guards the comparison after the rewind, which two empty lists would also satisfy.
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(sound.CutShortWarning(), "input longer than declared: " + std::to_string(first.size()) +
                                         " pulses of 0 declared, " + std::to_string(first.size()) +
                                         " more");
  sound.Restart();
  sound.GoToDataStart();
  EXPECT_EQ(ReadAll(sound), first);
}

}  // namespace

namespace {

// A version 1 file (1.01): the short header, RLE data from offset 0x20, no declared number of
// pulses (counted when it is opened), the initial level in flag bit 0.
std::string FirstVersionCsw(std::uint16_t rate, std::uint8_t compression, std::uint8_t flags,
                            const std::vector<std::uint8_t>& data) {
  // 22 + 1 + 2 + 2 + 1 + 1 + 3 = 32 bytes, which puts the data at 0x20. The rate has only two
  // bytes here, low byte first: 22050 is 0x5622 and gives 22 56.
  std::string bytes = "Compressed Square Wave";
  bytes += static_cast<char>(0x1A);
  bytes += static_cast<char>(1);
  bytes += static_cast<char>(1);
  bytes += static_cast<char>(rate & 0xFF);
  bytes += static_cast<char>(rate >> 8);
  bytes += static_cast<char>(compression);
  bytes += static_cast<char>(flags);
  bytes += std::string(3, '\0');
  bytes.append(data.begin(), data.end());
  return bytes;
}

TEST(CSWSoundFirstVersion, DeliversItsPulsesAndCountsThem) {
  for (const std::uint8_t flags : {std::uint8_t{0}, std::uint8_t{1}}) {
    Input_ns::CSWSound sound;
    // The data holds three short pulses and one long one: 0 marks the long form and 10 27 00 00 is
    // 0x2710, or 10000 samples.
    sound.OpenStream(std::make_unique<std::istringstream>(
                         FirstVersionCsw(22050, 1, flags, {9, 18, 0, 0x10, 0x27, 0, 0, 5})),
                     "v1.csw");
    EXPECT_EQ(sound.SamplingRate(), 22050u);
    EXPECT_EQ(sound.NumberOfPulses(), 4u);
    EXPECT_EQ(sound.NumberOfSamples(), 9u + 18u + 10000u + 5u);
    EXPECT_EQ(sound.Level(), flags != 0 ? Input_ns::PulsesInputLayer::InitialLevel::High
                                        : Input_ns::PulsesInputLayer::InitialLevel::Low);
    // The rewind at the end of the first pass prepares the second, which must deliver the same
    // four pulses.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::uint32_t> pulses;
      while (const std::uint32_t length = Input_ns::ReadCheckedPulse(sound)) {
        pulses.push_back(length);
      }
      EXPECT_EQ(pulses, (std::vector<std::uint32_t>{9, 18, 10000, 5})) << "pass " << pass;
      sound.Restart();
      sound.GoToDataStart();
    }
  }
}

TEST(CSWSoundFirstVersion, RefusesAnyCompressionButRLE) {
  Input_ns::CSWSound sound;
  // The inner handler checks the text and rethrows, so that EXPECT_THROW still sees the exception
  // and checks its type. Type 2 is accepted in a version 2 file but must be refused here.
  EXPECT_THROW(
      {
        try {
          sound.OpenStream(
              std::make_unique<std::istringstream>(FirstVersionCsw(44100, 2, 0, {9, 9})), "z.csw");
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "Not a supported compression type");
          throw;
        }
      },
      std::runtime_error);
}

}  // namespace
