// The console keyboard on Linux: keys come from standard input, looked at with a poll that
// never waits. A terminal is put into non-canonical mode without echo for as long as keys are
// taken (signal keys stay on, so Ctrl+C still interrupts) and is always given its mode back.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/ConsoleKeys.h"

namespace Platform_ns {

namespace {

constexpr int kEscape = 0x1B;
// After Esc, these open the sequence of an arrow or function key: CSI ("[") and SS3 ("O").
constexpr int kControlSequenceIntroducer = '[';
constexpr int kSingleShiftThree = 'O';
// A CSI sequence ends with a byte from "@" to "~"; parameter and intermediate bytes lie below.
constexpr int kSequenceFinalFirst = 0x40;
constexpr int kSequenceFinalLast = 0x7E;
// No key sends more than this; a longer run is not a key sequence and is cut off there.
constexpr int kLongestSequenceBytes = 16;

class LinuxConsoleKeys final : public ConsoleKeys {
 public:
  LinuxConsoleKeys() {
    isTerminal_ = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &savedMode_) == 0;
    const pid_t foreground = isTerminal_ ? ::tcgetpgrp(STDIN_FILENO) : -1;
    if (foreground != -1 && foreground != ::getpgrp()) {
      // Started in the background of its terminal: touching it would stop the process
      // (SIGTTOU, SIGTTIN), so no keys are taken; Ctrl+C after bringing it forward still works.
      inputEnded_ = true;
    } else if (isTerminal_) {
      termios keyByKey = savedMode_;
      keyByKey.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      keyByKey.c_cc[VMIN] = 1;
      keyByKey.c_cc[VTIME] = 0;
      // TCSANOW: keys typed before the recording started stay waiting.
      modeChanged_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &keyByKey) == 0;
    }
  }

  ~LinuxConsoleKeys() override {
    if (modeChanged_) {
      ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode_);
    }
  }

  LinuxConsoleKeys(const LinuxConsoleKeys&) = delete;
  LinuxConsoleKeys& operator=(const LinuxConsoleKeys&) = delete;

  std::optional<int> TakeKey() override {
    const std::optional<int> byte = ReadWaitingByte();
    if (!byte || *byte != kEscape || !isTerminal_) {
      return byte;
    }
    // A lone Esc arrives by itself; an arrow or function key sends its whole sequence at once,
    // so the rest is already waiting when its Esc is read.
    const std::optional<int> next = ReadWaitingByte();
    if (!next) {
      return kEscape;
    }
    if (*next == kSingleShiftThree) {
      ReadWaitingByte();
      return kSequenceKey;
    }
    if (*next == kControlSequenceIntroducer) {
      for (int length = 2; length < kLongestSequenceBytes; ++length) {
        const std::optional<int> part = ReadWaitingByte();
        if (!part || (*part >= kSequenceFinalFirst && *part <= kSequenceFinalLast)) {
          break;
        }
      }
      return kSequenceKey;
    }
    // Esc followed by an ordinary key typed quickly after it: Esc now, that key next time.
    pendingByte_ = next;
    return kEscape;
  }

 private:
  /// One byte of standard input if one is waiting; nothing when none is or the input ended.
  std::optional<int> ReadWaitingByte() {
    if (pendingByte_) {
      const std::optional<int> byte = pendingByte_;
      pendingByte_.reset();
      return byte;
    }
    if (inputEnded_) {
      return std::nullopt;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&input, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
      return std::nullopt;
    }
    if ((input.revents & POLLNVAL) != 0) {
      inputEnded_ = true;  // standard input is closed
      return std::nullopt;
    }
    // Readable, hung up or in error: the read tells which, and it cannot wait.
    unsigned char byte = 0;
    ssize_t count = 0;
    do {
      count = ::read(STDIN_FILENO, &byte, 1);
    } while (count < 0 && errno == EINTR);
    if (count == 1) {
      return byte;
    }
    if (count == 0 || errno != EAGAIN) {
      inputEnded_ = true;
    }
    return std::nullopt;
  }

  termios savedMode_{};
  bool isTerminal_ = false;
  bool modeChanged_ = false;
  bool inputEnded_ = false;
  std::optional<int> pendingByte_;
};

}  // namespace

std::unique_ptr<ConsoleKeys> OpenConsoleKeys() {
  return std::make_unique<LinuxConsoleKeys>();
}

bool StandardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace Platform_ns
