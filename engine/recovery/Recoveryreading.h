// The recovery reading of the recording being converted: the stretches that the first reading
// could not read are read again from the file, as samples, by the recovery decoder. The file is
// opened afresh for each stretch and read only over it, so nothing of the recording is kept in
// memory. Recovery stage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/Noncopyable.h"
#include "engine/recovery/Recoverydecoder.h"

namespace Recovery_ns {

/// The name of the method in the LOG, the summary and the report.
inline constexpr const char* kRecoveryMethod = "recovery reading";

/// Reads stretches of the input file again.
class RecoveryReading : Common_ns::noncopyable {
 public:
  virtual ~RecoveryReading() = default;
  /// The file and channel to read from: an audio file (WAV in any form, FLAC, ...), an 8-bit
  /// WAV file or a CSW file (its pulses read as the square wave they make); channel as the
  /// first reading chose it ("mono", "left", "right", "mix", "channel N"). Any other input (RAW,
  /// the sound card) is not read again.
  virtual void Use(const std::string& fileName, const std::string& channel) = 0;
  /// Whether a stretch can be read at all.
  virtual bool Available() const = 0;
  /// Whether the user's options fix how the first reading reads the recording (its phase, the
  /// way it measures waves, its baud rate, block form or calibration). Such a reading is what
  /// the user asked for, blocks lost and all, so nothing of it is then read again.
  virtual void SetOptionsFixReading(bool fixed) = 0;
  virtual bool OptionsFixReading() const = 0;
  /// The BBC blocks at baudRate whose sync byte lies in [from, to) on the recording, with good
  /// CRCs (repaired where needed); those that stay bad are left out.
  virtual std::vector<RecoveredBlock> Read(std::uint64_t from, std::uint64_t to, int baudRate) = 0;
};

extern RecoveryReading* gRecoveryReading;
std::unique_ptr<RecoveryReading> CreateRecoveryReading();

/// The channel index of the audio reader for a channel name: -1 for the mix of all channels.
int ChannelIndex(const std::string& channel);

}  // namespace Recovery_ns
