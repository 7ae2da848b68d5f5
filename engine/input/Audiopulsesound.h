// Standard edition: an audio file delivered as pulses, cut from the channel that carries the
// tape. Input stage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

#include "engine/input/Audiofile.h"
#include "engine/input/Channelchoice.h"
#include "engine/input/Inputfacts.h"
#include "engine/input/Pulsecutter.h"
#include "engine/input/Soundinterface.h"

namespace Input_ns {

/// Standard edition: an audio file delivered as pulses.
class AudioPulseSound final : public PulsesInputInterface {
 public:
  AudioPulseSound();
  ~AudioPulseSound() override;

  void SetChannelChoice(ChannelChoice choice) { choice_ = choice; }
  /// Opens the file through libsndfile, picks the channel, finds the level of the first pulse
  /// and leaves the reader at the first sample. Throws libsndfile's reason beside the name,
  /// and "Number of samples is outwith the valid range" for a recording over 4294967294
  /// samples.
  void OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) override;
  std::uint32_t ReadPulse() override;
  void Restart() override;
  void GoToDataStart() override;
  void Reset() override;
  void Close() override;

  /// What is known of the file; the peak level once the reader has been to the end.
  InputFacts Facts() const;

 protected:
  const char* AlreadyOpenMessage() const override;

 private:
  bool Refill();

  ChannelChoice choice_ = ChannelChoice::Automatic;
  AudioFile file_;
  ChannelPick pick_;
  PulseCutter cutter_;
  std::array<float, AudioFile::kBlockFrames> mono_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool finished_ = false;
  float peak_ = 0.0f;
  bool peakComplete_ = false;
};

}  // namespace Input_ns
