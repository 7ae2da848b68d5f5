// Placeholder until this unit is built: the component owner can be linked meanwhile.
#include "engine/processing/Inputsourceprocessing.h"

namespace InputSourceProcessing_ns {

InputSourceProcessing* gInputSourceProcessing = nullptr;
std::unique_ptr<InputSourceProcessing> CreateInputSourceProcessing() {
  return nullptr;
}
Hiss* gHiss = nullptr;
std::unique_ptr<Hiss> CreateHiss() {
  return nullptr;
}
BaudRateFormats* gBaudRateFormats = nullptr;
std::unique_ptr<BaudRateFormats> CreateBaudRateFormats() {
  return nullptr;
}

}  // namespace InputSourceProcessing_ns
