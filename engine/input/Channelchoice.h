// The channel of an audio file that carries the tape, and what the file and that channel tell
// of the recording. Input stage.
#pragma once

#include <string>

#include "engine/input/Audiofile.h"
#include "engine/input/Inputfacts.h"

namespace Input_ns {

/// The channel is picked from the first minute, and the pulse cutter takes the tape's level
/// from it: long enough to hold a carrier tone and a block, short enough to cost little beside
/// the passes of decoding.
inline constexpr double kPickSeconds = 60.0;

/// The channel to read and why, from the first minute of the recording: the one channel
/// whose signal cuts into the most pulses of tape length (a silent or noisy channel cuts into
/// few), the mix, or the one asked for.
struct ChannelPick {
  int channel = 0;  // negative: the mix of all channels
  std::string name;
  std::string reason;
};
ChannelPick PickChannel(AudioFile& file, ChannelChoice choice);

/// The facts of an audio file read through the channel picked.
InputFacts AudioFileFacts(const AudioFile& file, const ChannelPick& pick, double lengthSeconds);

/// A peak level (full scale 1.0) in dB below full scale; minus infinity for silence.
double PeakDbfs(float peak);

}  // namespace Input_ns
