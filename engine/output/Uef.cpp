// Placeholder until the UEF file is built: the owner can be linked meanwhile.
#include "engine/output/Uef.h"

namespace OutputFiles_ns {
UEF* gUEF = nullptr;
std::unique_ptr<UEF> CreateUEF(std::ostream&) {
  return nullptr;
}
}  // namespace OutputFiles_ns
