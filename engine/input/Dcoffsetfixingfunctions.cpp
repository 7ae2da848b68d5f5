// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/input/Dcoffsetfixingfunctions.h"

namespace unspecified_ns {

DCOffsetFixer* gDCOffsetFixer = nullptr;
std::unique_ptr<DCOffsetFixer> CreateDCOffsetFixer() {
  return nullptr;
}

}  // namespace unspecified_ns
