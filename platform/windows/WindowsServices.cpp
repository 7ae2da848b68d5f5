// The platform services on Windows: errors on the console and in a message box, the help text
// in a window of its own, the system's default beep, the signature in the registry of the
// current user. Without a desktop (a service, a remote shell, a build machine) no window is
// made, as nobody could close it: messages and help then go to the console only.
#include <windows.h>

#include <ctime>
#include <iostream>

#include "platform/Platform.h"
#include "platform/windows/Desktop.h"
#include "platform/windows/HelpWindow.h"

namespace Platform_ns {

namespace {

constexpr const char* kSignatureKey = "Software\\Kasprel";
constexpr const char* kSignatureValue = "Signature";
constexpr const char* kMessageBoxTitle = "Kasprel";

/// The registry key of the signature, open for reading or, when asked, created for writing.
class SignatureKey {
 public:
  explicit SignatureKey(bool create) {
    const LSTATUS status =
        create ? RegCreateKeyExA(HKEY_CURRENT_USER, kSignatureKey, 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key_, nullptr)
               : RegOpenKeyExA(HKEY_CURRENT_USER, kSignatureKey, 0, KEY_QUERY_VALUE, &key_);
    if (status != ERROR_SUCCESS) key_ = nullptr;
  }
  ~SignatureKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  SignatureKey(const SignatureKey&) = delete;
  SignatureKey& operator=(const SignatureKey&) = delete;

  HKEY Handle() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

class WindowsServices final : public Services {
 public:
  void ShowMessage(const std::string& text) override {
    // The console always gets the message: a script's log keeps it, and a box does not always
    // reach anyone (wine without a display makes none and answers as if it had been closed).
    std::cerr << text << '\n' << std::flush;
    if (InteractiveDesktop()) {
      MessageBoxA(nullptr, text.c_str(), kMessageBoxTitle,
                  MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
    }
  }

  void ShowHelp(const std::string& banner, const std::vector<std::string>& lines) override {
    if (ShowHelpWindow(banner, lines)) return;
    std::cout << banner << ".\n\n";
    for (const std::string& line : lines) std::cout << line << '\n';
    std::cout << std::flush;
  }

  void Beep() override { MessageBeep(MB_OK); }

  std::tm LocalTime() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    return local;
  }

  bool SignatureKeyExists() override { return SignatureKey(false).Handle() != nullptr; }

  std::optional<std::string> ReadSignature() override {
    const SignatureKey key(false);
    if (key.Handle() == nullptr) return std::nullopt;
    // A value that is missing, not text, or changes while it is read reads as no signature.
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key.Handle(), kSignatureValue, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
      return std::string();
    }
    // Text and its terminating zero; anything longer was not stored by this program.
    if (size > kLongestSignatureBytes + 1) {
      std::cerr << "The creator's signature in the registry is longer than "
                << kLongestSignatureBytes << " bytes: it is ignored.\n"
                << std::flush;
      return std::string();
    }
    std::string value(size, '\0');
    if (RegQueryValueExA(key.Handle(), kSignatureValue, nullptr, &type,
                         reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
      return std::string();
    }
    // The stored text may or may not end with its terminating zero.
    value.resize(size);
    while (!value.empty() && value.back() == '\0') value.pop_back();
    return value;
  }

  bool WriteSignature(const std::string& signature) override {
    const SignatureKey key(true);
    if (key.Handle() == nullptr) return false;
    return RegSetValueExA(key.Handle(), kSignatureValue, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(signature.c_str()),
                          static_cast<DWORD>(signature.size() + 1)) == ERROR_SUCCESS;
  }
};

}  // namespace

Services& SystemServices() {
  static WindowsServices services;
  return services;
}

}  // namespace Platform_ns
