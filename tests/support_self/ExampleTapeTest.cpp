// The committed example recording must be what the generator makes. With the environment
// variable KASPREL_WRITE_EXAMPLE set to a path, this test writes the example there first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/ExampleTape.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TempDir.h"

namespace TestSupport {
namespace {

constexpr std::size_t kCswDataOffset = 0x34;  // no header extension in the example

TEST(ExampleTape, CommittedRecordingMatchesGenerator) {
  const ExampleTape example = MakeExampleTape();
  if (const char* target = std::getenv("KASPREL_WRITE_EXAMPLE")) {
    WriteFileBytes(target, example.csw);
    for (const ExampleFile& file : example.files) {
      for (std::size_t i = 0; i < file.blocks.size(); ++i) {
        const auto& block = file.blocks[i];
        const std::size_t nameEnd = 1 + file.name.size();
        std::cout << file.name << " block " << i << ": " << block.size() << " bytes, data "
                  << (block[nameEnd + 11] | block[nameEnd + 12] << 8) << ", flag 0x" << std::hex
                  << int{block[nameEnd + 13]} << std::dec << "\n";
      }
    }
  }
  const std::filesystem::path committed =
      std::filesystem::path(KASPREL_TEST_DATA_DIR) / ".." / ".." / "examples" / "example.csw";
  const std::vector<std::uint8_t> bytes = ReadFileBytes(committed);
  ASSERT_GT(bytes.size(), kCswDataOffset);
  // The header must match byte for byte; the pulse data after inflating, since another zlib may
  // compress the same bytes differently.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + kCswDataOffset, example.csw.begin()));
  EXPECT_EQ(ZlibInflate(std::span(bytes).subspan(kCswDataOffset)),
            ZlibInflate(std::span(example.csw).subspan(kCswDataOffset)));
  EXPECT_LT(bytes.size(), 300U * 1024U);

  ASSERT_EQ(example.files.size(), 3U);
  EXPECT_EQ(example.files[0].blocks.size(), 2U);  // HELLO, 300 bytes
  EXPECT_EQ(example.files[1].blocks.size(), 3U);  // DATA, 600 bytes
  EXPECT_EQ(example.files[2].blocks.size(), 4U);  // GAME, 900 bytes
}

}  // namespace
}  // namespace TestSupport
