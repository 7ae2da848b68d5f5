// DC-offset fixing. Only the switch exists so far: option -d is stored, and a run that asks for
// fixing stops with a logic error until the fixing is written; without -d nothing happens.
#include "engine/input/Dcoffsetfixingfunctions.h"

#include <stdexcept>

namespace unspecified_ns {

DCOffsetFixer* gDCOffsetFixer = nullptr;

namespace {

class DCOffsetFixerImplementation final : public DCOffsetFixer {
 public:
  void EnableFixing() override { enabled_ = true; }
  void FixDCOffsets(const std::string& /*inputName*/,
                    SamplesInputWithCloningInterface& /*source*/) override {
    if (enabled_) {
      throw std::logic_error("not built yet");
    }
  }

 private:
  bool enabled_ = false;
};

}  // namespace

std::unique_ptr<DCOffsetFixer> CreateDCOffsetFixer() {
  return std::make_unique<DCOffsetFixerImplementation>();
}

}  // namespace unspecified_ns
