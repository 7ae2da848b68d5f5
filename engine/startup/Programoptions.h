// The command line: arguments split into commands and parameters, names with spaces joined
// again, every option checked and handed to the component that owns it, the help text and the
// file names derived. Engine frame.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/Noncopyable.h"
#include "engine/startup/Batch.h"

namespace StartUpAndShutDown_ns {

/// An error in the command line: the message as always, and the words at fault, which the main
/// program names on a second line with the way to the help text.
class CommandLineError : public std::runtime_error {
 public:
  CommandLineError(const std::string& message, std::string words)
      : std::runtime_error(message), words_(std::move(words)) {}
  /// The word at fault, with the command it belongs to; empty when a word is missing.
  const std::string& Words() const { return words_; }

 private:
  std::string words_;
};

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
  /// What the command line asks of a batch of tapes (Batch().Wanted() says whether it asks
  /// for one); when it does, no file names were derived. Options that know no batch (a
  /// test's) ask for none.
  virtual const BatchRequest& Batch() const {
    static const BatchRequest kNone;
    return kNone;
  }
};
extern ProgramOptions* gProgramOptions;
std::unique_ptr<ProgramOptions> CreateProgramOptions();

}  // namespace StartUpAndShutDown_ns
