// What a reading of the recording meets, told as it meets it to whoever watches the reading: a
// trial reading of the automatic choice tallies blocks, Atom check bytes and gaps this way,
// while the reading that writes the UEF has no watcher. The stages that meet these things know
// only this interface, not who listens. Common to every stage.
#pragma once

#include <cstdint>

namespace Common_ns {

class ReadingObserver {
 public:
  virtual ~ReadingObserver() = default;
  /// The driver has handled a block (the data queue still holds its bytes); good when it was
  /// written as a standard block.
  virtual void BlockHandled(bool good) = 0;
  /// The driver has fetched a block: an Atom check byte may have come before it.
  virtual void BlockFetched() = 0;
  /// The Atom checksum was handed a check byte inside an Atom run; the front of the waves
  /// buffer lies right after it.
  virtual void AtomCheckByte(std::uint8_t byte) = 0;
  /// A gap is written; it started its own length and the data counted since before the front
  /// of the waves buffer.
  virtual void GapWritten(std::uint64_t lengthSamples, bool dropout) = 0;
};

/// The watcher of the reading under way, or null (the reading that writes has none).
extern ReadingObserver* gReadingObserver;

}  // namespace Common_ns
