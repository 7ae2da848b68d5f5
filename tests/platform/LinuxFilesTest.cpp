// The input file lookup on Linux: the exact name is found; a file-name part in the wrong letter
// case is told apart; folders, wildcards and wrong-case folder parts are not found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

}  // namespace
