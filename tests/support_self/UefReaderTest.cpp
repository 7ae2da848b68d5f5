// Self-tests of the UEF reader: chunks of a plain and a gzip file, and a truncated chunk refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>
#include <vector>

#include "tests/support/UefReader.h"

namespace TestSupport {
namespace {

// A UEF file of version 0.10: a gap of 0.5 s, an implicit block "AB", a defined 8E1 block "C".
const std::vector<std::uint8_t> kSmallUef = {
    'U',  'E',  'F',  ' ',  'F',  'i',  'l',  'e',  '!',  0x00, 0x0A, 0x00, 0x16, 0x01,
    0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00,
    'A',  'B',  0x04, 0x01, 0x04, 0x00, 0x00, 0x00, 0x08, 'E',  0x01, 'C'};

std::vector<std::uint8_t> Gzip(const std::vector<std::uint8_t>& bytes) {
  z_stream stream{};
  // 15 + 16 window bits: a gzip header and trailer around the deflate data.
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

class UefReaderInput : public testing::TestWithParam<bool> {};

TEST_P(UefReaderInput, ReadsChunksAndDataBlocks) {
  const UefFile file = ParseUef(GetParam() ? Gzip(kSmallUef) : kSmallUef);
  EXPECT_EQ(file.minorVersion, 10);
  EXPECT_EQ(file.majorVersion, 0);
  ASSERT_EQ(file.chunks.size(), 3U);
  EXPECT_EQ(file.chunks[0].id, kUefGapChunk);
  EXPECT_EQ(ChunkFloat(file.chunks[0]), 0.5F);
  EXPECT_EQ(file.chunks[1].offset, 22U);
  const std::vector<std::vector<std::uint8_t>> blocks = DataBlocks(file);
  ASSERT_EQ(blocks.size(), 2U);
  EXPECT_EQ(blocks[0], (std::vector<std::uint8_t>{'A', 'B'}));
  EXPECT_EQ(blocks[1], (std::vector<std::uint8_t>{'C'}));
}

INSTANTIATE_TEST_SUITE_P(UefReader, UefReaderInput, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& rowInfo) {
                           return rowInfo.param ? "Gzip" : "Plain";
                         });

TEST(UefReader, RefusesChunkThatRunsPastTheEnd) {
  std::vector<std::uint8_t> truncated = kSmallUef;
  truncated.resize(truncated.size() - 1);  // the 0x0104 chunk loses its last byte
  try {
    ParseUef(truncated);
    FAIL() << "a truncated chunk was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "UEF chunk 0x0104 at offset 30 declares 4 bytes but only 3 remain");
  }
}

TEST(UefReader, RefusesFileWithoutHeader) {
  std::vector<std::uint8_t> bytes = kSmallUef;
  bytes[8] = '?';
  EXPECT_THROW(ParseUef(bytes), std::runtime_error);
}

}  // namespace
}  // namespace TestSupport
