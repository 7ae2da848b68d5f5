// The console keyboard: keys from a pipe one at a time and never waiting, and a terminal that
// reads key by key without echo while keeping Ctrl+C, with its mode given back afterwards.
#include "platform/ConsoleKeys.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/platform/PlatformScopes.h"

namespace {

using Platform_ns::ConsoleKeys;
using Platform_ns::OpenConsoleKeys;

constexpr int kEsc = 0x1B;

std::vector<int> TakeAll(ConsoleKeys& keys) {
  std::vector<int> taken;
  while (const std::optional<int> key = keys.TakeKey()) taken.push_back(*key);
  return taken;
}

TEST(ConsoleKeys, PipeGivesItsBytesOneKeyAtATimeAndNeverWaits) {
  PlatformTest::KeyPipe pipe;
  auto keys = OpenConsoleKeys();
  // Nothing typed yet and the writer still there: no key, and no waiting for one.
  EXPECT_EQ(keys->TakeKey(), std::nullopt);

  // A pipe is read as it is: Esc [ A from a pipe is three keys, not an arrow key.
  pipe.Type("qQ\x1b[A");
  EXPECT_EQ(keys->TakeKey(), 'q');
  EXPECT_EQ(TakeAll(*keys), (std::vector<int>{'Q', kEsc, '[', 'A'}));

  pipe.Type("x");
  pipe.CloseWriter();
  EXPECT_EQ(keys->TakeKey(), 'x');
  // The end of the pipe means that no key comes, now and later.
  EXPECT_EQ(keys->TakeKey(), std::nullopt);
  EXPECT_EQ(keys->TakeKey(), std::nullopt);
}

class TerminalKeys : public ::testing::Test {
 protected:
  termios Mode() const {
    termios mode{};
    EXPECT_EQ(::tcgetattr(terminal.Terminal(), &mode), 0);
    return mode;
  }
  /// Types on the keyboard and waits until the terminal has the bytes to read.
  void Type(const std::string& keys) const {
    ASSERT_EQ(::write(terminal.Keyboard(), keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
    pollfd readable{terminal.Terminal(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 5000), 1);
  }

  PlatformTest::PseudoTerminal terminal;
};

TEST_F(TerminalKeys, ReadsKeyByKeyWithoutEchoKeepsSignalKeysAndGivesTheModeBack) {
  const termios before = Mode();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  {
    auto keys = OpenConsoleKeys();
    const termios during = Mode();
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(during.c_lflag & ISIG, 0u) << "Ctrl+C must still interrupt";

    // Without line buffering a key arrives without Enter, and nothing is echoed back.
    Type("q");
    EXPECT_EQ(keys->TakeKey(), 'q');
    EXPECT_EQ(keys->TakeKey(), std::nullopt);
    pollfd echoed{terminal.Keyboard(), POLLIN, 0};
    EXPECT_EQ(::poll(&echoed, 1, 0), 0);
  }
  const termios after = Mode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

struct TypedKeys {
  const char* name;
  const char* typed;
  std::vector<int> keys;
};
void PrintTo(const TypedKeys& row, std::ostream* out) {
  *out << row.name;
}

class TerminalSequences : public TerminalKeys, public ::testing::WithParamInterface<TypedKeys> {};

// Arrow and function keys begin with the Esc code; they must not read as the Esc key.
TEST_P(TerminalSequences, ReadAsKeysTheUserPressed) {
  auto keys = OpenConsoleKeys();
  Type(GetParam().typed);
  EXPECT_EQ(TakeAll(*keys), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalSequences,
    ::testing::Values(TypedKeys{"EscAlone", "\x1b", {kEsc}},
                      TypedKeys{"ArrowUp", "\x1b[A", {ConsoleKeys::kSequenceKey}},
                      TypedKeys{"FunctionKeyOne", "\x1bOP", {ConsoleKeys::kSequenceKey}},
                      TypedKeys{"PageDownWithParameter", "\x1b[6~", {ConsoleKeys::kSequenceKey}},
                      TypedKeys{"ArrowThenQ", "\x1b[Bq", {ConsoleKeys::kSequenceKey, 'q'}},
                      TypedKeys{"EscThenQTypedQuickly", "\x1bq", {kEsc, 'q'}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
