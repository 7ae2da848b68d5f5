// Other processes on Windows: CreateProcess to start a child with its console in a file,
// WaitForMultipleObjects to collect whichever child ended, GetModuleFileName for the program's
// own file.
#include <windows.h>

#include <system_error>

#include "platform/Process.h"

namespace Platform_ns {

namespace {

/// One word of a command line as the C run time splits it again: quoted when it holds a space,
/// a tab or a quote or is empty, with the backslashes before a quote doubled.
std::string QuotedWord(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string SystemMessage(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}

}  // namespace

std::string OwnExecutable() {
  std::string path(MAX_PATH, '\0');
  DWORD length = 0;
  for (;;) {
    length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) break;
    path.resize(path.size() * 2);
  }
  path.resize(length);
  return path;
}

std::optional<ChildHandle> StartChild(const ChildStart& start, std::string& failure) {
  std::string commandLine = QuotedWord(start.program);
  for (const std::string& argument : start.arguments) commandLine += ' ' + QuotedWord(argument);

  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof(inheritable);
  inheritable.bInheritHandle = TRUE;
  HANDLE console = CreateFileA(start.consoleFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                               &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (console == INVALID_HANDLE_VALUE) {
    failure = SystemMessage(GetLastError());
    return std::nullopt;
  }
  HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The children are started one at a time by the one thread of the batch: the variables set
  // here reach exactly the child started next.
  for (const auto& [name, value] : start.environment) {
    SetEnvironmentVariableA(name.c_str(), value.c_str());
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = console;
  startup.hStdError = console;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(start.program.c_str(), commandLine.data(), nullptr, nullptr,
                                      TRUE, 0, nullptr, nullptr, &startup, &process);
  const DWORD error = GetLastError();
  CloseHandle(console);
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  if (!started) {
    failure = SystemMessage(error);
    return std::nullopt;
  }
  CloseHandle(process.hThread);
  return reinterpret_cast<ChildHandle>(process.hProcess);
}

std::optional<ChildEnd> WaitForChild(const std::vector<ChildHandle>& children, int milliseconds) {
  if (children.empty() || children.size() > MAXIMUM_WAIT_OBJECTS) {
    Sleep(static_cast<DWORD>(milliseconds));
    return std::nullopt;
  }
  std::vector<HANDLE> handles;
  for (const ChildHandle child : children) handles.push_back(reinterpret_cast<HANDLE>(child));
  const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                              FALSE, static_cast<DWORD>(milliseconds));
  // WAIT_OBJECT_0 is 0: any other answer (a time-out, a failure) lies past the handles.
  const std::size_t index = static_cast<std::size_t>(result) - WAIT_OBJECT_0;
  if (index >= handles.size()) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(handles[index], &code);
  CloseHandle(handles[index]);
  return ChildEnd{index, static_cast<int>(code)};
}

void PassSignalOn(ChildHandle /*child*/, int /*signalNumber*/) {}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool FileNamesIgnoreCase() {
  return true;
}

std::string TemporaryFolder() {
  std::string path(MAX_PATH + 1, '\0');
  const DWORD length = GetTempPathA(static_cast<DWORD>(path.size()), path.data());
  if (length == 0 || length > path.size()) return ".\\";
  path.resize(length);
  return path;
}

}  // namespace Platform_ns
