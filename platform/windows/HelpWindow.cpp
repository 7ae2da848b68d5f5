// The help window on Windows: a fixed-size dialog-style window, centred on the screen, holding
// one read-only multi-line text control with the help text. The text control never keeps the
// focus, so every key reaches the window, and the first key pressed (or the close button)
// closes it. The window runs its own message loop until then, as a modal window does; it has
// no owner, because the program it belongs to is a console program without windows of its own.
//
// A run without a desktop (a service, a remote shell) must not wait for a window nobody can
// see, so the desktop is asked first, and any failure to make the window leaves the text to
// the console.
#include "platform/windows/HelpWindow.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/Desktop.h"

namespace Platform_ns {

namespace {

constexpr const char* kWindowClassName = "KasprelHelpWindow";
constexpr const char* kTextControlClassName = "EDIT";
constexpr const char* kLineEnd = "\r\n";  // a multi-line edit control breaks lines at CR LF

// The window's inside, and the text control within it with a margin of 10 pixels: the help
// text of either edition fits without scrolling in the font below.
constexpr int kClientWidthPixels = 652;
constexpr int kClientHeightPixels = 673;
constexpr int kTextLeftPixels = 10;
constexpr int kTextTopPixels = 10;
constexpr int kTextWidthPixels = 631;
constexpr int kTextHeightPixels = 651;
constexpr int kTextFontHeightPixels = 12;
constexpr const char* kTextFontName = "MS Sans Serif";

// A dialog frame: a caption with a close button, and no border to drag or box to maximise.
constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kWindowExtendedStyle = WS_EX_DLGMODALFRAME;
constexpr DWORD kTextStyle = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY;
constexpr DWORD kTextExtendedStyle = WS_EX_CLIENTEDGE;
constexpr int kTextControlId = 1;

/// What the window procedure keeps between messages, through the window's user data.
struct HelpWindowState {
  HWND text = nullptr;
  bool closed = false;
};

HelpWindowState* StateOf(HWND window) {
  return reinterpret_cast<HelpWindowState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

LRESULT CALLBACK HelpWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      SetWindowLongPtrA(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
      break;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_CHAR:
      // Whatever the key: the window only shows text.
      DestroyWindow(window);
      return 0;
    case WM_COMMAND:
      // A click into the text gives it the focus; the window takes it straight back, so that
      // the next key still closes the window.
      if (HIWORD(wParam) == EN_SETFOCUS) {
        SetFocus(window);
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
      // A read-only edit control is painted like a label (grey) unless told otherwise; the
      // help text is shown on the ordinary window colour.
      if (const HelpWindowState* state = StateOf(window);
          state != nullptr && reinterpret_cast<HWND>(lParam) == state->text) {
        const auto context = reinterpret_cast<HDC>(wParam);
        SetTextColor(context, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(context, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    case WM_NCDESTROY:
      if (HelpWindowState* state = StateOf(window); state != nullptr) {
        state->closed = true;
        state->text = nullptr;
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

/// The module this code lives in (the engine library): the window class belongs to it.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&HelpWindowProcedure), &module);
  return module;
}

std::string HelpText(const std::string& banner, const std::vector<std::string>& lines) {
  std::string text = banner + "." + kLineEnd;
  for (const std::string& line : lines) {
    text += kLineEnd;
    text += line;
  }
  return text;
}

/// The window's outer rectangle for the client size, centred on the screen; a screen smaller
/// than the window keeps the caption on it, so the window can still be moved and closed.
RECT CentredWindowRectangle() {
  RECT frame{0, 0, kClientWidthPixels, kClientHeightPixels};
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExtendedStyle);
  const LONG width = frame.right - frame.left;
  const LONG height = frame.bottom - frame.top;
  const LONG left = std::max<LONG>(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  const LONG top = std::max<LONG>(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  return RECT{left, top, left + width, top + height};
}

/// Runs the messages of this thread until the window is gone. A quit asked for meanwhile
/// closes the window and is passed on to the loop that the caller may run.
void RunUntilClosed(HWND window, const HelpWindowState& state) {
  MSG message{};
  while (!state.closed) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      DestroyWindow(window);
      if (got == 0) {
        PostQuitMessage(static_cast<int>(message.wParam));
      }
      return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

/// Deletes the text font when the window no longer uses it.
class FontHandle {
 public:
  explicit FontHandle(HFONT font) : font_(font) {}
  ~FontHandle() {
    if (font_ != nullptr) DeleteObject(font_);
  }
  FontHandle(const FontHandle&) = delete;
  FontHandle& operator=(const FontHandle&) = delete;
  HFONT Handle() const { return font_; }

 private:
  HFONT font_;
};

}  // namespace

bool ShowHelpWindow(const std::string& banner, const std::vector<std::string>& lines) {
  if (!InteractiveDesktop()) {
    return false;
  }
  const HINSTANCE module = ThisModule();
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &HelpWindowProcedure;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = kWindowClassName;
  if (RegisterClassExA(&windowClass) == 0) {
    return false;
  }

  HelpWindowState state;
  const RECT place = CentredWindowRectangle();
  const HWND window = CreateWindowExA(kWindowExtendedStyle, kWindowClassName, banner.c_str(),
                                      kWindowStyle, place.left, place.top, place.right - place.left,
                                      place.bottom - place.top, nullptr, nullptr, module, &state);
  bool shown = false;
  if (window != nullptr) {
    state.text = CreateWindowExA(
        kTextExtendedStyle, kTextControlClassName, HelpText(banner, lines).c_str(), kTextStyle,
        kTextLeftPixels, kTextTopPixels, kTextWidthPixels, kTextHeightPixels, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextControlId)), module, nullptr);
    if (state.text == nullptr) {
      DestroyWindow(window);
    } else {
      // Bold, 12 pixels high; the system font stays when this one is missing.
      const FontHandle font(CreateFontA(-kTextFontHeightPixels, 0, 0, 0, FW_BOLD, FALSE, FALSE,
                                        FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                        DEFAULT_PITCH | FF_SWISS, kTextFontName));
      if (font.Handle() != nullptr) {
        SendMessageA(state.text, WM_SETFONT, reinterpret_cast<WPARAM>(font.Handle()), FALSE);
      }
      ShowWindow(window, SW_SHOWNORMAL);
      UpdateWindow(window);
      SetForegroundWindow(window);
      SetFocus(window);
      RunUntilClosed(window, state);
      shown = true;
    }
  }
  // A class that a library registered outlives the library unless it is taken away.
  UnregisterClassA(kWindowClassName, module);
  return shown;
}

}  // namespace Platform_ns
