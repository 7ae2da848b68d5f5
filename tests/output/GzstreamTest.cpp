// The gzip output stream: what goes in comes out of one standard gzip member.
#include "engine/output/Gzstream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/output/OutputTestSupport.h"

namespace {

using OutputTestSupport::Bytes;
using OutputTestSupport::Gunzip;
using OutputTestSupport::ReadFile;
using OutputTestSupport::TempFolder;

TEST(ogzstream, EmptyStreamIsAGzipFileWithNoContent) {
  TempFolder folder;
  const std::string name = folder / "empty.gz";
  GZStream_ns::ogzstream file;
  file.open(name.c_str());
  file.close();

  EXPECT_TRUE(file.good());
  EXPECT_EQ(Gunzip(ReadFile(name)), Bytes{});
}

TEST(ogzstream, BytesWrittenInPiecesOfEverySizeComeBackWhole) {
  TempFolder folder;
  const std::string name = folder / "noise.gz";
  const Bytes noise = OutputTestSupport::NoiseBytes(3 * 4096 + 5);
  GZStream_ns::ogzstream file;
  file.open(name.c_str());
  const char* bytes = reinterpret_cast<const char*>(noise.data());
  file.put(bytes[0]);
  file.write(bytes + 1, 4094);
  file.write(bytes + 4095, static_cast<std::streamsize>(noise.size()) - 4095);
  file.close();

  EXPECT_TRUE(file.good());
  EXPECT_EQ(Gunzip(ReadFile(name)), noise);
}

TEST(ogzstream, SecondOpenFailsAndTheFirstFileStaysIntact) {
  TempFolder folder;
  const std::string first = folder / "first.gz";
  const std::string second = folder / "second.gz";
  GZStream_ns::ogzstream file;
  file.open(first.c_str());
  file << "first";

  file.open(second.c_str());
  EXPECT_TRUE(file.bad());
  EXPECT_TRUE(file.is_open());
  file.close();

  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_EQ(OutputTestSupport::AsText(Gunzip(ReadFile(first))), "first");
}

}  // namespace
