// What is known about the recording being read, kept in one place for the reports that sum a
// run up: its kind and sample format, rate, channels, the channel read and why, its length,
// its peak level and whether lossy coding has smeared its waveform. Input stage.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace Input_ns {

/// Which channel of a recording with several is read (option -a, else chosen by the reader).
enum class ChannelChoice : std::uint8_t { Automatic, Left, Right, Mix };

struct InputFacts {
  /// "CSW", "WAV", "RAW", "FLAC", "AIFF", ... or "sound card".
  std::string kind;
  /// The sample format as a person reads it: "16-bit PCM", "32-bit float", "pulses", ...
  std::string sampleFormat;
  std::uint32_t samplesPerSecond = 0;
  int channels = 0;
  /// "mono", "left", "right", "mix" or "channel N" (counted from 1).
  std::string channelRead;
  /// Why that channel: "the only channel", "chosen with -a", "the only channel with a tape
  /// signal", "the channel that reads better", ...
  std::string channelReason;
  double lengthSeconds = 0.0;
  /// The highest absolute sample of the channel read, in dB below full scale; NaN until known
  /// (a pulse recording has none).
  double peakDbfs = std::nan("");
  /// Lossy coding (Vorbis, Opus, MP3) smears the waveform that the decoder measures.
  bool lossy = false;
  /// Where the file is not what its header says and was read all the same, as a person reads
  /// it ("input cut short: 97 pulses of 100 declared, 3 missing"); each is a warning in the LOG
  /// and the summary.
  std::vector<std::string> warnings;
  /// The file holds less (or more) than its header declares: what was cut off may be missing
  /// from the UEF, so the conversion does not count as whole.
  bool cutShort = false;
};

}  // namespace Input_ns
