// The launcher: loads its edition's engine library, checks its version, hands over control and
// serves the command-line arguments back to the engine one at a time. Built twice; only
// KASPREL_ENGINE_FILE differs between the two editions.
#include <dlfcn.h>

#include <csignal>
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
// Length-prefixed strings: byte 0 holds the length, so an argument is cut to 255 characters.
constexpr std::size_t kMaxArgumentLength = 255;
constexpr int kLauncherFailureStatus = 1;
// Something that is not a standard exception escaped the engine.
constexpr int kForeignExceptionStatus = 4;

int argumentCount = 0;
char** argumentVector = nullptr;
int nextArgument = 1;

using VersionFunction = std::uint8_t (*)();
using RunFunction = int (*)(std::int32_t, void*);

int Fail(const std::string& text) {
  // The launcher's own failures go to standard output, ending with the full stop: no line end.
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return kLauncherFailureStatus;
}

}  // namespace

/// Called back by the engine: the next argument as a length-prefixed string in the caller's
/// 256-byte buffer; an empty string once every argument was served.
extern "C" __attribute__((visibility("default"))) unsigned char* GetNextArgument(
    unsigned char* buffer) {
  if (nextArgument >= argumentCount) {
    buffer[0] = 0;
    return buffer;
  }
  const char* argument = argumentVector[nextArgument++];
  std::size_t length = std::strlen(argument);
  if (length > kMaxArgumentLength) length = kMaxArgumentLength;
  buffer[0] = static_cast<unsigned char>(length);
  std::memcpy(buffer + 1, argument, length);
  return buffer;
}

int main(int argc, char** argv) {
  argumentCount = argc;
  argumentVector = argv;
  // A console that goes away (output piped into head, a closed terminal) must not kill the
  // conversion before the LOG and UEF are written.
  std::signal(SIGPIPE, SIG_IGN);

  const std::string libraryName = KASPREL_ENGINE_FILE;
  void* library = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Fail("Cannot load " + libraryName + ".");

  auto major = reinterpret_cast<VersionFunction>(dlsym(library, "GetMajorVersion"));
  auto minor = reinterpret_cast<VersionFunction>(dlsym(library, "GetMinorVersion"));
  auto run = reinterpret_cast<RunFunction>(dlsym(library, "Run"));
  if (major == nullptr || minor == nullptr || run == nullptr) {
    return Fail("Could not find the required functions in " + libraryName + ".");
  }
  if (major() != kExpectedMajorVersion || minor() != kExpectedMinorVersion) {
    return Fail("Wrong version of " + libraryName + ".");
  }

  int status = 0;
  try {
    status = run(static_cast<std::int32_t>(argc), dlopen(nullptr, RTLD_NOW));
  } catch (...) {
    // The engine has already reported it; the library's state is unknown, so it is not
    // unloaded.
    return kForeignExceptionStatus;
  }
  dlclose(library);
  return status;
}
