// Nothing a user owns is lost: the real launchers run against the files a careless command line,
// another user or the system could put in their way (an output named like the recording or the
// LOG, write protection, other owners, planted links, size limits, a full drive, a second run
// at once, a named pipe nobody reads, an odd signature store) and leave every file whole, each
// refusal saying why. Where an ordinary user's rights matter, the program runs as "nobody"; the
// runs that need root are skipped, saying why, when the tests do not run as root.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/BackgroundProgram.h"
#include "tests/support/ExampleTape.h"
#include "tests/support/LauncherRun.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using TestSupport::RunOptions;
using TestSupport::RunResult;
using TestSupport::TempDir;

fs::path Program(const std::string& name) {
  return TestSupport::LauncherFolder() / name;
}

const Bytes& ExampleCsw() {
  static const Bytes csw = TestSupport::MakeExampleTape().csw;
  return csw;
}

/// A short BBC tape as an 8-bit WAV file, ending with the chunks given.
Bytes SmallWav(std::vector<TestSupport::RiffChunk> chunksAfterData = {}) {
  TestSupport::TapeWriter tape;
  tape.Gap(0.3);
  TestSupport::BbcFileOptions file;
  file.name = "SMALL";
  for (int i = 0; i < 300; ++i) file.data.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  TestSupport::WriteBbcFile(tape, file);
  TestSupport::SampleOptions shape;
  shape.dcOffset = 9;
  const std::vector<std::int8_t> samples =
      TestSupport::RenderSamples(tape.Halves(), 44100, {}, shape);
  TestSupport::WavFields fields;
  fields.chunksAfterData = std::move(chunksAfterData);
  return TestSupport::WavBytes(samples, 44100, fields);
}

/// Runs the launcher in the folder with an empty settings folder of its own (no signature).
RunResult RunLauncher(const std::string& program, const TempDir& folder,
                      const std::vector<std::string>& arguments, RunOptions options = {}) {
  options.workingDirectory = folder.Path();
  options.environment.emplace_back("XDG_CONFIG_HOME", (folder.Path() / "settings").string());
  return TestSupport::RunProgram(Program(program), arguments, options);
}

std::vector<std::string> FolderContents(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool RunningAsRoot() {
  return geteuid() == 0;
}

/// Hands the folder and everything in it to nobody, so that the program can run there as nobody.
void GiveToNobody(const fs::path& folder) {
  const auto nobody = TestSupport::NobodyUser();
  ASSERT_TRUE(nobody.has_value());
  ASSERT_EQ(chown(folder.c_str(), nobody->first, nobody->second), 0);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    ASSERT_EQ(lchown(entry.path().c_str(), nobody->first, nobody->second), 0);
  }
}

struct Ownership {
  uid_t user = 0;
  gid_t group = 0;
  mode_t mode = 0;
  bool operator==(const Ownership&) const = default;
};

void PrintTo(const Ownership& owner, std::ostream* out) {
  *out << owner.user << ':' << owner.group << " mode " << std::oct << owner.mode << std::dec;
}

Ownership OwnershipOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

// ---------------------------------------------------------------------------------------------
// An output that would overwrite the recording or the LOG is refused before anything is written.

struct SameFileRow {
  const char* name;
  const char* program;
  const char* input;
  /// Made in the folder before the run: a link or hard link to the input, an old LOG.
  std::function<void(const TempDir&)> prepare;
  std::vector<std::string> options;
  const char* message;
};

void PrintTo(const SameFileRow& row, std::ostream* out) {
  *out << row.name;
}

class OutputNamedLikeAnotherFile : public ::testing::TestWithParam<SameFileRow> {};

