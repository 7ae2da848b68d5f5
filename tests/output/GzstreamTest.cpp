// The gzip output stream: what goes in comes out of one standard gzip member.
#include "engine/output/Gzstream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/output/OutputTestSupport.h"

namespace {

using OutputTestSupport::Bytes;
using OutputTestSupport::ReadFile;
using TestSupport::Inflation;
using TestSupport::ZlibInflate;

// Writes files through the stream into a temporary folder, then inflates them with a separate
// helper and compares the bytes. A gzip member is complete only once its trailer is written, so
// the tests close the stream before they read the file back.
TEST(ogzstream, EmptyStreamIsAGzipFileWithNoContent) {
  TestSupport::TempDir folder;
  const std::string name = folder.File("empty.gz").string();
  GZStream_ns::ogzstream file;
  file.open(name.c_str());
  file.close();

  EXPECT_TRUE(file.good());
  EXPECT_EQ(ZlibInflate(ReadFile(name), Inflation::kOneGzipMember), Bytes{});
}

TEST(ogzstream, BytesWrittenInPiecesOfEverySizeComeBackWhole) {
  TestSupport::TempDir folder;
  const std::string name = folder.File("noise.gz").string();
  const Bytes noise = OutputTestSupport::NoiseBytes(3 * 4096 + 5);
  GZStream_ns::ogzstream file;
  file.open(name.c_str());
  const char* bytes = reinterpret_cast<const char*>(noise.data());
  // The pieces are 1, 4094 and 8198 bytes, together the 12293 of noise, and each starts where the
  // one before stopped, so a lost or repeated byte shows in the comparison.
  file.put(bytes[0]);
  file.write(bytes + 1, 4094);
  file.write(bytes + 4095, static_cast<std::streamsize>(noise.size()) - 4095);
  file.close();

  EXPECT_TRUE(file.good());
  EXPECT_EQ(ZlibInflate(ReadFile(name), Inflation::kOneGzipMember), noise);
}

TEST(ogzstream, SecondOpenFailsAndTheFirstFileStaysIntact) {
  TestSupport::TempDir folder;
  const std::string first = folder.File("first.gz").string();
  const std::string second = folder.File("second.gz").string();
  GZStream_ns::ogzstream file;
  file.open(first.c_str());
  file << "first";

  file.open(second.c_str());
  // The refused open sets badbit yet leaves the first file attached, so close() can still finish
  // that member.
  EXPECT_TRUE(file.bad());
  EXPECT_TRUE(file.is_open());
  file.close();

  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_EQ(OutputTestSupport::AsText(ZlibInflate(ReadFile(first), Inflation::kOneGzipMember)),
            "first");
}

}  // namespace
