// The command line: arguments split into commands and parameters, names with spaces joined
// again, every option checked and handed to the component that owns it, the help text and the
// file names derived. Engine frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/common/Noncopyable.h"

namespace StartUpAndShutDown_ns {

class ProgramOptions : unspecified1_ns::noncopyable {
 public:
  virtual ~ProgramOptions() = default;
  /// Evaluates the arguments (the program name not included); throws the option errors.
  virtual void Evaluate(const std::vector<std::string>& arguments, const std::string& banner) = 0;
  /// Evaluates the arguments of a run once more for a trial reading: every setting reaches the
  /// trial's components, but the signature is not stored again and no help is shown.
  virtual void EvaluateSettings(const std::vector<std::string>& arguments) = 0;
  virtual const std::vector<std::string>& Arguments() const = 0;
  virtual bool HelpShown() const = 0;
};
extern ProgramOptions* gProgramOptions;
std::unique_ptr<ProgramOptions> CreateProgramOptions();

}  // namespace StartUpAndShutDown_ns
