// Data block fetching: the state machine that walks the recording from where the last block
// ended through gaps, security waves and carrier tones to the bytes of the next block.
// Sequences stage.
#pragma once

#include <memory>

#include "engine/common/Noncopyable.h"

namespace WaveSequenceProcessing_ns {

class DataBlockFetching : unspecified1_ns::noncopyable {
 public:
  virtual ~DataBlockFetching() = default;
  /// Reads up to and including the next block's bytes into the data queue (empty at the end).
  virtual void FetchBlock() = 0;
  /// The next block needs a leading carrier tone again.
  virtual void BlockFinished() = 0;
  /// The next block's bytes may start right after a gap (Atom block listed by option -u).
  virtual void ReadBytesAtOnce() = 0;
};
extern DataBlockFetching* gDataBlockFetching;
std::unique_ptr<DataBlockFetching> CreateDataBlockFetching();

}  // namespace WaveSequenceProcessing_ns
