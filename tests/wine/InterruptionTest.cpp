// Ctrl+C during a conversion under wine: wine turns the terminal's SIGINT into the console
// control event Ctrl+C, which the engine's console control handler records for the
// conversion's next safe point. The LOG and the console end with the note, the UEF holds the
// blocks found so far as whole chunks and ends with the origin chunk of the interruption, and
// the exit status is the one Windows gives a program that Ctrl+C ended.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/BackgroundProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"
#include "tests/wine/WineRun.h"

namespace {

using std::chrono::milliseconds;

// STATUS_CONTROL_C_EXIT (0xC000013A); a Linux parent sees its low byte.
constexpr int kControlCExitLowByte = 0x3A;

TEST(WindowsInterruption, ControlCLeavesTheLogNoteAndAnInterruptedUef) {
  // About half an hour of tape: several seconds of decoding under wine.
  const TestSupport::LongTape tape = TestSupport::MakeLongTape(90);
  const TestSupport::TempDir folder;
  folder.Write("tape.csw", tape.csw);

  TestSupport::BackgroundProgram program(
      TestSupport::Launch{.program = KASPREL_WINE,
                          .arguments = {WineRun::WindowsProgram("Kasprel.exe").string(), "-i",
                                        "tape.csw", "-s", "1", "1200"},
                          .folder = folder.Path(),
                          .environment = WineRun::Settings(WineRun::Prefix())});
  ASSERT_TRUE(
      TestSupport::WaitForText(program, folder.File("tape.log"), "Found : ", milliseconds(120000)))
      << "the run was not under way: " << TestSupport::ReadText(folder.File("console.txt"));
  program.Signal(SIGINT);
  const std::optional<TestSupport::BackgroundProgram::End> end = program.Wait(milliseconds(60000));
  ASSERT_TRUE(end.has_value()) << "still running after Ctrl+C";
  EXPECT_EQ(end->exitStatus, kControlCExitLowByte);

  const std::string note = "\nControl C\nExecution interrupted\n";
  EXPECT_TRUE(WineRun::WithoutCarriageReturns(folder.ReadText("tape.log")).ends_with("\n" + note));
  EXPECT_TRUE(WineRun::WithoutCarriageReturns(TestSupport::ReadText(folder.File("console.txt")))
                  .ends_with(note));

  const TestSupport::UefFile uef = TestSupport::ReadUefFile(folder.File("tape.hq.uef"));
  ASSERT_FALSE(uef.chunks.empty());
  const TestSupport::UefChunk& last = uef.chunks.back();
  EXPECT_EQ(last.id, TestSupport::kUefOriginChunk);
  EXPECT_EQ(std::string(last.payload.begin(), last.payload.end()),
            std::string("Kasprel V2.3 was interrupted.") + '\0');
  const std::vector<std::vector<std::uint8_t>> found = TestSupport::DataBlocks(uef);
  EXPECT_FALSE(found.empty());
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i], tape.blocksOfOneFile[i % tape.blocksOfOneFile.size()]) << "block " << i;
  }
}

}  // namespace
