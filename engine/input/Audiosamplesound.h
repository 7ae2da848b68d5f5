// Pellino edition: an audio file delivered as signed 8-bit samples. Input stage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <utility>

#include "engine/input/Audiofile.h"
#include "engine/input/Channelchoice.h"
#include "engine/input/Inputfacts.h"
#include "engine/input/Soundinterface.h"

namespace Input_ns {

/// Pellino edition: an audio file delivered as signed 8-bit samples, scaled so that its peak
/// reaches full scale (a quiet recording keeps its shape). Option -d removes the DC offset here,
/// in memory, with the same weighted window as the fixing of an 8-bit file, and the file stays
/// as it is.
class AudioSampleSound final : public SamplesInputInterface {
 public:
  static constexpr std::size_t kWindowSamples = 151;

  AudioSampleSound();
  ~AudioSampleSound() override;

  void SetChannelChoice(ChannelChoice choice) { choice_ = choice; }
  /// Removing the DC offset on the way; the reader goes back to the first sample.
  void RemoveDCOffset();
  void OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) override;
  std::pair<std::int8_t, bool> ReadSample() override;
  std::int8_t PeekSample() override;
  /// Seeks over the samples where no DC offset is removed (the removal needs every sample).
  std::uint64_t SkipSamples(std::uint64_t count) override;
  void Restart() override;
  void GoToDataStart() override;
  void Reset() override;
  void Close() override;

  InputFacts Facts() const;

 protected:
  const char* AlreadyOpenMessage() const override;

 private:
  /// The next 8-bit sample of the scaled recording; false at its end.
  bool NextScaled(std::int8_t& sample);
  /// The next delivered sample (corrected when -d asks for it); false at the end.
  bool Produce(std::int8_t& sample);
  void Rewind();

  ChannelChoice choice_ = ChannelChoice::Automatic;
  AudioFile file_;
  ChannelPick pick_;
  std::array<float, AudioFile::kBlockFrames> mono_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  float peak_ = 0.0f;
  float gain_ = 1.0f;
  bool removeDCOffset_ = false;
  // The window of the DC-offset removal: samples from 75 before to 75 after the one delivered.
  std::array<std::int8_t, kWindowSamples> window_{};
  std::uint64_t produced_ = 0;
  std::uint64_t scaledTaken_ = 0;
  bool peeked_ = false;
  std::int8_t peekedSample_ = 0;
  bool peekedEnd_ = false;
};

}  // namespace Input_ns
