// The hiss detector: security waves found between two gaps, with no carrier tone or block
// around them, are most likely hiss that happened to look like waves. The found sequences feed
// it as gaps, carrier tones and security waves end, the block fetcher and the driver as blocks
// end; the closing note of the LOG reads it. Found stage.
#pragma once

#include <memory>

#include "engine/common/Noncopyable.h"

namespace FoundSequences_ns {

/// Notices security waves between gaps that may be hiss written as readable waves.
class Hiss : Common_ns::noncopyable {
 public:
  virtual ~Hiss() = default;
  virtual bool PossibleHiss() const = 0;
  virtual void NoteCarrierOrBlock() = 0;
  virtual void NoteGap() = 0;
  virtual void NoteSecurityWaves() = 0;
};
extern Hiss* gHiss;
std::unique_ptr<Hiss> CreateHiss();

}  // namespace FoundSequences_ns
