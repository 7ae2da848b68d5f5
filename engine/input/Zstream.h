// The decompressor of Z-RLE pulse data: zlib inflate in fixed 2048-byte steps, handing out the
// inflated bytes one at a time. Input stage; used by the CSW reader.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <istream>

#include "engine/common/Noncopyable.h"

namespace Input_ns {

class ZStream : Common_ns::noncopyable {
 public:
  static constexpr std::size_t kBufferBytes = 2048;

  ZStream();
  ~ZStream();

  /// Empties both buffers, (re)initialises inflate and inflates the first step from the file's
  /// current position. False when there is no data at all. Throws "Zstream not initialising",
  /// "Major file reading error" and "Decompressing Z Stream error".
  bool Start(std::istream& file);
  /// Empties both buffers, so nothing stale is handed out.
  void Clear();
  /// True while an inflated byte is waiting.
  bool HasByte() const { return position_ < produced_; }
  /// The waiting byte; only valid while HasByte.
  std::uint8_t Current() const { return output_[position_]; }
  /// The waiting byte, moved past, when it is not 0 and another byte of the step waits behind
  /// it; otherwise 0 and nothing moves. The straight path of the pulse reader: no refill due.
  std::uint8_t TakeNonZeroWithinStep() {
    if (position_ + 1 >= produced_ || output_[position_] == 0) {
      return 0;
    }
    return output_[position_++];
  }
  /// Moves past the current byte, inflating the next step when the last one is used up. False
  /// when no more data came (the end of the compressed data). Throws as Start does.
  bool Advance(std::istream& file) {
    ++position_;
    return position_ < produced_ || Refill(file);
  }

 private:
  bool Refill(std::istream& file);

  z_stream inflater_{};
  bool initialised_ = false;
  // The last inflate step filled the whole output buffer: zlib may hold more even when no
  // compressed byte is left.
  bool outputWasFull_ = false;
  std::size_t produced_ = 0;
  std::size_t position_ = 0;
  unsigned char input_[kBufferBytes];
  std::uint8_t output_[kBufferBytes];
};

}  // namespace Input_ns
