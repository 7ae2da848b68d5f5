// What happens to every buffer of a recording from the sound card besides its reading: its level
// is measured for the meter on the console (peak and clipping), and it is kept, sample for
// sample, in a FLAC file beside the UEF. Input stage.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <vector>

namespace Input_ns {

/// The level of a recording: the loudest sample since the meter last looked, and the stretches
/// where the signal reached full scale. A tape signal that clips does so at the crest of every
/// wave, so clipped samples less than kStretchJoinSeconds apart belong to one stretch.
class RecordingLevel {
 public:
  /// A sample at or beyond this size (either sign) is at full scale: clipped.
  static constexpr int kClipSize = 32767;
  static constexpr double kStretchJoinSeconds = 0.25;
  /// The starts of this many stretches are kept; further stretches are only counted.
  static constexpr std::size_t kStartsKept = 20;

  explicit RecordingLevel(std::uint32_t framesPerSecond = 44100, unsigned channels = 1);

  /// Takes the next samples of the recording, frames of interleaved channels.
  void Take(std::span<const std::int16_t> samples);

  struct Window {
    /// dBFS of the loudest sample (-infinity for silence).
    double peakDbfs;
    /// Whether a sample of the window clipped.
    bool clipped;
  };
  /// What the samples since the last call held; the next window starts empty.
  Window TakeWindow();

  /// dBFS of the loudest sample of the whole recording (-infinity for silence).
  double PeakDbfs() const;
  std::uint32_t ClippedStretches() const { return stretches_; }
  /// Where the first kStartsKept stretches began, in frames from the start of the recording.
  const std::vector<std::uint64_t>& StretchStarts() const { return starts_; }
  std::uint64_t Frames() const { return frames_; }
  std::uint32_t FramesPerSecond() const { return framesPerSecond_; }

 private:
  std::uint32_t framesPerSecond_;
  unsigned channels_;
  std::uint64_t joinFrames_;
  std::uint64_t frames_ = 0;
  int windowPeak_ = 0;
  int peak_ = 0;
  bool windowClipped_ = false;
  std::uint32_t stretches_ = 0;
  bool anyClip_ = false;
  std::uint64_t lastClipFrame_ = 0;
  std::vector<std::uint64_t> starts_;
};

/// The meter's line: peak in dBFS with a bar, elapsed time, blocks found, the clip mark and the
/// count of clipped stretches. Always the same width, so that each line covers the one before.
std::string MeterLine(const RecordingLevel::Window& window, double elapsedSeconds,
                      std::size_t blocksFound, std::uint32_t clippedStretches);

/// "1 stretch at 0:03.2" / "3 stretches at 0:03.2, 0:07.9, 0:12.0": the clipped stretches for
/// the closing summary.
std::string ClippedStretchesText(const RecordingLevel& level);

/// A recording kept as it comes: 16-bit FLAC written into a new temporary file beside the
/// target, renamed over the target when the recording ends. What was written before an
/// interruption is a whole, readable file once End has run.
class KeptRecording {
 public:
  KeptRecording();
  ~KeptRecording();
  KeptRecording(const KeptRecording&) = delete;
  KeptRecording& operator=(const KeptRecording&) = delete;

  /// False when this build has no FLAC writer (no libsndfile): nothing is kept then.
  static bool Available();
  /// Opens the temporary file. Throws "Could not open the file that keeps the recording " +
  /// target.
  void Begin(const std::string& target, std::uint32_t framesPerSecond, unsigned channels);
  /// Throws "Could not write the file that keeps the recording " + target.
  void Write(std::span<const std::int16_t> samples);
  /// Closes the file and puts it in the target's place; the temporary file is removed when that
  /// fails. Throws "Could not write the file that keeps the recording " + target then. Does
  /// nothing when nothing was begun.
  void End();
  bool Active() const;
  /// The file the recording went to; empty before Begin.
  const std::string& Target() const { return target_; }

 private:
  struct File;
  std::unique_ptr<File> file_;
  std::string target_;
};

/// The console while the meter is drawn on it: the meter's line stands at the bottom, and text
/// that anything else writes (the LOG's lines on the console) first wipes it, so that the text
/// starts on a clean line and the meter is drawn again below it.
class MeterConsole final : public std::streambuf {
 public:
  /// Takes the stream's place between it and what it wrote to until Release.
  void Attach(std::ostream& console);
  /// Gives the stream back what it wrote to; ends the meter's line first. Text that still
  /// comes through this buffer is passed on unchanged.
  void Release();
  /// Draws the meter's line in place of the one before.
  void Draw(const std::string& line);

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  void WipeMeter();

  std::ostream* console_ = nullptr;
  std::streambuf* target_ = nullptr;
  /// The width of the meter's line on the screen now; 0 when none is shown.
  std::size_t shown_ = 0;
};

/// The part of a recording that runs beside the reading of each buffer.
class RecordingTap {
 public:
  struct Settings {
    /// The FLAC file to keep the recording in; empty: not kept.
    std::string keptName;
    /// Where the meter's line is drawn (a terminal); null: no meter.
    std::ostream* meter = nullptr;
    /// How many blocks the reading has found so far.
    std::function<std::size_t()> blocksFound;
  };

  void Configure(Settings settings) { settings_ = std::move(settings); }
  ~RecordingTap() {
    if (running_ && settings_.meter != nullptr) Console().Release();
  }
  /// A new recording of this rate and channel count begins.
  void Begin(std::uint32_t framesPerSecond, unsigned channels);
  /// One buffer of the recording, as the device delivered it.
  void Take(std::span<const std::int16_t> samples);
  /// Ends the meter's line and the kept file; does nothing more when called again.
  void End();

  const RecordingLevel& Level() const { return level_; }
  /// The kept file once the recording ended (empty when none was kept).
  const std::string& KeptName() const { return keptName_; }

 private:
  static MeterConsole& Console();

  Settings settings_;
  RecordingLevel level_;
  KeptRecording kept_;
  bool running_ = false;
  std::string keptName_;
};

}  // namespace Input_ns
