// The engine's side of the launcher boundary: the one function the engine imports from the
// launcher that loaded it, looked up at run time in the launcher's module. Engine frame.
#include "engine/startup/Pointerstoimportedfunctionsfordll.h"

#include <stdexcept>
#include <string>

#include "engine/common/Globals.h"
#include "platform/Platform.h"

namespace StartUpAndShutDown_ns {

ImportsHandlerForDLL* gImportsHandlerForDLL = nullptr;

namespace {

constexpr const char* kNextArgumentExport = "GetNextArgument";
constexpr const char* kMissingFunctionsMessage = "Could not find the required functions in ";
// The launchers' file names on this platform.
constexpr const char* kStandardLauncherName = "Kasprel";
constexpr const char* kPellinoLauncherName = "KasprelPe";

class ImportsHandlerForDLLImplementation final : public ImportsHandlerForDLL {
 public:
  ~ImportsHandlerForDLLImplementation() override { launcherModule_ = nullptr; }

  NextArgumentFunction GetNextArgumentFunction() const override { return nextArgument_; }

  void SetLauncherModule(void* module) override {
    launcherModule_ = module;
    nextArgument_ = reinterpret_cast<NextArgumentFunction>(
        Platform_ns::LookUpExport(launcherModule_, kNextArgumentExport));
    if (nextArgument_ == nullptr) {
      throw std::runtime_error(
          std::string(kMissingFunctionsMessage) +
          (Globals_ns::IsPellino() ? kPellinoLauncherName : kStandardLauncherName));
    }
  }

 private:
  void* launcherModule_ = nullptr;
  NextArgumentFunction nextArgument_ = nullptr;
};

}  // namespace

std::unique_ptr<ImportsHandlerForDLL> CreateImportsHandlerForDLL() {
  return std::make_unique<ImportsHandlerForDLLImplementation>();
}

}  // namespace StartUpAndShutDown_ns
