// The first byte after a carrier tone: a dummy byte (0xAA) lets the carrier tone go on, any
// other lone byte is written as a one-byte block, and the lone byte after an Atom data block
// is its check byte. Sequences stage.
#pragma once

#include <array>
#include <cstdint>

#include "engine/common/Noncopyable.h"

namespace WaveSequenceProcessing_ns {

class FirstByte : Common_ns::noncopyable {
 public:
  enum State : std::uint8_t {
    kNone = 0,
    kDummyTaken = 1,   // a dummy byte was taken and the carrier tone continues
    kLoneWritten = 2,  // a lone byte was written
    kBlockEnded = 3,   // the data of a block has ended
  };
  /// state, byte value under consideration
  using FirstByteRecord = std::array<std::uint8_t, 2>;

  /// What a dummy byte taken by the previous pass leaves for this one.
  enum class Pending : std::uint8_t {
    kNothing,        // no dummy byte was taken
    kCarrierGoesOn,  // a short wave follows the dummy byte: the carrier tone goes on
    kCarrierEnded,   // the carrier tone ended right after its dummy byte, now written with it
  };
  /// Consumes what the previous pass left.
  Pending TakePending();
  /// This pass took a dummy or a lone byte: another pass follows.
  bool ByteTaken() const { return StateValue() == kDummyTaken || StateValue() == kLoneWritten; }
  /// Reads the byte at the front as the possible first byte of a block; true when it was
  /// taken (as a dummy or lone byte).
  bool ReadFirstByte();
  void TakeByte();
  void Decide();
  void WriteFirstByte();
  /// Takes the one byte of the data queue, read as a block: checked as an Atom check byte, then
  /// a dummy or a lone byte as any first byte. True when it was the check byte of an Atom
  /// run, after which the driver sets up the block due next.
  bool TakeAtomCheckByte();

  std::uint8_t StateValue() const { return record_[0]; }
  void SetState(std::uint8_t state, std::uint8_t value) { record_ = {state, value}; }

 private:
  FirstByteRecord record_{};
};
extern FirstByte* gFirstByte;

}  // namespace WaveSequenceProcessing_ns
