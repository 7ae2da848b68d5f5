// The file names on Linux: the input file lookup (the exact name is found; a file-name part in
// the wrong letter case is told apart; folders, wildcards and wrong-case folder parts are not
// found) and the parts of a name that whole-file writing works with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/Files.h"
#include "platform/Platform.h"
#include "tests/support/TempDir.h"

namespace {

using Platform_ns::InputFileLookup;

struct LookupRow {
  const char* name;
  const char* searchedFor;
  InputFileLookup expected;
};

void PrintTo(const LookupRow& row, std::ostream* out) {
  *out << row.name;
}

class InputFileLookupTest : public ::testing::TestWithParam<LookupRow> {};

// The folder holds Tape.csw, a folder Dir.csw, and Sub/Inner.csw.
TEST_P(InputFileLookupTest, FindsOnlyTheExactName) {
  TestSupport::TempDir folder;
  folder.WriteText("Tape.csw", "");
  std::filesystem::create_directory(folder.Path() / "Dir.csw");
  std::filesystem::create_directory(folder.Path() / "Sub");
  folder.WriteText("Sub/Inner.csw", "");
  const std::string searched = (folder.Path() / GetParam().searchedFor).string();
  EXPECT_EQ(Platform_ns::LookUpInputFile(searched), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, InputFileLookupTest,
    ::testing::Values(
        LookupRow{"ExactName", "Tape.csw", InputFileLookup::kFound},
        LookupRow{"FileNameInWrongCase", "TAPE.CSW", InputFileLookup::kWrongCase},
        LookupRow{"Missing", "Tape.wav", InputFileLookup::kNotFound},
        LookupRow{"FolderOfThatName", "Dir.csw", InputFileLookup::kNotFound},
        LookupRow{"InFolder", "Sub/Inner.csw", InputFileLookup::kFound},
        LookupRow{"InFolderInWrongCase", "Sub/inner.CSW", InputFileLookup::kWrongCase},
        LookupRow{"FolderPartInWrongCase", "SUB/Inner.csw", InputFileLookup::kNotFound},
        LookupRow{"NoWildcards", "T*.csw", InputFileLookup::kNotFound},
        LookupRow{"TrailingSlash", "Tape.csw/", InputFileLookup::kNotFound}),
    [](const ::testing::TestParamInfo<LookupRow>& row) { return row.param.name; });

// A bare name is looked for in the current folder.
TEST(Platform, BareNameIsLookedForInTheCurrentFolder) {
  TestSupport::TempDir folder;
  folder.WriteText("Tape.csw", "");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  const InputFileLookup exact = Platform_ns::LookUpInputFile("Tape.csw");
  const InputFileLookup wrongCase = Platform_ns::LookUpInputFile("tape.csw");
  std::filesystem::current_path(before);
  EXPECT_EQ(exact, InputFileLookup::kFound);
  EXPECT_EQ(wrongCase, InputFileLookup::kWrongCase);
}

// The parts of a name that the corrected copy of a recording is made from: it goes into the
// recording's folder under a name with the recording's extension.
struct NamePartsRow {
  const char* name;
  const char* path;
  const char* folder;
  const char* extension;
};

void PrintTo(const NamePartsRow& row, std::ostream* out) {
  *out << row.name;
}

class NamePartsTest : public ::testing::TestWithParam<NamePartsRow> {};

TEST_P(NamePartsTest, SplitAtTheLastSeparatorAndTheNamesLastFullStop) {
  EXPECT_EQ(Platform_ns::FolderPart(GetParam().path), GetParam().folder);
  EXPECT_EQ(Platform_ns::ExtensionPart(GetParam().path), GetParam().extension);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, NamePartsTest,
    ::testing::Values(NamePartsRow{"BareName", "tape.wav", "", ".wav"},
                      NamePartsRow{"InAFolder", "tapes/side 1.raw", "tapes/", ".raw"},
                      NamePartsRow{"FromTheRoot", "/tape.wav", "/", ".wav"},
                      NamePartsRow{"FullStopInTheFolderOnly", "v1.2/tape", "v1.2/", ""},
                      NamePartsRow{"TwoFullStops", "tape.hq.wav", "", ".wav"},
                      NamePartsRow{"HiddenFileHasNoExtension", "tapes/.wav", "tapes/", ""},
                      NamePartsRow{"BackslashIsPartOfTheName", "a\\tape.wav", "", ".wav"}),
    [](const ::testing::TestParamInfo<NamePartsRow>& row) { return row.param.name; });

// Writing through a symbolic link changes the file it leads to; that file is the one replaced.
TEST(FileBehind, FollowsASymbolicLinkToItsFile) {
  TestSupport::TempDir folder;
  const std::filesystem::path target = folder.WriteText("take1.uef", "");
  std::filesystem::create_symlink(target, folder.File("latest.uef"));
  EXPECT_EQ(Platform_ns::FileBehind(folder.File("latest.uef").string()),
            std::filesystem::canonical(target).string());
  EXPECT_EQ(Platform_ns::FileBehind(folder.File("take1.uef").string()),
            folder.File("take1.uef").string());
  EXPECT_EQ(Platform_ns::KindOf(folder.File("latest.uef").string()),
            Platform_ns::FileKind::kRegular);
  EXPECT_EQ(Platform_ns::KindOf(folder.Path().string()), Platform_ns::FileKind::kDirectory);
  EXPECT_EQ(Platform_ns::KindOf("/dev/null"), Platform_ns::FileKind::kOther);
  EXPECT_EQ(Platform_ns::KindOf(folder.File("none").string()), Platform_ns::FileKind::kMissing);
}

// Two names lead to one file: through links, other spellings and hard links when the file is
// there; by the place they name when it is not yet.
struct SameFileRow {
  const char* name;
  const char* first;
  const char* second;
  bool same;
};

void PrintTo(const SameFileRow& row, std::ostream* out) {
  *out << row.name;
}

class SameFileTest : public ::testing::TestWithParam<SameFileRow> {};

// The folder holds tape.csw, a link to it, a hard link to it, and a folder sub.
TEST_P(SameFileTest, ComparesFilesNotNames) {
  const SameFileRow& row = GetParam();
  TestSupport::TempDir folder;
  folder.WriteText("tape.csw", "a recording");
  std::filesystem::create_symlink("tape.csw", folder.File("link.uef"));
  std::filesystem::create_hard_link(folder.File("tape.csw"), folder.File("hard.uef"));
  std::filesystem::create_directory(folder.File("sub"));
  const std::string base = folder.Path().string() + "/";
  EXPECT_EQ(Platform_ns::SameFile(base + row.first, base + row.second), row.same);
  EXPECT_EQ(Platform_ns::SameFile(base + row.second, base + row.first), row.same);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameFileTest,
    ::testing::Values(SameFileRow{"SameName", "tape.csw", "tape.csw", true},
                      SameFileRow{"OtherSpelling", "tape.csw", "sub/../tape.csw", true},
                      SameFileRow{"SymbolicLink", "tape.csw", "link.uef", true},
                      SameFileRow{"HardLink", "tape.csw", "hard.uef", true},
                      SameFileRow{"AnotherFile", "tape.csw", "sub", false},
                      SameFileRow{"OneMissing", "tape.csw", "tape.uef", false},
                      SameFileRow{"BothMissingOnePlace", "tape.log", "./sub/../tape.log", true},
                      SameFileRow{"BothMissingTwoPlaces", "tape.log", "sub/tape.log", false},
                      SameFileRow{"LetterCaseCounts", "tape.log", "TAPE.log", false}),
    [](const ::testing::TestParamInfo<SameFileRow>& row) { return row.param.name; });

// A link is foreign when another user planted it in a folder others may write to; the tests
// run as root, who owns the folder, so only a link of another user in a folder of another user
// counts.
TEST(IsForeignLink, OnlyAnotherUsersLinkInASharedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's link needs root";
  const auto nobody = TestSupport::NobodyUser();
  ASSERT_TRUE(nobody.has_value());
  TestSupport::TempDir folder;
  const std::filesystem::path shared = folder.File("shared");
  const std::filesystem::path own = folder.File("own");
  std::filesystem::create_directory(shared);
  std::filesystem::create_directory(own);
  // The shared folder is like /tmp but of another user (here: bin, uid 2).
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(chown(shared.c_str(), 2, 2), 0);
  for (const auto& folderPath : {shared, own}) {
    std::filesystem::create_symlink("/nowhere", folderPath / "theirs");
    ASSERT_EQ(lchown((folderPath / "theirs").c_str(), nobody->first, nobody->second), 0);
    std::filesystem::create_symlink("/nowhere", folderPath / "mine");
    TestSupport::WriteFileBytes(folderPath / "plain", {});
  }
  EXPECT_TRUE(Platform_ns::IsForeignLink((shared / "theirs").string()));
  EXPECT_FALSE(Platform_ns::IsForeignLink((shared / "mine").string()));
  EXPECT_FALSE(Platform_ns::IsForeignLink((shared / "plain").string()));
  EXPECT_FALSE(Platform_ns::IsForeignLink((own / "theirs").string())) << "a folder of root's";
  // The owner of a shared folder may link in it for others (as the kernel allows too).
  ASSERT_EQ(lchown((shared / "theirs").c_str(), 2, 2), 0);
  EXPECT_FALSE(Platform_ns::IsForeignLink((shared / "theirs").string()));
}

// A replaced file's owner and group go to the new one where the system allows it.
TEST(CopyOwner, GivesTheNewFileTheOwnerAndGroupOfTheOld) {
  TestSupport::TempDir folder;
  const std::filesystem::path old = folder.WriteText("old.uef", "");
  const std::filesystem::path fresh = folder.WriteText("new.uef", "");
  EXPECT_TRUE(Platform_ns::CopyOwner(old.string(), fresh.string())) << "the same owner already";
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  const auto nobody = TestSupport::NobodyUser();
  ASSERT_TRUE(nobody.has_value());
  ASSERT_EQ(chown(old.c_str(), nobody->first, nobody->second), 0);
  EXPECT_TRUE(Platform_ns::CopyOwner(old.string(), fresh.string()));
  struct stat status {};
  ASSERT_EQ(stat(fresh.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, nobody->first);
  EXPECT_EQ(status.st_gid, nobody->second);
}

}  // namespace
