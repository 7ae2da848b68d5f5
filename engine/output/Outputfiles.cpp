// Placeholder until the Log is built: the owner can be linked meanwhile.
#include "engine/output/Outputfiles.h"

namespace OutputFiles_ns {
Log* gLog = nullptr;
std::unique_ptr<Log> CreateLog(std::ostream&, std::ostream&) {
  return nullptr;
}
}  // namespace OutputFiles_ns
