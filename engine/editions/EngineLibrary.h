// What makes an engine library of one edition: the component owner, created when the library
// is loaded and destroyed when it is unloaded, and the three functions the launcher calls.
#pragma once

#include <cstdint>
#include <iostream>

#include "engine/startup/Engine.h"
#include "engine/startup/Mainprogram.h"
#include "engine/startup/Versionnumbers.h"
#include "platform/ConsoleKeys.h"
#include "platform/Platform.h"

#ifdef _WIN32
// C linkage keeps the function names unmangled, so they can be looked up by their plain names in
// the library's export table.
#define KASPREL_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps these functions exported even when the library is built with hidden
// visibility.
#define KASPREL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Expand this once per library, at global scope: a second expansion would define the exported
// functions twice. The engine is an object at namespace scope, so LibrarySetup runs during static
// initialisation, before a launcher can call Run; including iostream above ensures that the
// console streams already exist by then. Run reads gMainProgram at each call and needs it to point
// to a live object, whereas the version functions only return constants. Line comments cannot go
// inside the body, because the joined lines after them would become part of the comment.
#define KASPREL_ENGINE_LIBRARY(libraryEdition)                                    \
  namespace {                                                                     \
  StartUpAndShutDown_ns::EngineSetup LibrarySetup() {                             \
    StartUpAndShutDown_ns::EngineSetup setup;                                     \
    setup.edition = (libraryEdition);                                             \
    setup.consoleOut = &std::cout;                                                \
    setup.consoleError = &std::cerr;                                              \
    setup.platform = &Platform_ns::SystemServices();                              \
    setup.consoleIsTerminal = Platform_ns::StandardOutputIsTerminal();            \
    return setup;                                                                 \
  }                                                                               \
  StartUpAndShutDown_ns::Engine libraryEngine{LibrarySetup()};                    \
  }                                                                               \
  KASPREL_EXPORT std::uint8_t GetMajorVersion() {                                 \
    return StartUpAndShutDown_ns::kMajorVersion;                                  \
  }                                                                               \
  KASPREL_EXPORT std::uint8_t GetMinorVersion() {                                 \
    return StartUpAndShutDown_ns::kMinorVersion;                                  \
  }                                                                               \
  KASPREL_EXPORT int Run(std::int32_t argumentCount, void* launcherModule) {      \
    return static_cast<int>(                                                      \
        StartUpAndShutDown_ns::gMainProgram->Run(argumentCount, launcherModule)); \
  }
