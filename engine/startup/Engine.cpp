// The component owner. Members are declared in creation order; each one sets its global
// pointer when built and clears it before it is destroyed, so destruction runs in reverse.
#include "engine/startup/Engine.h"

#include <stdexcept>
#include <utility>

#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/startup/Mainprogram.h"

namespace StartUpAndShutDown_ns {

namespace {

const EngineSetup* currentSetup = nullptr;

/// One component instance tied to its global interface pointer.
template <class Interface>
class Owned : unspecified1_ns::noncopyable {
 public:
  Owned(std::unique_ptr<Interface> instance, Interface*& global)
      : instance_(std::move(instance)), global_(global) {
    global_ = instance_.get();
  }
  ~Owned() {
    global_ = nullptr;
    instance_.reset();
  }

 private:
  std::unique_ptr<Interface> instance_;
  Interface*& global_;
};

}  // namespace

const EngineSetup* CurrentSetup() { return currentSetup; }

struct Engine::Components {
  explicit Components(const EngineSetup& s)
      : log(OutputFiles_ns::CreateLog(*s.consoleOut, *s.consoleError), OutputFiles_ns::gLog),
        uef(OutputFiles_ns::CreateUEF(*s.consoleError), OutputFiles_ns::gUEF),
        mainProgram(CreateMainProgram(), gMainProgram) {}

  Owned<OutputFiles_ns::Log> log;
  Owned<OutputFiles_ns::UEF> uef;
  Owned<MainProgram> mainProgram;
};

Engine::Engine(const EngineSetup& setup) : setup_(setup) {
  if (currentSetup != nullptr) {
    throw std::logic_error("Another engine is alive");
  }
  if (setup_.consoleOut == nullptr || setup_.consoleError == nullptr ||
      setup_.platform == nullptr) {
    throw std::logic_error("Engine setup is incomplete");
  }
  currentSetup = &setup_;
  try {
    components_ = std::make_unique<Components>(setup_);
  } catch (...) {
    currentSetup = nullptr;
    throw;
  }
}

Engine::~Engine() {
  components_.reset();
  currentSetup = nullptr;
}

}  // namespace StartUpAndShutDown_ns