TEST_P(OutputNamedLikeAnotherFile, IsRefusedAndEveryFileStaysAsItWas) {
  const SameFileRow& row = GetParam();
  TempDir folder;
  const Bytes recording = std::string(row.input).ends_with(".wav") ? SmallWav() : ExampleCsw();
  folder.Write(row.input, recording);
  if (row.prepare) row.prepare(folder);
  const std::vector<std::string> before = FolderContents(folder.Path());
  std::vector<std::pair<std::string, Bytes>> contents;
  for (const std::string& name : before) {
    if (fs::is_regular_file(folder.File(name))) contents.emplace_back(name, folder.Read(name));
  }

  std::vector<std::string> arguments = {"-i", row.input};
  arguments.insert(arguments.end(), row.options.begin(), row.options.end());
  const RunResult result = RunLauncher(row.program, folder, arguments);

  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.standardError, std::string(row.message) + ".\n");
  EXPECT_EQ(FolderContents(folder.Path()), before) << "no LOG, no UEF, nothing left over";
  for (const auto& [name, bytes] : contents) EXPECT_EQ(folder.Read(name), bytes) << name;
}

constexpr const char* kOutputIsInput =
    "The output file is the input file: give another output name with -o";
constexpr const char* kOutputIsLog =
    "The output file is the LOG file: give another output name with -o";

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, OutputNamedLikeAnotherFile,
    ::testing::Values(
        SameFileRow{"StandardSameName", "Kasprel", "x.csw", {}, {"-o", "x.csw"}, kOutputIsInput},
        SameFileRow{
            "StandardOtherSpelling", "Kasprel", "x.csw", {}, {"-o", "./x.csw"}, kOutputIsInput},
        SameFileRow{
            "PellinoWavSameName", "KasprelPe", "t.wav", {}, {"-o", "t.wav"}, kOutputIsInput},
        SameFileRow{"PellinoCswOtherSpelling",
                    "KasprelPe",
                    "x.csw",
                    {},
                    {"-o", ".//x.csw"},
                    kOutputIsInput},
        SameFileRow{"LinkToTheInput",
                    "Kasprel",
                    "x.csw",
                    [](const TempDir& f) { fs::create_symlink("x.csw", f.File("out.uef")); },
                    {"-o", "out.uef"},
                    kOutputIsInput},
        SameFileRow{
            "HardLinkToTheInput",
            "Kasprel",
            "x.csw",
            [](const TempDir& f) { fs::create_hard_link(f.File("x.csw"), f.File("h.uef")); },
            {"-o", "h.uef"},
            kOutputIsInput},
        SameFileRow{"TheLogToBe", "Kasprel", "x.csw", {}, {"-o", "x.log"}, kOutputIsLog},
        SameFileRow{"AnOldLog",
                    "KasprelPe",
                    "x.csw",
                    [](const TempDir& f) { f.WriteText("x.log", "the LOG of an earlier run\n"); },
                    {"-o", "./x.log"},
                    kOutputIsLog}),
    [](const ::testing::TestParamInfo<SameFileRow>& row) { return row.param.name; });

// ---------------------------------------------------------------------------------------------
// A file that is replaced keeps its owner, group and access rights; -d rewrites only what the
// user may write.

struct ReplacedUefRow {
  const char* name;
  mode_t mode;
  /// The old UEF belongs to nobody (root only: the run gives the new file back to its owner).
  bool ownedByNobody;
};

void PrintTo(const ReplacedUefRow& row, std::ostream* out) {
  *out << row.name;
}

class ReplacedUef : public ::testing::TestWithParam<ReplacedUefRow> {};

