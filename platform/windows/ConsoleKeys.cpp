// The console keyboard on Windows: keys come from standard input, which is a console, a pipe
// or a file, and each is looked at in its own way so that nothing ever waits.
//
// A console holds its keys as input events (key down, key up, mouse, focus, window size); the
// events are looked at first, so reading one never blocks. A key that types a character
// gives that character; a key that types none (an arrow, a function key, Home, Insert: the
// keys for which the C runtime's _getch returns two codes, 0 or 0xE0 and then the key's scan
// code) counts as one kSequenceKey; the shift and lock keys alone are no key at all. Events
// read this way are never echoed, and Ctrl+C stays with the console control handler as long as
// the console processes it. The one mode that is switched off while keys are taken is virtual
// terminal input, which would turn an arrow key into the characters of its escape sequence.
#include <windows.h>

#include <optional>

#include "platform/ConsoleKeys.h"

namespace Platform_ns {

namespace {

constexpr int kEscape = 0x1B;

/// Keys that only change what other keys type, or switch a lock: pressing one alone is not a
/// key the user typed.
bool IsShiftOrLockKey(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:  // Alt
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

/// What standard input turned out to be when the keys were opened.
enum class InputKind : std::uint8_t {
  Console,
  Pipe,
  File,
  /// Nothing keys can come from: no standard input, the NUL device, a serial line or anything
  /// else whose read might wait.
  None,
};

InputKind KindOf(HANDLE input) {
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    return InputKind::None;
  }
  DWORD mode = 0;
  switch (GetFileType(input)) {
    case FILE_TYPE_CHAR:
      return GetConsoleMode(input, &mode) ? InputKind::Console : InputKind::None;
    case FILE_TYPE_PIPE:
      return InputKind::Pipe;
    case FILE_TYPE_DISK:
      return InputKind::File;
    default:
      return InputKind::None;
  }
}

class WindowsConsoleKeys final : public ConsoleKeys {
 public:
  WindowsConsoleKeys() : input_(GetStdHandle(STD_INPUT_HANDLE)), kind_(KindOf(input_)) {
    if (kind_ == InputKind::Console && GetConsoleMode(input_, &savedMode_) &&
        (savedMode_ & ENABLE_VIRTUAL_TERMINAL_INPUT) != 0) {
      modeChanged_ = SetConsoleMode(input_, savedMode_ & ~DWORD{ENABLE_VIRTUAL_TERMINAL_INPUT});
    }
  }

  ~WindowsConsoleKeys() override {
    if (modeChanged_) {
      SetConsoleMode(input_, savedMode_);
    }
  }

  WindowsConsoleKeys(const WindowsConsoleKeys&) = delete;
  WindowsConsoleKeys& operator=(const WindowsConsoleKeys&) = delete;

  std::optional<int> TakeKey() override {
    switch (kind_) {
      case InputKind::Console:
        return TakeConsoleKey();
      case InputKind::Pipe:
        return TakePipeByte();
      case InputKind::File:
        return ReadByte();
      case InputKind::None:
        break;
    }
    return std::nullopt;
  }

 private:
  /// The first key typed among the console's waiting events; the events before it (key-ups,
  /// the mouse, focus changes) are used up on the way.
  std::optional<int> TakeConsoleKey() {
    for (;;) {
      // A look first, so that the read below finds an event and returns at once. (Wine's
      // console on a Unix terminal takes in what was typed only when it is looked at; counting
      // the events is not enough there.)
      INPUT_RECORD event{};
      DWORD seen = 0;
      if (!PeekConsoleInputA(input_, &event, 1, &seen) || seen == 0) {
        return std::nullopt;
      }
      DWORD read = 0;
      if (!ReadConsoleInputA(input_, &event, 1, &read) || read == 0) {
        return std::nullopt;
      }
      if (event.EventType != KEY_EVENT || !event.Event.KeyEvent.bKeyDown) {
        continue;
      }
      const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
      // Esc by its key as well as by its character: a console that makes the key from a
      // terminal's lone escape byte may leave the character out.
      if (key.wVirtualKeyCode == VK_ESCAPE) {
        return kEscape;
      }
      if (key.uChar.AsciiChar != 0) {
        return static_cast<unsigned char>(key.uChar.AsciiChar);
      }
      if (!IsShiftOrLockKey(key.wVirtualKeyCode)) {
        return kSequenceKey;
      }
    }
  }

  /// A byte of the pipe when one is waiting. A pipe whose writer has gone and which holds no
  /// more bytes fails the look, and then no more keys come. So does a pipe that cannot be
  /// looked into at all (Wine's stand-in for a Unix pipe): reading it blind could wait.
  std::optional<int> TakePipeByte() {
    if (inputEnded_) {
      return std::nullopt;
    }
    DWORD waiting = 0;
    if (!PeekNamedPipe(input_, nullptr, 0, nullptr, &waiting, nullptr)) {
      inputEnded_ = true;
      return std::nullopt;
    }
    if (waiting == 0) {
      return std::nullopt;
    }
    return ReadByte();
  }

  /// One byte of standard input; nothing, and no more keys, at its end.
  std::optional<int> ReadByte() {
    if (inputEnded_) {
      return std::nullopt;
    }
    unsigned char byte = 0;
    DWORD read = 0;
    if (!ReadFile(input_, &byte, 1, &read, nullptr) || read == 0) {
      inputEnded_ = true;
      return std::nullopt;
    }
    return byte;
  }

  HANDLE input_;
  InputKind kind_;
  DWORD savedMode_ = 0;
  bool modeChanged_ = false;
  bool inputEnded_ = false;
};

}  // namespace

std::unique_ptr<ConsoleKeys> OpenConsoleKeys() {
  return std::make_unique<WindowsConsoleKeys>();
}

bool StandardOutputIsTerminal() {
  // A console answers GetConsoleMode; a pipe, a file or a terminal emulator's pipe does not.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace Platform_ns
