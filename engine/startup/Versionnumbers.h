// The engine's version, checked by the launcher before it hands over the command line.
#pragma once

#include <cstdint>

namespace StartUpAndShutDown_ns {
inline constexpr std::uint8_t kMajorVersion = 2;
inline constexpr std::uint8_t kMinorVersion = 3;
}  // namespace StartUpAndShutDown_ns
