// The level meter and the kept FLAC file of a recording from the sound card.
#include "engine/input/Sounddevicerecording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

#include "platform/Files.h"

#ifdef KASPREL_AUDIO_FILES
#include <sndfile.h>
#endif

namespace Input_ns {

namespace {

constexpr const char* kCouldNotOpenKept = "Could not open the file that keeps the recording ";
constexpr const char* kCouldNotWriteKept = "Could not write the file that keeps the recording ";
constexpr const char* kTemporaryPrefix = "Kasprel-";
constexpr const char* kTemporaryEnding = ".part";

// The meter's bar spans 60 dB below full scale in 30 cells of 2 dB.
constexpr double kBarFloorDbfs = -60.0;
constexpr int kBarCells = 30;
// A peak shown below this reads as silence.
constexpr double kLowestShownDbfs = -99.9;
// The magnitude of the most negative 16-bit sample, so -32768 gives exactly 0 dBFS and 32767 a
// hair below it.
constexpr double kFullScale = 32768.0;
constexpr int kSecondsPerMinute = 60;

}  // namespace

// ---------------------------------------------------------------------------------------------
// RecordingLevel

RecordingLevel::RecordingLevel(std::uint32_t framesPerSecond, unsigned channels)
    : framesPerSecond_(framesPerSecond),
      channels_(std::max(channels, 1u)),
      joinFrames_(static_cast<std::uint64_t>(kStretchJoinSeconds * framesPerSecond)) {
  // Take stops adding starts at kStartsKept, so this one allocation lasts the whole recording.
  starts_.reserve(kStartsKept);
}

void RecordingLevel::Take(std::span<const std::int16_t> samples) {
  // The peak of the whole buffer first: a buffer that does not reach full scale (nearly every
  // one) needs nothing more.
  int low = 0;
  int high = 0;
  for (const std::int16_t sample : samples) {
    low = std::min<int>(low, sample);
    high = std::max<int>(high, sample);
  }
  // The extremes are held as int because -low can be 32768, which 16 bits cannot hold.
  windowPeak_ = std::max({windowPeak_, high, -low});
  peak_ = std::max(peak_, windowPeak_);
  if (high >= kClipSize || -low >= kClipSize) {
    windowClipped_ = true;
    for (std::size_t index = 0; index < samples.size(); ++index) {
      const int sample = samples[index];
      if (sample < kClipSize && -sample < kClipSize) continue;
      // The channels are interleaved: with two of them, samples 6 and 7 both belong to frame 3 of
      // the buffer.
      const std::uint64_t frame = frames_ + index / channels_;
      // The gap is measured from the last clipped frame, not from the start of the stretch, so a
      // long distorted passage counts once, even across buffers. Frame numbers never go back, so
      // the unsigned difference cannot wrap; anyClip_ covers the first clip, when there is no
      // earlier frame to measure from.
      if (!anyClip_ || frame - lastClipFrame_ > joinFrames_) {
        ++stretches_;
        // stretches_ goes on counting when the list is full; ClippedStretchesText tells from the
        // difference that starts are left out.
        if (starts_.size() < kStartsKept) starts_.push_back(frame);
      }
      anyClip_ = true;
      lastClipFrame_ = frame;
    }
  }
  frames_ += samples.size() / channels_;
}

namespace {

// Half of full scale, 16384, gives about -6.0. Zero has no logarithm and becomes minus infinity,
// which MeterLine raises to kLowestShownDbfs.
double Dbfs(int peak) {
  return peak > 0 ? 20.0 * std::log10(peak / kFullScale) : -std::numeric_limits<double>::infinity();
}

}  // namespace

double RecordingLevel::PeakDbfs() const {
  return Dbfs(peak_);
}

// Hands over what has gathered since the last call and starts a new window. peak_ is left alone,
// so PeakDbfs still covers the whole recording.
RecordingLevel::Window RecordingLevel::TakeWindow() {
  const Window window{Dbfs(windowPeak_), windowClipped_};
  windowPeak_ = 0;
  windowClipped_ = false;
  return window;
}

namespace {

/// m:ss.t
std::string Clock(double seconds) {
  // Cut to whole tenths before the split, so the seconds can never show as 60: 83.47 s becomes 834
  // tenths, printed as 1:23.4.
  const auto tenths = static_cast<long long>(std::floor(std::max(seconds, 0.0) * 10.0));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / (10 * kSecondsPerMinute),
                (tenths / 10) % kSecondsPerMinute, tenths % 10);
  return text;
}

}  // namespace

