// The UEF output file: the "tape data written" mark, and the writing of the in-memory file to
// the drive, plain or gzip-compressed, without ever spoiling an existing file of that name.
#include "engine/output/Uef.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "tests/output/OutputTestSupport.h"
#include "tests/support/EngineFixture.h"

namespace {

using OutputTestSupport::Bytes;
using OutputTestSupport::ExpectRuntimeError;
using OutputTestSupport::ReadFile;

const Bytes kDataBlock = OutputTestSupport::NoiseBytes(2000);

/// Writes an origin chunk, a carrier tone and one data block through the component's writer.
void WriteSomeTape(OutputFiles_ns::UEF& uef, const std::string& fileName) {
  uef.Writer(false).OpenInMemory(fileName, 10, 0);
  uef.Writer(false).WriteTextChunk(0x0000, "Kasprel");
  uef.Writer(true).WriteUInt16Chunk(0x0110, 1234);
  uef.Writer(true).WriteChunk(0x0100, kDataBlock);
}

/// The same file, assembled here byte by byte.
Bytes ExpectedTape() {
  Bytes file{'U',  'E',  'F',  ' ',  'F',  'i',  'l',  'e',  '!',  0x00, 0x0A, 0x00,  //
             0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 'K',  'a',  's',  'p',  'r',  'e',
             'l',  0x00, 0x10, 0x01, 0x02, 0x00, 0x00, 0x00, 0xD2, 0x04,  //
             0x00, 0x01, 0xD0, 0x07, 0x00, 0x00};
  file.insert(file.end(), kDataBlock.begin(), kDataBlock.end());
  return file;
}

/// Sets the process's file-creation mask for one test.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

/// Lets no file of this process grow beyond limitBytes, as a full disk would: writes past it
/// fail (with the signal the system sends for it ignored). Root is bound by it too.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t limitBytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = limitBytes;
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

class UEFTest : public TestSupport::EngineTest {
 protected:
  OutputFiles_ns::UEF& uef() { return *OutputFiles_ns::gUEF; }
  TestSupport::TempDir folder;
};

TEST_F(UEFTest, PlainFileIsExactlyTheChunksAndReplacesTheOldFile) {
  const ScopedUmask mask(022);
  const std::string target = folder.File("tape.uef").string();
  OutputTestSupport::WriteFile(target, "an older, shorter file");
  uef().SetUncompressed();
  WriteSomeTape(uef(), target);

  uef().WriteToDrive();

  EXPECT_EQ(ReadFile(target), ExpectedTape());
  EXPECT_EQ(folder.Names(), std::set<std::string>{"tape.uef"}) << "no temporary file is left";
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644U) << "permissions of an ordinary new file";
  EXPECT_FALSE(uef().Writer(false).IsOpen());
}

TEST_F(UEFTest, CompressedFileIsOneGzipMemberOfThePlainBytes) {
  const std::string target = folder.File("tape.uef").string();
  WriteSomeTape(uef(), target);

  uef().WriteToDrive();

  const Bytes onDrive = ReadFile(target);
  ASSERT_GE(onDrive.size(), 2U);
  EXPECT_EQ(onDrive[0], 0x1F);
  EXPECT_EQ(onDrive[1], 0x8B);
  EXPECT_EQ(TestSupport::ZlibInflate(onDrive, TestSupport::Inflation::kOneGzipMember),
            ExpectedTape());
  EXPECT_EQ(folder.Names(), std::set<std::string>{"tape.uef"});
}

TEST_F(UEFTest, DataWrittenMarksOnlyWritersAskedForTapeData) {
  uef().Writer(false);
  EXPECT_FALSE(uef().DataWritten());
  uef().Writer(true);
  uef().Writer(false);
  EXPECT_TRUE(uef().DataWritten());
  uef().ClearDataWritten();
  uef().Writer(false);
  EXPECT_FALSE(uef().DataWritten());
  uef().Writer(true);
  EXPECT_TRUE(uef().DataWritten());
}

struct UnopenableRow {
  std::string name;
  std::string relativeTarget;
  std::string existingFolder;  // made before the write; empty for none
};

void PrintTo(const UnopenableRow& row, std::ostream* out) {
  *out << row.name;
}

class UnopenableTarget : public ::testing::TestWithParam<UnopenableRow> {};

TEST_P(UnopenableTarget, RaisesCouldNotOpenAndCreatesNothing) {
  TestSupport::TestEngine engine;
  TestSupport::TempDir folder;
  const UnopenableRow& row = GetParam();
  if (!row.existingFolder.empty())
    std::filesystem::create_directory(folder.File(row.existingFolder));
  const std::set<std::string> before = folder.Names();
  WriteSomeTape(*OutputFiles_ns::gUEF, folder.File(row.relativeTarget).string());

  ExpectRuntimeError([] { OutputFiles_ns::gUEF->WriteToDrive(); },
                     "Could not open output UEF file on drive");

  EXPECT_EQ(folder.Names(), before);
  EXPECT_FALSE(OutputFiles_ns::gUEF->Writer(false).IsOpen());
}

const UnopenableRow kUnopenableRows[] = {
    {"FolderThatDoesNotExist", "absent/tape.uef", ""},
    {"TargetIsAFolder", "tape.uef", "tape.uef"},
};

INSTANTIATE_TEST_SUITE_P(UEF, UnopenableTarget, ::testing::ValuesIn(kUnopenableRows),
                         [](const auto& row) { return row.param.name; });

struct FailedWriteRow {
  std::string name;
  bool compressed;
  std::string message;
};

void PrintTo(const FailedWriteRow& row, std::ostream* out) {
  *out << row.name;
}

class FailedWrite : public ::testing::TestWithParam<FailedWriteRow> {};

// zlib keeps the 2000 bytes in its own buffer until the gzip member is closed, so the
// compressed write fails only when the file is closed.
TEST_P(FailedWrite, LeavesTheExistingFileAsItWas) {
  TestSupport::TestEngine engine;
  TestSupport::TempDir folder;
  const FailedWriteRow& row = GetParam();
  const std::string target = folder.File("tape.uef").string();
  OutputTestSupport::WriteFile(target, "the UEF of an earlier run");
  if (!row.compressed) OutputFiles_ns::gUEF->SetUncompressed();
  WriteSomeTape(*OutputFiles_ns::gUEF, target);

  {
    const ScopedFileSizeLimit limit(1024);
    ExpectRuntimeError([] { OutputFiles_ns::gUEF->WriteToDrive(); }, row.message);
  }

  EXPECT_EQ(OutputTestSupport::AsText(ReadFile(target)), "the UEF of an earlier run");
  EXPECT_EQ(folder.Names(), std::set<std::string>{"tape.uef"}) << "the partial file is removed";
  EXPECT_EQ(engine.consoleError.str(), "");
  EXPECT_FALSE(OutputFiles_ns::gUEF->Writer(false).IsOpen());
}

const FailedWriteRow kFailedWriteRows[] = {
    {"Plain", false, "Error writing UEF file on drive"},
    {"Compressed", true, "Could not close UEF file on drive"},
};

INSTANTIATE_TEST_SUITE_P(UEF, FailedWrite, ::testing::ValuesIn(kFailedWriteRows),
                         [](const auto& row) { return row.param.name; });

}  // namespace
