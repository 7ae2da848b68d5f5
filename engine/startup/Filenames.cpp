// The search for the input file at the start of a run: before the LOG is opened, so a missing
// or misspelt input leaves no file behind. Engine frame.
#include "engine/startup/Filenames.h"

#include <stdexcept>

#include "platform/Platform.h"

namespace StartUpAndShutDown_ns {

namespace {
constexpr const char* kNotFoundMessage = "Could not find ";
constexpr const char* kWrongCaseMessage = "Wrong case of letter in input file name";
}  // namespace

void LookUpInputFile(const std::string& inputName) {
  switch (Platform_ns::LookUpInputFile(inputName)) {
    case Platform_ns::InputFileLookup::kFound:
      return;
    case Platform_ns::InputFileLookup::kWrongCase:
      throw std::runtime_error(kWrongCaseMessage);
    case Platform_ns::InputFileLookup::kNotFound:
      break;
  }
  throw std::runtime_error(kNotFoundMessage + inputName);
}

}  // namespace StartUpAndShutDown_ns
