// Self-tests of the launcher-run helpers that need no launcher: the output names an edition
// derives from an input name, and splitting text into lines.
#include "tests/support/LauncherRun.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace TestSupport {
namespace {

// Compares the names that UefNameFor and LogNameFor derive, and the pieces Lines returns, with
// fixed expectations; each NamesRow carries one input name through both editions and the log.
struct NamesRow {
  std::string name;
  std::string inputName;
  std::string standardUef;
  std::string pellinoUef;
  std::string log;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NamesRow to be used in failure messages.
void PrintTo(const NamesRow& row, std::ostream* out) {
  *out << row.name;
}

class OutputNames : public ::testing::TestWithParam<NamesRow> {};

TEST_P(OutputNames, FollowTheInputUpToTheFullStopOfItsExtension) {
  const NamesRow& row = GetParam();
  EXPECT_EQ(UefNameFor(Edition::kStandard, row.inputName), row.standardUef);
  EXPECT_EQ(UefNameFor(Edition::kPellino, row.inputName), row.pellinoUef);
  EXPECT_EQ(LogNameFor(row.inputName), row.log);
}

// What follows the last full stop is replaced, so side.a.wav keeps side.a. Without a full stop the
// last three characters give way and no full stop is added: TAPECSW becomes TAPEhq.uef.
INSTANTIATE_TEST_SUITE_P(
    Inputs, OutputNames,
    ::testing::Values(NamesRow{"ThreeLetters", "TAPE.CSW", "TAPE.hq.uef", "TAPE.uef", "TAPE.log"},
                      NamesRow{"FourLetters", "tape.flac", "tape.hq.uef", "tape.uef", "tape.log"},
                      NamesRow{"TwoFullStops", "side.a.wav", "side.a.hq.uef", "side.a.uef",
                               "side.a.log"},
                      NamesRow{"NoFullStop", "TAPECSW", "TAPEhq.uef", "TAPEuef", "TAPElog"}),
    [](const auto& row) { return row.param.name; });

TEST(Lines, SplitAtNewlinesWithoutAnEmptyLastOne) {
  EXPECT_EQ(Lines(""), std::vector<std::string>{});
  // The outer parentheses stop the preprocessor from splitting the macro argument at the commas
  // inside the braces.
  EXPECT_EQ(Lines("one\n\nthree\n"), (std::vector<std::string>{"one", "", "three"}));
  EXPECT_EQ(Lines("no newline"), std::vector<std::string>{"no newline"});
}

}  // namespace
}  // namespace TestSupport
