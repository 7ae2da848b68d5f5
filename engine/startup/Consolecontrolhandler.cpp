// The console control handler: the platform's handler installed for the engine's lifetime,
// with the interruption state as its answer. Engine frame.
#include "engine/startup/Consolecontrolhandler.h"

#include "engine/common/Interruption.h"
#include "platform/ConsoleControl.h"

namespace StartUpAndShutDown_ns {

ConsoleControlHandler* gConsoleControlHandler = nullptr;

namespace {

namespace is = Interruption_ns::InterruptionState_ns;

class ConsoleControlHandlerImplementation final : public ConsoleControlHandler {
 public:
  ConsoleControlHandlerImplementation() {
    is::state.store(is::kNoConversion);
    handlers_ = Platform_ns::InstallControlSignalHandlers(&Interruption_ns::RecordControlSignal,
                                                          &Interruption_ns::ConversionOver);
  }

  ~ConsoleControlHandlerImplementation() override {
    handlers_.reset();
    is::state.store(is::kNoConversion);
  }

  void BeginConversion() override { is::state.store(is::kConversionRunning); }

  void EndConversion() override { is::state.store(is::kConversionOver); }

 private:
  std::unique_ptr<Platform_ns::ControlSignalHandlers> handlers_;
};

}  // namespace

std::unique_ptr<ConsoleControlHandler> CreateConsoleControlHandler() {
  return std::make_unique<ConsoleControlHandlerImplementation>();
}

}  // namespace StartUpAndShutDown_ns