std::string MeterLine(const RecordingLevel::Window& window, double elapsedSeconds,
                      std::size_t blocksFound, std::uint32_t clippedStretches) {
  // Rounded as printed, and a full-scale peak a hair below 0 dBFS shows as 0.0, not -0.0.
  const double shown = std::round(std::max(window.peakDbfs, kLowestShownDbfs) * 10.0) / 10.0 + 0.0;
  // A peak of -20 dBFS gives 40 / 60 * 30 = 20 cells; silence, shown as -99.9, gives about -20,
  // which the clamp turns into an empty bar.
  const double filled = (shown - kBarFloorDbfs) / -kBarFloorDbfs * kBarCells;
  const int cells = std::clamp(static_cast<int>(std::lround(filled)), 0, kBarCells);
  std::string bar(static_cast<std::size_t>(cells), '#');
  bar.resize(kBarCells, '-');
  char text[160];
  // The missing clip mark and the singular "block " are padded to the width of their counterparts:
  // Draw writes over the old line without wiping it, so a shorter line would leave old characters
  // at its end.
  std::snprintf(text, sizeof text, "%6.1f dBFS [%s] %s %s  %zu %s  clipped %u", shown, bar.c_str(),
                window.clipped ? "CLIP" : "    ", Clock(elapsedSeconds).c_str(), blocksFound,
                blocksFound == 1 ? "block " : "blocks", clippedStretches);
  return text;
}

std::string ClippedStretchesText(const RecordingLevel& level) {
  const std::uint32_t count = level.ClippedStretches();
  std::string text = std::to_string(count) + (count == 1 ? " stretch at " : " stretches at ");
  const std::vector<std::uint64_t>& starts = level.StretchStarts();
  for (std::size_t index = 0; index < starts.size(); ++index) {
    if (index > 0) text += ", ";
    // Frame 66150 at 44100 frames per second is 1.5 s, shown as 0:01.5.
    text += Clock(static_cast<double>(starts[index]) / level.FramesPerSecond());
  }
  if (count > starts.size()) text += ", ...";
  return text;
}

// ---------------------------------------------------------------------------------------------
// KeptRecording

#ifdef KASPREL_AUDIO_FILES

struct KeptRecording::File {
  SNDFILE* sound = nullptr;
  std::string temporaryPath;
  std::uint32_t channels = 1;
};

bool KeptRecording::Available() {
  return true;
}

void KeptRecording::Begin(const std::string& target, std::uint32_t framesPerSecond,
                          unsigned channels) {
  // Must come before target_ changes, since End renames the earlier recording to the name held
  // there.
  End();
  target_ = target;
  auto file = std::make_unique<File>();
  file->channels = channels;
  // The temporary file lies in the target's own folder, so the rename in End stays within one file
  // system.
  const int descriptor = Platform_ns::CreateUniqueFile(
      Platform_ns::FolderPart(target) + kTemporaryPrefix, kTemporaryEnding, file->temporaryPath);
  if (descriptor < 0) throw std::runtime_error(kCouldNotOpenKept + target);
  SF_INFO info{};
  info.samplerate = static_cast<int>(framesPerSecond);
  info.channels = static_cast<int>(channels);
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  // libsndfile closes the descriptor with the file.
  file->sound = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE);
  if (file->sound == nullptr) {
    Platform_ns::CloseFile(descriptor);
    Platform_ns::RemoveFile(file->temporaryPath);
    throw std::runtime_error(kCouldNotOpenKept + target);
  }
  // Set only once the file is open: after a throw above, file_ is empty, and Write and End do
  // nothing.
  file_ = std::move(file);
}

void KeptRecording::Write(std::span<const std::int16_t> samples) {
  if (!file_) return;
  const auto frames = static_cast<sf_count_t>(samples.size() / file_->channels);
  if (sf_writef_short(file_->sound, samples.data(), frames) != frames) {
    throw std::runtime_error(kCouldNotWriteKept + target_);
  }
}

void KeptRecording::End() {
  if (!file_) return;
  // file_ is emptied before anything can fail, so after a throw a second End, such as the
  // destructor's, does nothing.
  const std::unique_ptr<File> file = std::move(file_);
  // Closing writes the FLAC header's final sample count.
  bool written = sf_close(file->sound) == 0;
  // The data reaches the drive before the rename, and each step runs only if the one before
  // succeeded, so the target name is never given to a file known to be incomplete.
  written = written && Platform_ns::SyncToDrive(file->temporaryPath);
  if (written) written = !Platform_ns::RenameOver(file->temporaryPath, target_);
  if (!written) {
    Platform_ns::RemoveFile(file->temporaryPath);
    throw std::runtime_error(kCouldNotWriteKept + target_);
  }
  // The rename is only safe from a power cut once the folder's list of names is written.
  Platform_ns::SyncFolder(Platform_ns::FolderPart(target_));
}