TEST_P(ReplacedUef, KeepsTheOwnerGroupAndModeOfTheFileItReplaces) {
  const ReplacedUefRow& row = GetParam();
  if (row.ownedByNobody && !RunningAsRoot()) GTEST_SKIP() << "giving a file away needs root";
  TempDir folder;
  folder.Write("x.csw", ExampleCsw());
  const fs::path old = folder.WriteText("p.uef", "an old UEF");
  ASSERT_EQ(chmod(old.c_str(), row.mode), 0);
  if (row.ownedByNobody) {
    const auto nobody = TestSupport::NobodyUser();
    ASSERT_TRUE(nobody.has_value());
    ASSERT_EQ(chown(old.c_str(), nobody->first, nobody->second), 0);
  }
  const Ownership before = OwnershipOf(old);

  const RunResult result = RunLauncher("Kasprel", folder, {"-i", "x.csw", "-o", "p.uef"});
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_NE(folder.ReadText("p.uef"), "an old UEF");
  EXPECT_EQ(OwnershipOf(old), before);
  EXPECT_EQ(FolderContents(folder.Path()), (std::vector<std::string>{"p.uef", "x.csw", "x.log"}));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, ReplacedUef,
                         ::testing::Values(ReplacedUefRow{"OwnerOnly", 0600, false},
                                           ReplacedUefRow{"GroupReads", 0640, false},
                                           ReplacedUefRow{"GroupWrites", 0664, false},
                                           ReplacedUefRow{"AnotherUsersFile", 0640, true}),
                         [](const auto& row) { return std::string(row.param.name); });

/// The Pellino launcher and its engine copied into a folder of their own that every user may
/// enter and read: the build folder may lie where nobody cannot reach it (a clone in a home
/// folder of mode 0700).
fs::path PellinoReachableByAll(const TempDir& programs) {
  for (const char* name : {"KasprelPe", "KasprelPeDLL.so"}) {
    fs::copy_file(Program(name), programs.File(name), fs::copy_options::overwrite_existing);
    fs::permissions(programs.File(name), static_cast<fs::perms>(0755));
  }
  fs::permissions(programs.Path(), static_cast<fs::perms>(0755));
  return programs.File("KasprelPe");
}

/// Runs KasprelPe -i t.wav -d as an ordinary user: as nobody when the tests run as root (the
/// folder then becomes nobody's, and nobody runs a copy of the programs it can reach), else as
/// the user running the tests.
RunResult FixAsOrdinaryUser(const TempDir& folder) {
  RunOptions options;
  options.workingDirectory = folder.Path();
  options.environment.emplace_back("XDG_CONFIG_HOME", (folder.Path() / "settings").string());
  if (!RunningAsRoot()) {
    return TestSupport::RunProgram(Program("KasprelPe"), {"-i", "t.wav", "-d"}, options);
  }
  GiveToNobody(folder.Path());
  options.user = TestSupport::NobodyUser();
  const TempDir programs;
  return TestSupport::RunProgram(PellinoReachableByAll(programs), {"-i", "t.wav", "-d"}, options);
}

TEST(DcOffsetFixing, RefusesARecordingTheUserMayNotWrite) {
  TempDir folder;
  const Bytes recording = SmallWav();
  const fs::path wav = folder.Write("t.wav", recording);
  ASSERT_EQ(chmod(wav.c_str(), 0444), 0);
  const RunResult result = FixAsOrdinaryUser(folder);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.standardError, "OS Permission denied to write the input file.\n");
  EXPECT_EQ(folder.Read("t.wav"), recording);
  EXPECT_EQ(OwnershipOf(wav).mode, 0444u);
  EXPECT_EQ(FolderContents(folder.Path()), (std::vector<std::string>{"t.log", "t.wav"}));
}

TEST(DcOffsetFixing, KeepsTheChunksAfterTheSamples) {
  TempDir folder;
  const std::vector<std::uint8_t> note = {
      'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 24,  0,   0,   0,   'S', 'i', 'd', 'e', ' ',
      'A', ',', ' ', 'r', 'e', 'c', 'o', 'r', 'd', 'e', 'd', ' ', '1', '9', '8', '4', '.'};
  const TestSupport::RiffChunk list{"LIST", note, {}};
  const Bytes recording = SmallWav({list});
  folder.Write("t.wav", recording);
  const RunResult result = RunLauncher("KasprelPe", folder, {"-i", "t.wav", "-d"});
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  const Bytes fixed = folder.Read("t.wav");
  ASSERT_EQ(fixed.size(), recording.size());
  EXPECT_NE(fixed, recording) << "the DC offset was not taken off";
  // The same header and the same LIST chunk at the end: only the samples changed.
  const std::size_t tail = 8 + note.size();
  EXPECT_TRUE(std::equal(recording.end() - static_cast<std::ptrdiff_t>(tail), recording.end(),
                         fixed.end() - static_cast<std::ptrdiff_t>(tail)));
  EXPECT_TRUE(std::equal(recording.begin(), recording.begin() + 44, fixed.begin()));
}

