// The launcher: loads its edition's engine library, checks its version, hands over control and
// serves the command-line arguments back to the engine one at a time. Built twice; only
// KASPREL_ENGINE_FILE differs between the two editions.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#ifndef KASPREL_ENGINE_FILE
#error "KASPREL_ENGINE_FILE names the engine library to load"
#endif

namespace {

constexpr std::uint8_t kExpectedMajorVersion = 2;
constexpr std::uint8_t kExpectedMinorVersion = 3;
// Length-prefixed strings: byte 0 holds the length, so an argument can have 255 characters.
constexpr std::size_t kMaxArgumentLength = 255;
constexpr int kLauncherFailureStatus = 1;
// Something that is not a standard exception escaped the engine.
constexpr int kForeignExceptionStatus = 4;

int argumentCount = 0;
char** argumentVector = nullptr;
int nextArgument = 1;

using VersionFunction = std::uint8_t (*)();
using RunFunction = int (*)(std::int32_t, void*);

#ifdef _WIN32

#define LAUNCHER_EXPORT extern "C" __declspec(dllexport)

/// The engine beside this launcher and nowhere else: no search of the system's folders or
/// the working folder, so that a file left in the folder of a recording, or anywhere on a
/// search path, can never run as the engine.
void* LoadEngine(const std::string& libraryName) {
  // A missing or broken engine is the launcher's own failure to report; no system dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  std::string launcherPath(MAX_PATH, '\0');
  DWORD length = 0;
  for (;;) {
    length =
        GetModuleFileNameA(nullptr, launcherPath.data(), static_cast<DWORD>(launcherPath.size()));
    if (length < launcherPath.size()) break;
    launcherPath.resize(launcherPath.size() * 2);
  }
  if (length == 0) return nullptr;
  launcherPath.resize(length);
  const std::string besideLauncher =
      launcherPath.substr(0, launcherPath.find_last_of("\\/") + 1) + libraryName;
  if (GetFileAttributesA(besideLauncher.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  return LoadLibraryExA(besideLauncher.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* FindFunction(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void* OwnModule() {
  return GetModuleHandleA(nullptr);
}

void Unload(void* library, void* /*ownModule*/) {
  FreeLibrary(static_cast<HMODULE>(library));
}

void PrepareProcess() {}

#else

#define LAUNCHER_EXPORT extern "C" __attribute__((visibility("default")))

/// The engine beside this launcher and nowhere else: the launcher's folder holds it in the
/// build folder and after `cmake --install` alike. No search by bare name, which would go
/// through LD_LIBRARY_PATH, where an empty entry means the working folder. The launcher asks
/// for its own folder itself rather than leaving it to RUNPATH $ORIGIN: the loader reads
/// RUNPATH of whoever calls dlopen, and a library that wraps dlopen (the sanitizers' run time
/// does) hides the launcher from it.
void* LoadEngine(const std::string& libraryName) {
  std::string launcherPath(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", launcherPath.data(), launcherPath.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= launcherPath.size()) return nullptr;
  launcherPath.resize(static_cast<std::size_t>(length));
  const std::string besideLauncher =
      launcherPath.substr(0, launcherPath.rfind('/') + 1) + libraryName;
  // A name with a slash in it is opened as it is, never searched for.
  return dlopen(besideLauncher.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindFunction(void* library, const char* name) {
  return dlsym(library, name);
}

/// The engine looks GetNextArgument up in this module.
void* OwnModule() {
  return dlopen(nullptr, RTLD_NOW);
}

void Unload(void* library, void* ownModule) {
  dlclose(library);
  dlclose(ownModule);
}

void PrepareProcess() {
  // A console that goes away (output piped into head, a closed terminal) must not kill the
  // conversion before the LOG and UEF are written.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f) must make a write fail, so that the engine reports it and
  // removes the unfinished file, rather than end the process and leave that file behind.
  std::signal(SIGXFSZ, SIG_IGN);
}

#endif

int Fail(const std::string& text) {
  // The launcher's own failures go to standard output, ending with the full stop: no line end.
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return kLauncherFailureStatus;
}

}  // namespace

/// Called back by the engine: the next argument as a length-prefixed string in the caller's
/// 256-byte buffer; an empty string once every argument was served.
LAUNCHER_EXPORT unsigned char* GetNextArgument(unsigned char* buffer) {
  if (nextArgument >= argumentCount) {
    buffer[0] = 0;
    return buffer;
  }
  const char* argument = argumentVector[nextArgument++];
  // Never longer: main refused longer arguments before the engine started.
  std::size_t length = std::strlen(argument);
  if (length > kMaxArgumentLength) length = kMaxArgumentLength;
  buffer[0] = static_cast<unsigned char>(length);
  std::memcpy(buffer + 1, argument, length);
  return buffer;
}

int main(int argc, char** argv) {
  argumentCount = argc;
  argumentVector = argv;
  PrepareProcess();
  // A longer argument could only be passed cut short, and a file name cut short names another
  // file, which the run could overwrite.
  for (int i = 1; i < argc; ++i) {
    if (std::strlen(argv[i]) > kMaxArgumentLength) {
      return Fail("Argument " + std::to_string(i) + " is longer than " +
                  std::to_string(kMaxArgumentLength) +
                  " characters: give a shorter name (from the file's folder, or through a link).");
    }
  }

  const std::string libraryName = KASPREL_ENGINE_FILE;
  void* library = LoadEngine(libraryName);
  if (library == nullptr) return Fail("Cannot load " + libraryName + ".");

  auto major = reinterpret_cast<VersionFunction>(FindFunction(library, "GetMajorVersion"));
  auto minor = reinterpret_cast<VersionFunction>(FindFunction(library, "GetMinorVersion"));
  auto run = reinterpret_cast<RunFunction>(FindFunction(library, "Run"));
  if (major == nullptr || minor == nullptr || run == nullptr) {
    return Fail("Could not find the required functions in " + libraryName + ".");
  }
  if (major() != kExpectedMajorVersion || minor() != kExpectedMinorVersion) {
    return Fail("Wrong version of " + libraryName + ".");
  }

  void* launcherModule = OwnModule();
  int status = 0;
  try {
    status = run(static_cast<std::int32_t>(argc), launcherModule);
  } catch (...) {
    // The engine has already reported it; the library's state is unknown, so it is not
    // unloaded.
    return kForeignExceptionStatus;
  }
  Unload(library, launcherModule);
  return status;
}
