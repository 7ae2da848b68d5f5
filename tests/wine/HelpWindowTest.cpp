// The help text on a desktop: under wine with a display (Xvfb), -h shows a window captioned
// with the banner that stays until a key is pressed in it, and prints nothing on the console;
// -h -h shows it twice, one after the other.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/BackgroundProgram.h"
#include "tests/support/TempDir.h"
#include "tests/wine/WineRun.h"

namespace {

using std::chrono::milliseconds;

/// An X server of the test's own, on the display number it picked itself.
class VirtualDisplay {
 public:
  VirtualDisplay()
      : server_(TestSupport::Launch{
            .program = KASPREL_XVFB,
            .arguments = {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
            .folder = folder_.Path()}) {
    if (!TestSupport::WaitUntil(
            server_,
            [&] { return TestSupport::ReadText(folder_.File("console.txt")).ends_with("\n"); },
            milliseconds(30000))) {
      throw std::runtime_error("Xvfb did not start: " +
                               TestSupport::ReadText(folder_.File("error.txt")));
    }
    std::string number = TestSupport::ReadText(folder_.File("console.txt"));
    number.pop_back();
    name_ = ":" + number;
  }

  const std::string& Name() const { return name_; }

 private:
  TestSupport::TempDir folder_;
  TestSupport::BackgroundProgram server_;
  std::string name_;
};

/// The window whose caption is the text, or nothing when there is none yet.
std::optional<std::string> FindWindow(const std::string& display, const std::string& caption) {
  TestSupport::RunOptions options;
  options.environment = {{"DISPLAY", display}};
  const TestSupport::RunResult found = TestSupport::RunProgram(
      KASPREL_XDOTOOL, {"search", "--onlyvisible", "--name", "^" + caption + "$"}, options);
  if (found.exitCode != 0 || found.standardOutput.empty()) return std::nullopt;
  return found.standardOutput.substr(0, found.standardOutput.find('\n'));
}

void PressKey(const std::string& display, const std::string& window, const std::string& key) {
  TestSupport::RunOptions options;
  options.environment = {{"DISPLAY", display}};
  TestSupport::RunProgram(KASPREL_XDOTOOL, {"windowactivate", "--sync", window}, options);
  TestSupport::RunProgram(KASPREL_XDOTOOL, {"key", "--window", window, key}, options);
}

TEST(WindowsHelpWindow, ShowsTheHelpUntilAKeyIsPressedOncePerOption) {
  const VirtualDisplay display;
  // A prefix of its own: the desktop that wine starts on this display must not become the one
  // of the runs that test the life without a desktop.
  const WineRun::OwnPrefix prefix;
  const TestSupport::TempDir folder;
  WineRun::Environment environment = WineRun::Settings(prefix.Path());
  environment.emplace_back("DISPLAY", display.Name());
  TestSupport::BackgroundProgram program(TestSupport::Launch{
      .program = KASPREL_WINE,
      .arguments = {WineRun::WindowsProgram("KasprelPe.exe").string(), "-h", "-h"},
      .folder = folder.Path(),
      .environment = environment});

  for (const char* key : {"a", "Escape"}) {
    std::optional<std::string> window;
    ASSERT_TRUE(TestSupport::WaitUntil(
        program,
        [&] {
          window = FindWindow(display.Name(), "Kasprel Pellino V2.3");
          return window.has_value();
        },
        milliseconds(90000)))
        << "no help window; console: " << TestSupport::ReadText(folder.File("console.txt"));
    // The window waits for the user.
    std::this_thread::sleep_for(milliseconds(500));
    ASSERT_TRUE(program.Running());
    EXPECT_EQ(FindWindow(display.Name(), "Kasprel Pellino V2.3"), window);

    PressKey(display.Name(), *window, key);
    ASSERT_TRUE(TestSupport::WaitUntil(
                    program,
                    [&] { return FindWindow(display.Name(), "Kasprel Pellino V2.3") != window; },
                    milliseconds(30000)) ||
                !program.Running())
        << "the window stayed after " << key;
  }

  const std::optional<TestSupport::BackgroundProgram::End> end = program.Wait(milliseconds(30000));
  ASSERT_TRUE(end.has_value()) << "still running after both windows closed";
  EXPECT_EQ(end->exitStatus, 0);
  EXPECT_EQ(TestSupport::ReadText(folder.File("console.txt")), "")
      << "the help went to the window, not the console";
}

}  // namespace