TEST(DcOffsetFixing, AnotherUsersRecordingKeepsItsOwnerGroupAndMode) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can fix another user's recording";
  TempDir folder;
  const Bytes recording = SmallWav();
  const fs::path wav = folder.Write("o.wav", recording);
  const auto nobody = TestSupport::NobodyUser();
  ASSERT_TRUE(nobody.has_value());
  ASSERT_EQ(chown(wav.c_str(), nobody->first, nobody->second), 0);
  ASSERT_EQ(chmod(wav.c_str(), 0640), 0);
  const Ownership before = OwnershipOf(wav);
  const RunResult result = RunLauncher("KasprelPe", folder, {"-i", "o.wav", "-d"});
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_NE(folder.Read("o.wav"), recording) << "the DC offset was not taken off";
  EXPECT_EQ(OwnershipOf(wav), before);
}

// ---------------------------------------------------------------------------------------------
// A symbolic link that another user planted in a shared folder is not followed.

struct PlantedLinkRow {
  const char* name;
  const char* program;
  const char* input;
  std::vector<std::string> options;
  /// The planted link's name in the shared folder.
  const char* link;
  const char* message;
  /// The shared folder: sticky like /tmp, or writable by all without the sticky bit, which the
  /// kernel's own protection of links never covers.
  mode_t sharedMode = 01777;
};

void PrintTo(const PlantedLinkRow& row, std::ostream* out) {
  *out << row.name;
}

class PlantedLink : public ::testing::TestWithParam<PlantedLinkRow> {};

