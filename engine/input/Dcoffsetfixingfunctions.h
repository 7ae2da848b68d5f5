// DC-offset fixing (option -d): every sample of a WAV or RAW input has a weighted local mean
// subtracted, and the corrected recording replaces the input file. Input stage.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "engine/common/Noncopyable.h"
#include "engine/input/Soundinterface.h"

namespace Input_ns {

class DCOffsetFixer : Common_ns::noncopyable {
 public:
  virtual ~DCOffsetFixer() = default;
  /// Option -d.
  virtual void EnableFixing() = 0;
  virtual bool FixingEnabled() const = 0;
  /// When enabled: writes a corrected copy of the open source beside the named input file (as
  /// every output is written, see OutputFile), renames it over the input and opens the source
  /// on it again; `log` (the LOG) is told when fixing starts and when it succeeded, or that an
  /// interruption left the file whole. On any failure the copy is removed and the input stays as
  /// it was. Throws "File too small to fix DC offsets" (151 samples or fewer), "Unexpected end of
  /// file", "OS Permission denied to remove the input file" (the rename was refused), "Could not
  /// open an output file", "File writing error", a refusal of an input that is no regular file,
  /// and the reader's messages.
  virtual void FixDCOffsets(const std::string& inputName, SamplesInputWithCloningInterface& source,
                            std::ostream& log) = 0;
};

extern DCOffsetFixer* gDCOffsetFixer;

std::unique_ptr<DCOffsetFixer> CreateDCOffsetFixer();

}  // namespace Input_ns
