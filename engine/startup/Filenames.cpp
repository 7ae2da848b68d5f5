// The search for the input file at the start of a run: before the LOG is opened, so a missing
// or misspelt input leaves no file behind. Engine frame.
#include "engine/startup/Filenames.h"

#include <stdexcept>

#include "platform/Files.h"
#include "platform/Platform.h"

namespace StartUpAndShutDown_ns {

namespace {
constexpr const char* kNotFoundMessage = "Could not find ";
constexpr const char* kWrongCaseMessage = "Wrong case of letter in input file name";
// The recording is read more than once (the level, the automatic choices, the decoding), which
// a pipe or a device cannot give.
constexpr const char* kPipeMessage =
    " is a named pipe (FIFO), not a file: a recording is read more than once, so save what the "
    "pipe carries to a file first (cat ";
constexpr const char* kPipeMessageEnd = " > tape.wav) and convert that file";
constexpr const char* kDeviceMessage =
    " is a device, not a file: a recording is read more than once, so copy the recording to a "
    "file first and convert that file";
constexpr const char* kOutputIsInput =
    "The output file is the input file: give another output name with -o";
constexpr const char* kOutputIsLog =
    "The output file is the LOG file: give another output name with -o";
constexpr const char* kForeignOutputLink =
    "The output file is a link that another user owns in a shared folder; it is not followed: "
    "remove it or give another output name with -o";
constexpr const char* kLogIsInput = "The LOG file is the input file: rename the input file";
}  // namespace

void LookUpInputFile(const std::string& inputName) {
  switch (Platform_ns::LookUpInputFile(inputName)) {
    case Platform_ns::InputFileLookup::kFound:
      return;
    case Platform_ns::InputFileLookup::kWrongCase:
      throw std::runtime_error(kWrongCaseMessage);
    case Platform_ns::InputFileLookup::kPipe:
      throw std::runtime_error(inputName + kPipeMessage + inputName + kPipeMessageEnd);
    case Platform_ns::InputFileLookup::kDevice:
      throw std::runtime_error(inputName + kDeviceMessage);
    case Platform_ns::InputFileLookup::kNotFound:
      break;
  }
  throw std::runtime_error(kNotFoundMessage + inputName);
}

void CheckOutputNames(const FileNames& names) {
  // The sound card has no file to lose, and the names derived for it never meet.
  if (!names.inputName.empty() && Platform_ns::SameFile(names.outputName, names.inputName)) {
    throw std::runtime_error(kOutputIsInput);
  }
  if (Platform_ns::IsForeignLink(names.outputName)) throw std::runtime_error(kForeignOutputLink);
  if (Platform_ns::SameFile(names.outputName, names.logName)) {
    throw std::runtime_error(kOutputIsLog);
  }
  if (!names.inputName.empty() && Platform_ns::SameFile(names.logName, names.inputName)) {
    throw std::runtime_error(kLogIsInput);
  }
}

}  // namespace StartUpAndShutDown_ns