TEST_P(PlantedLink, DoesNotRedirectARunByRoot) {
  const PlantedLinkRow& row = GetParam();
  if (!RunningAsRoot()) GTEST_SKIP() << "the file the link points to is one only root may write";
  TempDir folder;
  // Root's own file, in a folder only root may enter.
  const fs::path privateFolder = folder.File("private");
  fs::create_directory(privateFolder);
  ASSERT_EQ(chmod(privateFolder.c_str(), 0700), 0);
  const fs::path secret = privateFolder / "secret";
  const bool linkIsInput = std::string(row.link) == row.input;
  // A recording of root's when the link stands for the input, else any file of root's.
  const Bytes secretBytes = linkIsInput ? SmallWav() : Bytes{'k', 'e', 'e', 'p'};
  TestSupport::WriteFileBytes(secret, secretBytes);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  // The shared folder, like /tmp, and the recording in it.
  const fs::path shared = folder.File("st");
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), row.sharedMode), 0);
  if (!linkIsInput) {
    TestSupport::WriteFileBytes(
        shared / row.input, std::string(row.input).ends_with(".wav") ? SmallWav() : ExampleCsw());
  }
  // Another user's link, where the run will write.
  const auto nobody = TestSupport::NobodyUser();
  ASSERT_TRUE(nobody.has_value());
  fs::create_symlink(secret, shared / row.link);
  ASSERT_EQ(lchown((shared / row.link).c_str(), nobody->first, nobody->second), 0);

  std::vector<std::string> arguments = {"-i", std::string("st/") + row.input};
  arguments.insert(arguments.end(), row.options.begin(), row.options.end());
  const RunResult result = RunLauncher(row.program, folder, arguments);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.standardError, std::string(row.message) + ".\n");
  EXPECT_EQ(TestSupport::ReadFileBytes(secret), secretBytes);
  EXPECT_EQ(OwnershipOf(secret).mode, 0600u);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(shared / row.link)));
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, PlantedLink,
    ::testing::Values(
        PlantedLinkRow{"TheUef",
                       "Kasprel",
                       "x.csw",
                       {},
                       "x.hq.uef",
                       "The output file is a link that another user owns in a shared folder; it "
                       "is not followed: remove it or give another output name with -o"},
        PlantedLinkRow{"TheRecordingToFix",
                       "KasprelPe",
                       "x.wav",
                       {"-d"},
                       "x.wav",
                       "The input file is a link that another user owns in a shared folder; it "
                       "is not followed to fix DC offsets: give the name of the file itself"},
        PlantedLinkRow{"TheReport",
                       "Kasprel",
                       "x.csw",
                       {"-j"},
                       "x.json",
                       "Cannot write the report st/x.json: it is a link that another user owns "
                       "in a shared folder; it is not followed: remove it"},
        PlantedLinkRow{"TheMap",
                       "KasprelPe",
                       "x.csw",
                       {"-m"},
                       "x.html",
                       "Cannot write the map st/x.html: it is a link that another user owns in "
                       "a shared folder; it is not followed: remove it"},
        PlantedLinkRow{"TheKeptCsw",
                       "Kasprel",
                       "x.wav",
                       {"-k"},
                       "x.hq.csw",
                       "Cannot write the kept CSW file st/x.hq.csw: it is a link that another "
                       "user owns in a shared folder; it is not followed: remove it"},
        PlantedLinkRow{"TheLog",
                       "Kasprel",
                       "x.csw",
                       {},
                       "x.log",
                       "Cannot write the LOG file st/x.log: it is a link that another user owns "
                       "in a shared folder; it is not followed: remove it"},
        PlantedLinkRow{"TheLogInAFolderWithoutTheStickyBit",
                       "KasprelPe",
                       "x.csw",
                       {},
                       "x.log",
                       "Cannot write the LOG file st/x.log: it is a link that another user owns "
                       "in a shared folder; it is not followed: remove it",
                       0777}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// Limits and failures of the drive: each is reported, and no half-written file stays behind.

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(FileSizeLimit, FailsTheUefWriteWithAMessageAndLeavesNoStrayFile) {
  TempDir folder;
  folder.Write("x.csw", ExampleCsw());
  RunOptions options;
  options.fileSizeLimitBytes = 1024;
  const RunResult result =
      RunLauncher("Kasprel", folder, {"-i", "x.csw", "-o", "o.uef", "-c"}, options);
  EXPECT_EQ(result.signal, 0) << "ended by a signal";
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(Contains(result.standardError, "Error writing UEF file on drive.\n"))
      << result.standardError;
  EXPECT_EQ(folder.Read("x.csw"), ExampleCsw());
  EXPECT_EQ(FolderContents(folder.Path()), (std::vector<std::string>{"x.csw", "x.log"}));
}

TEST(FileSizeLimit, FailsTheDcOffsetFixingAndLeavesTheRecordingWhole) {
  TempDir folder;
  const Bytes recording = SmallWav();
  folder.Write("t.wav", recording);
  RunOptions options;
  options.fileSizeLimitBytes = recording.size() / 2;
  const RunResult result = RunLauncher("KasprelPe", folder, {"-i", "t.wav", "-d"}, options);
  EXPECT_EQ(result.signal, 0) << "ended by a signal";
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(Contains(result.standardError, "File writing error.\n")) << result.standardError;
  EXPECT_EQ(folder.Read("t.wav"), recording);
  EXPECT_EQ(FolderContents(folder.Path()), (std::vector<std::string>{"t.log", "t.wav"}));
}

TEST(LogOnAFullDrive, IsReportedOnStandardError) {
  TempDir folder;
  folder.Write("x.csw", ExampleCsw());
  fs::create_symlink("/dev/full", folder.File("x.log"));
  const RunResult result = RunLauncher("Kasprel", folder, {"-i", "x.csw"});
  EXPECT_EQ(result.exitCode, 3);
  // The error, then the closing summary of the UEF that was written.
  EXPECT_EQ(EndToEnd::OutsideSummary(result.standardError), "Error writing the LOG file x.log\n");
  EXPECT_TRUE(folder.Exists("x.hq.uef"));
}

TEST(LongUefName, AsLongAsTheSystemAllowsIsWritten) {
  for (const std::size_t length : {249u, 255u}) {
    TempDir folder;
    folder.Write("x.csw", ExampleCsw());
    const std::string name = std::string(length - 4, 'n') + ".uef";
    const RunResult result = RunLauncher("Kasprel", folder, {"-i", "x.csw", "-o", name});
    EXPECT_EQ(result.exitCode, 0) << length << ": " << result.standardError;
    EXPECT_EQ(FolderContents(folder.Path()), (std::vector<std::string>{name, "x.csw", "x.log"}));
  }
}

// The signature store holds what -g put there: a small file. Anything else is ignored, with a
// warning, and the conversion goes on without it.
struct SignatureStoreRow {
  const char* name;
  std::function<void(const fs::path&)> make;
  /// What the LOG shows after "Creator's signature:" ("" for the ignored ones).
  const char* logged;
  bool ignored;
};

void PrintTo(const SignatureStoreRow& row, std::ostream* out) {
  *out << row.name;
}

class SignatureStore : public ::testing::TestWithParam<SignatureStoreRow> {};

TEST_P(SignatureStore, TakesOnlyASmallRegularFile) {
  const SignatureStoreRow& row = GetParam();
  TempDir folder;
  folder.Write("x.csw", ExampleCsw());
  const fs::path store = folder.File("settings") / "Kasprel";
  fs::create_directories(store);
  row.make(store / "Signature");
  RunOptions options;
  options.timeout = milliseconds(30000);
  const RunResult result = RunLauncher("Kasprel", folder, {"-i", "x.csw", "-c"}, options);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  const std::string warning = "The creator's signature " + (store / "Signature").string() +
                              " is not a regular file of at most 512 bytes: it is ignored.\n";
  EXPECT_EQ(EndToEnd::OutsideSummary(result.standardError), row.ignored ? warning : "");
  const std::string log = folder.ReadText("x.log");
  EXPECT_TRUE(Contains(log, std::string("Creator's signature:\n") + row.logged + "\n\n")) << log;
  const std::string uef = folder.ReadText("x.hq.uef");
  EXPECT_FALSE(Contains(uef, "root:")) << "a linked file was copied into the UEF";
  EXPECT_FALSE(Contains(log, "root:")) << "a linked file was copied into the LOG";
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, SignatureStore,
    ::testing::Values(
        SignatureStoreRow{"SmallFile",
                          [](const fs::path& p) {
                            TestSupport::WriteFileBytes(p, Bytes{'A', 'n', 'n', ' ', 'S'});
                          },
                          "Ann S", false},
        SignatureStoreRow{"LinkToADeviceWithoutEnd",
                          [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "", true},
        SignatureStoreRow{"LinkToAnotherFile",
                          [](const fs::path& p) {
                            TestSupport::WriteFileBytes(p.parent_path() / "accounts",
                                                        Bytes{'r', 'o', 'o', 't', ':', 'x'});
                            fs::create_symlink(p.parent_path() / "accounts", p);
                          },
                          "", true},
        SignatureStoreRow{"NamedPipe",
                          [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "",
                          true},
        SignatureStoreRow{
            "LargeFile", [](const fs::path& p) { TestSupport::WriteFileBytes(p, Bytes(600, 'a')); },
            "", true}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// Runs that wait: a second run on the same recording, a named pipe as the output, a long -d.

using TestSupport::BackgroundProgram;
using TestSupport::Launch;
using TestSupport::ReadText;
using TestSupport::WaitForText;

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The second of two runs on one recording refuses at once and leaves the first one's LOG alone;
// the first run's LOG is its own from its first line to its last.
TEST(TwoRunsAtOnce, TheSecondRefusesAndTheLogIsTheFirstOnesAlone) {
  static const TestSupport::LongTape tape = TestSupport::MakeLongTape(120);
  TempDir folder;
  folder.Write("tape.csw", tape.csw);
  BackgroundProgram first(Launch{.program = Program("Kasprel"),
                                 .arguments = {"-i", "tape.csw", "-s", "1", "1200"},
                                 .folder = folder.Path(),
                                 .environment = {{"XDG_CONFIG_HOME", "/nonexistent"}}});
  ASSERT_TRUE(WaitForText(first, folder.File("tape.log"), "Found : ", milliseconds(120000)))
      << ReadText(folder.File("console.txt"));
  const RunResult second = RunLauncher("Kasprel", folder, {"-i", "tape.csw", "-v"});
  const bool firstStillRunning = first.Running();
  first.Signal(SIGINT);
  const std::optional<BackgroundProgram::End> end = first.Wait(milliseconds(60000));
  ASSERT_TRUE(end.has_value());
  ASSERT_TRUE(firstStillRunning) << "the first run ended before the second one started";

  EXPECT_EQ(second.exitCode, 2);
  EXPECT_EQ(second.standardError,
            "The LOG file tape.log is being written by another run: wait for it to end.\n");
  EXPECT_EQ(second.standardOutput, "");
  const std::string log = folder.ReadText("tape.log");
  EXPECT_TRUE(log.starts_with("Kasprel V2.3.\n\nCommand line:\n-i tape.csw -s 1 1200\n\n")) << log;
  EXPECT_EQ(Occurrences(log, "Command line:"), 1u);
  EXPECT_TRUE(log.ends_with("\nControl C\nExecution interrupted\n"));
}

struct WaitingOutputRow {
  const char* name;
  int signalNumber;
  const char* eventName;
};

void PrintTo(const WaitingOutputRow& row, std::ostream* out) {
  *out << row.name;
}

class OutputIntoANamedPipe : public ::testing::TestWithParam<WaitingOutputRow> {};

// Nobody ever reads the pipe: the program waits to write the UEF there until a signal ends the
// wait and the run, as an interrupted one.
TEST_P(OutputIntoANamedPipe, NobodyReadingEndsOnTheFirstSignal) {
  const WaitingOutputRow& row = GetParam();
  TempDir folder;
  folder.Write("x.csw", ExampleCsw());
  ASSERT_EQ(mkfifo(folder.File("f.uef").c_str(), 0600), 0);
  BackgroundProgram program(Launch{.program = Program("Kasprel"),
                                   .arguments = {"-i", "x.csw", "-o", "f.uef"},
                                   .folder = folder.Path(),
                                   .environment = {{"XDG_CONFIG_HOME", "/nonexistent"}}});
  // The last block of the example is found before the UEF is written.
  ASSERT_TRUE(WaitForText(program, folder.File("x.log"), "GAME", milliseconds(60000)))
      << ReadText(folder.File("console.txt"));
  std::this_thread::sleep_for(milliseconds(500));
  ASSERT_TRUE(program.Running()) << "the run did not wait for a reader";
  program.Signal(row.signalNumber);
  const std::optional<BackgroundProgram::End> end = program.Wait(milliseconds(20000));
  ASSERT_TRUE(end.has_value()) << "still waiting after the signal";
  EXPECT_TRUE(end->exited);
  EXPECT_EQ(end->exitStatus, 128 + row.signalNumber);
  EXPECT_TRUE(folder.ReadText("x.log").ends_with(std::string("\n") + row.eventName +
                                                 "\nExecution interrupted\n"))
      << folder.ReadText("x.log");
  EXPECT_EQ(FolderContents(folder.Path()),
            (std::vector<std::string>{"console.txt", "error.txt", "f.uef", "x.csw", "x.log"}));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, OutputIntoANamedPipe,
                         ::testing::Values(WaitingOutputRow{"ControlC", SIGINT, "Control C"},
                                           WaitingOutputRow{"Shutdown", SIGTERM, "Shutdown"},
                                           WaitingOutputRow{"Close", SIGHUP, "Close"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Interrupted while it corrects the recording, -d leaves the recording as it was, says so in the
// LOG and writes no UEF: nothing was converted yet.
TEST(InterruptedDcOffsetFixing, LeavesTheRecordingWholeAndSaysSo) {
  TempDir folder;
  // Two minutes of a faint hum: correcting it takes seconds, so it is still under way when the
  // signal comes.
  std::vector<std::int8_t> samples(2u * 60u * 44100u);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int8_t>(5 + static_cast<int>(i % 7));
  }
  const Bytes recording = TestSupport::WavBytes(samples, 44100);
  folder.Write("t.wav", recording);
  BackgroundProgram program(Launch{.program = Program("KasprelPe"),
                                   .arguments = {"-i", "t.wav", "-d"},
                                   .folder = folder.Path(),
                                   .environment = {{"XDG_CONFIG_HOME", "/nonexistent"}}});
  ASSERT_TRUE(
      WaitForText(program, folder.File("t.log"), "Fixing DC offsets in file", milliseconds(60000)));
  program.Signal(SIGINT);
  const std::optional<BackgroundProgram::End> end = program.Wait(milliseconds(60000));
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->exitStatus, 128 + SIGINT);
  EXPECT_TRUE(folder.ReadText("t.log").ends_with(
      "Fixing DC offsets in file, may take a minute.\n"
      "DC offsets not fixed: the input file is left as it was.\n\nControl C\nExecution "
      "interrupted\n"))
      << folder.ReadText("t.log");
  EXPECT_EQ(folder.Read("t.wav"), recording);
  EXPECT_EQ(FolderContents(folder.Path()),
            (std::vector<std::string>{"console.txt", "error.txt", "t.log", "t.wav"}));
}

// ---------------------------------------------------------------------------------------------
// The renames that put a new file in place are put on the drive: the folder is synced after.

/// The system calls of the run as strace shows them, one a line.
std::string TracedRun(const std::string& program, const TempDir& folder,
                      const std::vector<std::string>& arguments) {
  std::vector<std::string> traced = {"-f",
                                     "-qq",
                                     "-e",
                                     "trace=rename,renameat,renameat2,fsync,openat",
                                     "-o",
                                     folder.File("trace.txt").string(),
                                     Program(program).string()};
  traced.insert(traced.end(), arguments.begin(), arguments.end());
  RunOptions options;
  options.workingDirectory = folder.Path();
  // The leak check of the sanitizers cannot work under a tracer.
  options.environment = {{"XDG_CONFIG_HOME", "/nonexistent"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  const RunResult result = TestSupport::RunProgram("/usr/bin/strace", traced, options);
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  return folder.ReadText("trace.txt");
}

/// True when, after the rename to the target, the folder it is in was opened and synced.
bool FolderSyncedAfterRename(const std::string& trace, const std::string& target) {
  const std::size_t rename = trace.find(", \"" + target + "\"");
  if (rename == std::string::npos) return false;
  for (std::size_t at = trace.find("O_DIRECTORY", rename); at != std::string::npos;
       at = trace.find("O_DIRECTORY", at + 1)) {
    const std::size_t equals = trace.find(") = ", at);
    const std::size_t lineEnd = trace.find('\n', at);
    if (equals == std::string::npos || equals > lineEnd) continue;
    const std::string descriptor = trace.substr(equals + 4, lineEnd - equals - 4);
    if (trace.find("fsync(" + descriptor + ")", lineEnd) != std::string::npos) return true;
  }
  return false;
}

TEST(RenameOnTheDrive, TheFolderIsSyncedAfterTheUefAndTheCorrectedCopyTakeTheirPlace) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  TempDir folder;
  folder.Write("x.csw", ExampleCsw());
  const std::string uefTrace = TracedRun("Kasprel", folder, {"-i", "x.csw"});
  EXPECT_TRUE(FolderSyncedAfterRename(uefTrace, "x.hq.uef")) << uefTrace;
  folder.Write("t.wav", SmallWav());
  const std::string fixTrace = TracedRun("KasprelPe", folder, {"-i", "t.wav", "-d"});
  EXPECT_TRUE(FolderSyncedAfterRename(fixTrace, "t.wav")) << fixTrace;
}

}  // namespace
