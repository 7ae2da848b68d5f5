// DC-offset fixing (option -d): every sample of a WAV or RAW input has a weighted local mean
// subtracted, and the corrected recording replaces the input file. Input stage.
#pragma once

#include <memory>
#include <string>

#include "engine/common/Noncopyable.h"
#include "engine/input/Soundinterface.h"

namespace unspecified_ns {

class DCOffsetFixer : unspecified1_ns::noncopyable {
 public:
  virtual ~DCOffsetFixer() = default;
  /// Option -d.
  virtual void EnableFixing() = 0;
  /// Fixes the named input file if enabled, then opens the source on the corrected file.
  virtual void FixDCOffsets(const std::string& inputName,
                            SamplesInputWithCloningInterface& source) = 0;
};

extern DCOffsetFixer* gDCOffsetFixer;

std::unique_ptr<DCOffsetFixer> CreateDCOffsetFixer();

}  // namespace unspecified_ns
