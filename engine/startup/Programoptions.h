// The command line of a run: read into an Options value, the help, version and signature it
// asks for, the file names derived and the options applied to the engine. Engine frame.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/Noncopyable.h"
#include "engine/startup/Batch.h"
#include "engine/startup/Options.h"

namespace StartUpAndShutDown_ns {

class ProgramOptions : Common_ns::noncopyable {
 public:
  virtual ~ProgramOptions() = default;
  /// Evaluates the arguments (the program name not included): reads them, shows the help or
  /// version asked for, stores the signature, derives the file names and applies the options to
  /// the engine's components. Throws the option errors.
  virtual void Evaluate(const std::vector<std::string>& arguments, const std::string& banner) = 0;
  /// The options in force for the components these belong to (the run's, or a trial reading's
  /// with its candidate's entries); empty before any were applied.
  const Options& Current() const { return current_; }
  /// Called by ApplyOptions.
  void Take(const Options& options) { current_ = options; }
  virtual const std::vector<std::string>& Arguments() const = 0;
  virtual bool HelpShown() const = 0;
  /// What the command line asks of a batch of tapes (Batch().Wanted() says whether it asks
  /// for one); when it does, no file names were derived. Options that know no batch (a
  /// test's) ask for none.
  virtual const BatchRequest& Batch() const {
    static const BatchRequest kNone;
    return kNone;
  }

 private:
  Options current_;
};
extern ProgramOptions* gProgramOptions;
std::unique_ptr<ProgramOptions> CreateProgramOptions();

}  // namespace StartUpAndShutDown_ns
