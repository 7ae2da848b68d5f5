// The engine's side of the launcher boundary: GetNextArgument looked up in the launcher that
// loaded the engine. Engine frame.
#pragma once

#include <memory>

#include "engine/common/Noncopyable.h"

namespace StartUpAndShutDown_ns {

/// The launcher's export: fills the caller's 256-byte buffer with a length-prefixed string (byte
/// 0 the length, 0 to 255, then the characters, no terminating zero) and returns the buffer.
using NextArgumentFunction = unsigned char* (*)(unsigned char* buffer);

class ImportsHandlerForDLL : Common_ns::noncopyable {
 public:
  virtual ~ImportsHandlerForDLL() = default;
  /// The looked-up GetNextArgument; null before SetLauncherModule.
  virtual NextArgumentFunction GetNextArgumentFunction() const = 0;
  /// Looks GetNextArgument up in the launcher's module; throws "Could not find the required
  /// functions in Kasprel" (KasprelPe in the Pellino edition) when it is missing.
  virtual void SetLauncherModule(void* module) = 0;
};
extern ImportsHandlerForDLL* gImportsHandlerForDLL;
std::unique_ptr<ImportsHandlerForDLL> CreateImportsHandlerForDLL();

}  // namespace StartUpAndShutDown_ns
