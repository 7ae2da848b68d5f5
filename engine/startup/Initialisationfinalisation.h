// The start and end of a conversion: the input checked and opened, the LOG header, the origin
// chunks and the decoder's starting state; at the end the UEF written and the LOG closed.
// Engine frame.
#pragma once

#include <memory>
#include <string>

#include "engine/common/Noncopyable.h"
#include "engine/startup/Filenames.h"

namespace StartUpAndShutDown_ns {

class ProgramInitialisation : unspecified1_ns::noncopyable {
 public:
  /// Takes the file names of the run from the option evaluation.
  void TakeFileNames(std::unique_ptr<FileNames> names);
  const FileNames& Names() const;
  void Initialise(const std::string& banner);

 private:
  std::unique_ptr<FileNames> fileNames_;
  std::string banner_;
};
extern ProgramInitialisation* gProgramInitialisation;

class ProgramFinalisation : unspecified1_ns::noncopyable {
 public:
  void Finalise();
};
extern ProgramFinalisation* gProgramFinalisation;

}  // namespace StartUpAndShutDown_ns
