// Data block fetching: the state machine that walks the recording from where the last block
// ended through gaps, security waves and carrier tones to the bytes of the next block.
// Sequences stage.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/common/Noncopyable.h"

namespace WaveSequenceProcessing_ns {

/// The steps of one fetch, named after what is at the front of the recording.
enum class FetchStep : std::uint8_t {
  kPassStart,              // end of input, bytes that follow at once, a dummy byte's aftermath
  kTrailing,               // the waves after a block or a carrier tone
  kDecide,                 // what the front wave starts: a gap, a carrier tone or a byte
  kGap,                    // a gap up to a carrier tone (or to data when none is required)
  kSecurityBeforeCarrier,  // the security waves in front of the carrier tone written
  kCarrier,                // the carrier tone followed to its end
  kFirstByte,              // the first byte after the carrier tone: dummy, lone or the block's
  kBlockBytes,             // the block's bytes up to the first unreadable one
  kPassEnd,                // another pass after a dummy or a lone byte, or the fetch is done
  kDone,                   // the block is in the data queue, or the input has ended
};

/// Where a fetch stopped.
enum class FetchEnd : std::uint8_t {
  kBlockOrEnd,    // the next block's bytes are in the data queue (empty at the end of the input)
  kAtomCheckByte  // inside an Atom run, the check byte after a data block was taken and
                  // checked; the driver sets up the form of the block due next, then fetches on
};

class DataBlockFetching : Common_ns::noncopyable {
 public:
  virtual ~DataBlockFetching() = default;
  /// Reads up to and including the next block's bytes into the data queue (empty at the end),
  /// or up to the check byte that ends an Atom data block.
  virtual FetchEnd FetchBlock() = 0;
  /// The next block needs a leading carrier tone again.
  virtual void BlockFinished() = 0;
  /// The next block's bytes may start right after a gap (Atom block listed by option -u).
  virtual void ReadBytesAtOnce() = 0;
  /// The block of the last fetch began at once after a gap, without a carrier tone in front of
  /// it (possible only after ReadBytesAtOnce).
  virtual bool StartedWithoutCarrier() const = 0;
  /// From now on every step taken is appended to steps (none: no record is kept). For tests
  /// and for troubleshooting a tape whose blocks are not found where they should be.
  virtual void RecordSteps(std::vector<FetchStep>* steps) { static_cast<void>(steps); }
};
extern DataBlockFetching* gDataBlockFetching;
std::unique_ptr<DataBlockFetching> CreateDataBlockFetching();

}  // namespace WaveSequenceProcessing_ns
