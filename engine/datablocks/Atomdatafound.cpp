// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/datablocks/Atomdatafound.h"

namespace DataBlockProcessing_ns {

AtomDataFound* gAtomDataFound = nullptr;
std::unique_ptr<AtomDataFound> CreateAtomDataFound() {
  return nullptr;
}
AtomChecksum* gAtomChecksum = nullptr;
std::unique_ptr<AtomChecksum> CreateAtomChecksum() {
  return nullptr;
}
AtomDataBlock* gAtomDataBlock = nullptr;
std::unique_ptr<AtomDataBlock> CreateAtomDataBlock() {
  return nullptr;
}
AtomLeadingCarrierTone* gAtomLeadingCarrierTone = nullptr;
std::unique_ptr<AtomLeadingCarrierTone> CreateAtomLeadingCarrierTone() {
  return nullptr;
}

}  // namespace DataBlockProcessing_ns