#else

// Empty, but needed: the unique_ptr member can only be destroyed where File is a complete type.
struct KeptRecording::File {};

bool KeptRecording::Available() {
  return false;
}

void KeptRecording::Begin(const std::string& /*target*/, std::uint32_t /*framesPerSecond*/,
                          unsigned /*channels*/) {}
void KeptRecording::Write(std::span<const std::int16_t> /*samples*/) {}
void KeptRecording::End() {}

#endif

KeptRecording::KeptRecording() = default;

KeptRecording::~KeptRecording() {
  try {
    End();
  } catch (const std::exception&) {
    // A destructor cannot report; End named the failure to whoever ended the recording first.
  }
}

bool KeptRecording::Active() const {
  return file_ != nullptr;
}

// ---------------------------------------------------------------------------------------------
// MeterConsole

void MeterConsole::Attach(std::ostream& console) {
  Release();
  console_ = &console;
  // From here on, text written to the stream comes through overflow and xsputn, which clear the
  // meter's line before passing it to target_.
  target_ = console.rdbuf(this);
}

void MeterConsole::Release() {
  if (console_ == nullptr) return;
  // Leaves the last meter line standing and starts later output on a line of its own.
  if (shown_ > 0) target_->sputc('\n');
  shown_ = 0;
  target_->pubsync();
  console_->rdbuf(target_);
  console_ = nullptr;
  // Whatever took this buffer from the stream meanwhile (the LOG's copy to the console) still
  // writes through it: it passes everything on to the stream's own buffer from now on.
}

// The line ends without a newline, so the next carriage return brings the cursor back over it.
// shown_ keeps its length for WipeMeter.
void MeterConsole::Draw(const std::string& line) {
  if (target_ == nullptr) return;
  target_->sputc('\r');
  target_->sputn(line.data(), static_cast<std::streamsize>(line.size()));
  target_->pubsync();
  shown_ = line.size();
}

void MeterConsole::WipeMeter() {
  if (shown_ == 0) return;
  const std::string blank(shown_, ' ');
  target_->sputc('\r');
  target_->sputn(blank.data(), static_cast<std::streamsize>(blank.size()));
  target_->sputc('\r');
  shown_ = 0;
}

int MeterConsole::overflow(int c) {
  // By the streambuf contract, end-of-file here means there is no character to write, and any
  // other value returned reports success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  WipeMeter();
  return target_->sputc(traits_type::to_char_type(c));
}

std::streamsize MeterConsole::xsputn(const char* text, std::streamsize count) {
  if (count > 0) WipeMeter();
  return target_->sputn(text, count);
}

// A flush alone brings no text, so the meter stays on the screen.
int MeterConsole::sync() {
  return target_->pubsync();
}

// ---------------------------------------------------------------------------------------------
// RecordingTap

MeterConsole& RecordingTap::Console() {
  // Outlives every engine: a LOG opened while the meter was drawn keeps writing through it.
  static MeterConsole console;
  return console;
}

void RecordingTap::Begin(std::uint32_t framesPerSecond, unsigned channels) {
  End();
  level_ = RecordingLevel(framesPerSecond, channels);
  keptName_.clear();
  if (!settings_.keptName.empty() && KeptRecording::Available()) {
    // May throw; the console is not yet attached and running_ is still false, so there is nothing
    // to undo.
    kept_.Begin(settings_.keptName, framesPerSecond, channels);
  }
  if (settings_.meter != nullptr) Console().Attach(*settings_.meter);
  running_ = true;
}

void RecordingTap::Take(std::span<const std::int16_t> samples) {
  if (!running_) return;
  kept_.Write(samples);
  level_.Take(samples);
  if (settings_.meter == nullptr) return;
  const std::size_t blocks = settings_.blocksFound ? settings_.blocksFound() : 0;
  // Time is counted in recorded frames, not by a clock: one buffer of 16384 frames at 44100 is
  // about 0.37 s.
  const double elapsed = static_cast<double>(level_.Frames()) / level_.FramesPerSecond();
  Console().Draw(MeterLine(level_.TakeWindow(), elapsed, blocks, level_.ClippedStretches()));
}

void RecordingTap::End() {
  if (!running_) return;
  // Cleared first, so an End that throws is not run again by the next call.
  running_ = false;
  // The stream gets its own buffer back before kept_.End can throw, so an error message does not
  // pass through the meter.
  Console().Release();
  // Asked beforehand, because End empties file_; the name is set only when End has not thrown, so
  // keptName_ names a finished file.
  const bool kept = kept_.Active();
  kept_.End();
  if (kept) keptName_ = kept_.Target();
}

}  // namespace Input_ns
