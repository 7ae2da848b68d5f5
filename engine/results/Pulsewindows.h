// Pulse windows for the map of the tape (option -m): the half-wave lengths of the recording
// around each block that came out defective and around each phase or baud-rate change, so
// that the map can plot what the signal did there (a dropout, noise, a flipped phase, a change
// of speed). Only small windows are kept: the waves buffer hands every half wave it fetches to
// a fixed ring, and now and then, off the per-wave path, the ring is compared with the tape
// found so far and the stretch around each new event is copied out, thinned. Nothing is
// captured unless the map was asked for. Results stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/Noncopyable.h"
#include "engine/results/Loglines.h"

namespace Results_ns {

class TapeFindings;

/// One plotted stretch of the recording.
struct PulseWindow {
  /// "block", "phase" or "baud": what happened there.
  std::string event;
  /// The block (index into the blocks found) or the change (index into its list).
  std::size_t index = 0;
  /// The event's own stretch of the recording; a change has first == last.
  std::uint64_t eventFirstSample = 0;
  std::uint64_t eventLastSample = 0;
  /// The stretch the points cover.
  std::uint64_t firstSample = 0;
  std::uint64_t lastSample = 0;
  /// Where each kept half wave begins, and its length in samples. Thinned windows keep the
  /// shortest and the longest half wave of each stretch, so that a dropout or a spike of
  /// noise is never thinned away.
  std::vector<std::uint64_t> starts;
  std::vector<std::uint32_t> lengths;
  /// Half waves the stretch held before thinning.
  std::size_t halfWaves = 0;
};

class PulseWindows : Common_ns::noncopyable {
 public:
  /// Half waves the ring holds: a 256-byte block at 300 baud with its surroundings fits.
  static constexpr std::size_t kRingHalfWaves = std::size_t{1} << 17;
  /// Half waves between two looks at the tape found.
  static constexpr std::uint64_t kLookInterval = 1024;
  /// Points kept at most per window (pairs of shortest and longest).
  static constexpr std::size_t kMaxPoints = 1200;
  /// The stretch shown before and after an event, in seconds of recording, and at least this
  /// many half waves on either side: a change in a long gap shows the signal on both sides.
  static constexpr double kMarginSeconds = 0.25;
  static constexpr std::size_t kContextHalfWaves = 400;
  /// Windows kept at most, copied out or waiting: the map draws the first ones in tape order,
  /// and a tape with ten thousand bad blocks must not hold ten thousand windows. Room beyond
  /// what the map draws stands in for blocks that come out good after all.
  static constexpr std::size_t kMostWindowsKept = 200;

  PulseWindows();
  ~PulseWindows();

  /// Option -m: capture from now on. Allocates the ring once.
  void Enable();
  bool Enabled() const { return ring_ != nullptr; }

  /// One half wave just fetched from the recording, in order. The sole work on the per-wave
  /// path: a store, a count and a compare.
  void Capture(std::uint32_t halfWaveSamples) {
    if (ring_ == nullptr) return;
    ring_[captured_ & kRingMask] = halfWaveSamples;
    if (++captured_ == lookAt_) Look();
  }

  /// The recording is read again from its start (after the mean-rate pass): the half waves
  /// captured so far lie on a reading that is over, and are forgotten.
  void Restart();

  /// The last look when the conversion has ended: events still waiting get what was read.
  void Finish();

  const std::vector<PulseWindow>& Windows() const { return windows_; }
  /// Events that got no window because as many were kept already.
  std::size_t WindowsNotKept() const { return notKept_; }

  /// The LOG's lines about each block, taken as the LOG is written while the map is asked for.
  LogLinesAboutBlocks& LogLines() { return logLines_; }

 private:
  static constexpr std::size_t kRingMask = kRingHalfWaves - 1;

  void Look();
  void NoteNewEvents(const TapeFindings& findings, std::uint32_t rate);
  void Register(const std::string& event, std::size_t index, std::uint64_t first,
                std::uint64_t last, std::uint32_t rate, const TapeFindings& findings);
  /// Forgets the windows of blocks that came out good after all; false when no room is left.
  bool MakeRoom(const TapeFindings& findings);
  void CopyOut(PulseWindow& window, std::uint64_t newestEnd) const;
  /// Half waves captured that start at or after the sample, counted up to the context.
  std::size_t HalfWavesFrom(std::uint64_t sample, std::uint64_t newestEnd) const;
  /// The input's position: where the last half wave captured ends.
  static std::uint64_t Position();

  std::unique_ptr<std::uint32_t[]> ring_;
  std::uint64_t captured_ = 0;
  std::uint64_t lookAt_ = kLookInterval;
  std::size_t blocksSeen_ = 0;
  std::size_t phaseChangesSeen_ = 0;
  std::size_t baudChangesSeen_ = 0;
  std::size_t notKept_ = 0;
  std::vector<PulseWindow> pending_;
  std::vector<PulseWindow> windows_;
  LogLinesAboutBlocks logLines_;
};

extern PulseWindows* gPulseWindows;
std::unique_ptr<PulseWindows> CreatePulseWindows();

}  // namespace Results_ns
