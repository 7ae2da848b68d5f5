// The file names of a run: input, UEF output and LOG. Engine frame.
#pragma once

#include <string>

namespace StartUpAndShutDown_ns {

struct FileNames {
  /// As given with -i (continuation words joined by single spaces); empty for the sound card.
  std::string inputName;
  std::string outputName;
  std::string logName;
};

}  // namespace StartUpAndShutDown_ns
