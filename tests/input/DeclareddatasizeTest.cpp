// The data size that a WAV, RF64 or W64 header declares, against the bytes the file holds:
// files built byte by byte, one row per way a recorder leaves the size.
#include "engine/input/Declareddatasize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Input_ns::CheckDeclaredDataSize;
using Input_ns::DeclaredDataSize;
using Verdict = DeclaredDataSize::Verdict;

// Appends the low `count` bytes of `value`, lowest byte first, the byte order of all three
// headers. Put(bytes, 22050, 4) appends 22 56 00 00 in hexadecimal; a count of 8 shifts by at most
// 56, still within the 64-bit value.
void Put(std::string& bytes, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// The 16-byte body of a PCM format chunk: one channel, 22050 samples a second, 2 bytes each. The
// field offsets in Rows() count on this length.
const std::string kFormatBody = [] {
  std::string body;
  Put(body, 1, 2);
  Put(body, 1, 2);
  Put(body, 22050, 4);
  Put(body, 44100, 4);
  Put(body, 2, 2);
  Put(body, 16, 2);
  return body;
}();

// Writes `declared` as given, whatever the length of `body`, so that a row can make the header
// disagree with the sound. It adds no pad byte; a body of odd length needs one from the caller.
std::string Chunk(const std::string& id, std::uint32_t declared, const std::string& body) {
  std::string chunk = id;
  Put(chunk, declared, 4);
  return chunk + body;
}

// "RIFF" or "RF64", then the chunks; an RF64 file's ds64 chunk declares `ds64Data`.
std::string Riff(const std::string& tag, const std::string& chunks, std::uint64_t ds64Data = 0) {
  std::string bytes = tag;
  // A RIFF length covers "WAVE" and the chunks. RF64 fills these four bytes with ones and keeps
  // its real sizes in the ds64 chunk.
  Put(bytes, tag == "RIFF" ? 4 + chunks.size() : 0xFFFFFFFFu, 4);
  bytes += "WAVE";
  if (tag != "RIFF") {
    std::string ds64;
    Put(ds64, 0, 8);
    // The data size follows 12 bytes of file header, 8 of chunk header and the 8-byte RIFF size,
    // hence the offset 28 in the RF64 rows.
    Put(ds64, ds64Data, 8);
    Put(ds64, 0, 8);
    Put(ds64, 0, 4);
    bytes += Chunk("ds64", 28, ds64);
  }
  return bytes + chunks;
}

// The explicit length keeps the zero bytes inside these 16-byte identifiers; without it the string
// would end at the first of them.
const std::string kW64Riff =
    std::string("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16);
const std::string kW64Wave =
    std::string("wave\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 16);
const std::string kW64Format =
    std::string("fmt \xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 16);
const std::string kW64Data =
    std::string("data\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 16);

// `declaredData` goes into the field unchanged and, as W64 sizes do, must include the 24 bytes of
// the chunk's own identifier and size. The field lies at 96: 40 bytes of file header, 40 of format
// chunk, 16 of data identifier.
std::string W64(std::uint64_t declaredData, const std::string& sound) {
  std::string bytes = kW64Riff;
  Put(bytes, 0, 8);
  bytes += kW64Wave + kW64Format;
  Put(bytes, 24 + kFormatBody.size(), 8);
  bytes += kFormatBody;
  bytes += kW64Data;
  Put(bytes, declaredData, 8);
  return bytes + sound;
}

struct SizeRow {
  const char* name;
  std::string file;
  Verdict verdict;
  // -1, with fieldBytes 0, when no data size field is found.
  std::int64_t fieldOffset;
  int fieldBytes;
  std::uint64_t declared;
  std::uint64_t held;
  // The field value that would cover everything up to the end of the file: `held` itself for WAV
  // and RF64, `held` + 24 for W64.
  std::uint64_t wholeFieldValue;
};

// Keeps a failing row's message to its name instead of a dump of its fields, the file's bytes
// among them.
void PrintTo(const SizeRow& row, std::ostream* out) {
  *out << row.name;
}

std::vector<SizeRow> Rows() {
  const std::string sound(1000, '\x11');
  const std::string format = Chunk("fmt ", 16, kFormatBody);
  // A WAV file's size field lies at 40 with a 16-byte format chunk; 8 more with a LIST before.
  const std::string list = Chunk("LIST", 3, "abc") + '\0';
  // `held` counts all bytes after the data header, so a trailing LIST of 8 + 3 + 1 bytes makes it
  // 1012, and the same chunk placed before the data moves the field from 40 to 52. A declared 0 is
  // judged kZero only when bytes follow it.
  return {
      {"WavAsDeclared", Riff("RIFF", format + Chunk("data", 1000, sound)), Verdict::kAsDeclared, 40,
       4, 1000, 1000, 1000},
      {"WavZero", Riff("RIFF", format + Chunk("data", 0, sound)), Verdict::kZero, 40, 4, 0, 1000,
       1000},
      {"WavNotGiven", Riff("RIFF", format + Chunk("data", 0xFFFFFFFF, sound)), Verdict::kUnknown,
       40, 4, 0xFFFFFFFF, 1000, 1000},
      {"WavPastTheEnd", Riff("RIFF", format + Chunk("data", 4000, sound)), Verdict::kPastEnd, 40, 4,
       4000, 1000, 1000},
      {"WavZeroAfterAListChunk", Riff("RIFF", format + list + Chunk("data", 0, sound)),
       Verdict::kZero, 52, 4, 0, 1000, 1000},
      {"WavWithTrailingChunk", Riff("RIFF", format + Chunk("data", 1000, sound) + list),
       Verdict::kAsDeclared, 40, 4, 1000, 1012, 1012},
      {"WavZeroAndNoSound", Riff("RIFF", format + Chunk("data", 0, "")), Verdict::kAsDeclared, 40,
       4, 0, 0, 0},
      {"Rf64AsDeclared", Riff("RF64", format + Chunk("data", 0xFFFFFFFF, sound), 1000),
       Verdict::kAsDeclared, 28, 8, 1000, 1000, 1000},
      {"Rf64Zero", Riff("RF64", format + Chunk("data", 0xFFFFFFFF, sound), 0), Verdict::kZero, 28,
       8, 0, 1000, 1000},
      {"Rf64PastTheEnd", Riff("RF64", format + Chunk("data", 0xFFFFFFFF, sound), 5000),
       Verdict::kPastEnd, 28, 8, 5000, 1000, 1000},
      {"W64AsDeclared", W64(24 + 1000, sound), Verdict::kAsDeclared, 96, 8, 1000, 1000, 1024},
      {"W64Zero", W64(24, sound), Verdict::kZero, 96, 8, 0, 1000, 1024},
      {"W64PastTheEnd", W64(24 + 3000, sound), Verdict::kPastEnd, 96, 8, 3000, 1000, 1024},
      {"NoDataChunk", Riff("RIFF", format), Verdict::kNotFound, -1, 0, 0, 0, 0},
      {"NotAContainer", "fLaC" + sound, Verdict::kNotFound, -1, 0, 0, 0, 0},
      {"CutInsideTheHeader", Riff("RIFF", format + Chunk("data", 1000, sound)).substr(0, 20),
       Verdict::kNotFound, -1, 0, 0, 0, 0},
  };
}

class DeclaredSize : public ::testing::TestWithParam<SizeRow> {};

TEST_P(DeclaredSize, IsJudgedAgainstTheFileAndTheStreamLeftAtItsStart) {
  const SizeRow& row = GetParam();
  std::istringstream stream(row.file);
  // Starts away from the beginning, so the check has to find the header by itself rather than read
  // from where the stream stands.
  stream.seekg(7);
  const DeclaredDataSize size = CheckDeclaredDataSize(*stream.rdbuf());
  EXPECT_EQ(size.verdict, row.verdict);
  EXPECT_EQ(size.fieldOffset, row.fieldOffset);
  EXPECT_EQ(size.fieldBytes, row.fieldBytes);
  EXPECT_EQ(size.declared, row.declared);
  EXPECT_EQ(size.held, row.held);
  EXPECT_EQ(size.wholeFieldValue, row.wholeFieldValue);
  // The check works on the stream's own buffer, so the position it leaves there is the one tellg
  // reports.
  EXPECT_EQ(stream.tellg(), 0);
}

INSTANTIATE_TEST_SUITE_P(Containers, DeclaredSize, ::testing::ValuesIn(Rows()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
