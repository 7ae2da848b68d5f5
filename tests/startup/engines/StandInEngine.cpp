// A stand-in engine library for the launcher's tests. Its version, whether it exports Run and
// what Run does are chosen when it is built. The version functions announce each call on
// standard output, so a test sees which ones the launcher called, and in what order.
#ifdef _WIN32
#include <windows.h>
#define STAND_IN_EXPORT extern "C" __declspec(dllexport)
#define LOOK_UP(module, name) \
  reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name))
#else
#include <dlfcn.h>
#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))
#define LOOK_UP(module, name) dlsym(module, name)
#endif

#include <cstdint>
#include <cstdio>

STAND_IN_EXPORT std::uint8_t GetMajorVersion() {
  std::fputs("[major]", stdout);
  return STAND_IN_MAJOR;
}

STAND_IN_EXPORT std::uint8_t GetMinorVersion() {
  std::fputs("[minor]", stdout);
  return STAND_IN_MINOR;
}

#if STAND_IN_RUN
/// Echoes every argument it pulls as [length:text], pulling two more than there are, then
/// returns STAND_IN_STATUS; or throws something that is not a standard exception.
STAND_IN_EXPORT int Run(std::int32_t argumentCount, void* launcherModule) {
#if STAND_IN_THROWS
  (void)argumentCount;
  (void)launcherModule;
  throw 42;
#else
  using NextArgument = unsigned char* (*)(unsigned char*);
  auto next = reinterpret_cast<NextArgument>(LOOK_UP(launcherModule, "GetNextArgument"));
  if (next == nullptr) {
    std::fputs("[no GetNextArgument]", stdout);
    return 99;
  }
  unsigned char buffer[256];
  for (std::int32_t i = 1; i < argumentCount + 2; ++i) {
    const unsigned char* text = next(buffer);
    std::printf("[%u:%.*s]", static_cast<unsigned>(text[0]), static_cast<int>(text[0]),
                reinterpret_cast<const char*>(text + 1));
  }
  return STAND_IN_STATUS;
#endif
}
#endif
