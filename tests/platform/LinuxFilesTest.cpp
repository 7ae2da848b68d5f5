// The file names on Linux: the input file lookup (the exact name is found; a file-name part in
// the wrong letter case is told apart; folders, wildcards and wrong-case folder parts are not
// found) and the parts of a name that whole-file writing works with.
#include <gtest/gtest.h>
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

}  // namespace
