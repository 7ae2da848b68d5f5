// Pulse windows: the ring of half waves and the windows copied out of it. Results stage.
#include "engine/results/Pulsewindows.h"

#include <algorithm>

#include "engine/input/Soundinterface.h"
#include "engine/results/Tapefindings.h"
#include "engine/waves/Wavesinput.h"

namespace Results_ns {

PulseWindows* gPulseWindows = nullptr;

PulseWindows::PulseWindows() = default;
PulseWindows::~PulseWindows() = default;

void PulseWindows::Enable() {
  // A second call keeps the ring and what it holds. Without a ring, Finish() does nothing.
  if (ring_ == nullptr) ring_ = std::make_unique<std::uint32_t[]>(kRingHalfWaves);
}

std::uint64_t PulseWindows::Position() {
  if (WavesInput_ns::gInputSource == nullptr) return 0;
  return WavesInput_ns::gInputSource->Sound().SamplePosition();
}

void PulseWindows::Restart() {
  // The walks back through the ring go no further than captured_, so zero here makes the old half
  // waves unreachable without clearing them. Windows already registered or copied stay.
  captured_ = 0;
  lookAt_ = kLookInterval;
}

void PulseWindows::Finish() {
  if (ring_ == nullptr) return;
  // One last look registers the events found since the previous one and copies out the windows
  // that are complete. Those still pending lack half waves after their event, and no more will
  // come, so they are copied with what there is.
  Look();
  const std::uint64_t newestEnd = Position();
  for (PulseWindow& window : pending_) {
    CopyOut(window, newestEnd);
    windows_.push_back(std::move(window));
  }
  pending_.clear();
  // Windows are finished in the order in which they were settled, and blocks, phases and baud
  // rates are registered list by list, so tape order has to be restored here. Events at the same
  // sample keep their order.
  std::stable_sort(windows_.begin(), windows_.end(),
                   [](const PulseWindow& a, const PulseWindow& b) {
                     return a.eventFirstSample < b.eventFirstSample;
                   });
}

void PulseWindows::Look() {
  // Set before the early return, so that without findings the next look is also a full interval
  // away.
  lookAt_ = captured_ + kLookInterval;
  if (gTapeFindings == nullptr) return;
  NoteNewEvents(*gTapeFindings, gTapeFindings->Input().samplingRate);
  const std::uint64_t newestEnd = Position();
  // Windows that must still wait go to the front, in their order. A window is settled when the
  // input has passed its margin and enough half waves have followed the event; until both hold,
  // copying would cut off its end.
  auto settled = std::stable_partition(
      pending_.begin(), pending_.end(), [this, newestEnd](const PulseWindow& window) {
        return window.lastSample > newestEnd ||
               HalfWavesFrom(window.eventLastSample, newestEnd) < kContextHalfWaves;
      });
  for (auto window = settled; window != pending_.end(); ++window) {
    CopyOut(*window, newestEnd);
    windows_.push_back(std::move(*window));
  }
  pending_.erase(settled, pending_.end());
}

void PulseWindows::NoteNewEvents(const TapeFindings& findings, std::uint32_t rate) {
  const std::vector<BlockFound>& blocks = findings.Blocks();
  // The counter outlives the call, so each entry is examined once, on the first look after it was
  // added. This relies on the lists only growing at their end.
  for (; blocksSeen_ < blocks.size(); ++blocksSeen_) {
    const BlockFound& block = blocks[blocksSeen_];
    if (block.state == BlockState::kGood) continue;
    Register("block", blocksSeen_, block.startSample, block.endSample, rate, findings);
  }
  // The phase in force from the start is no change of the recording.
  const std::vector<PhaseChangeFound>& phases = findings.PhaseChanges();
  for (; phaseChangesSeen_ < phases.size(); ++phaseChangesSeen_) {
    const PhaseChangeFound& change = phases[phaseChangesSeen_];
    if (change.sample == 0) continue;
    Register("phase", phaseChangesSeen_, change.sample, change.sample, rate, findings);
  }
  const std::vector<BaudRateChangeFound>& bauds = findings.BaudRateChanges();
  for (; baudChangesSeen_ < bauds.size(); ++baudChangesSeen_) {
    const BaudRateChangeFound& change = bauds[baudChangesSeen_];
    Register("baud", baudChangesSeen_, change.sample, change.sample, rate, findings);
  }
}

bool PulseWindows::MakeRoom(const TapeFindings& findings) {
  // Pending windows count as well, since each of them becomes a kept one.
  if (windows_.size() + pending_.size() < kMostWindowsKept) return true;
  const std::vector<BlockFound>& blocks = findings.Blocks();
  const auto cameGood = [&blocks](const PulseWindow& window) {
    return window.event == "block" && window.index < blocks.size() &&
           blocks[window.index].state == BlockState::kGood;
  };
  // A block that was not good when it was registered may have become good since. Such windows are
  // given up only when room is short. This also shortens pending_, so no iterator into it may be
  // held across a call; Look() registers events before it partitions.
  std::erase_if(windows_, cameGood);
  std::erase_if(pending_, cameGood);
  return windows_.size() + pending_.size() < kMostWindowsKept;
}

void PulseWindows::Register(const std::string& event, std::size_t index, std::uint64_t first,
                            std::uint64_t last, std::uint32_t rate, const TapeFindings& findings) {
  // Events come in tape order, and the map draws the first ones: a later one gets no window
  // once the room is full.
  if (!MakeRoom(findings)) {
    ++notKept_;
    return;
  }
  const auto margin = static_cast<std::uint64_t>(kMarginSeconds * rate);
  PulseWindow window;
  window.event = event;
  window.index = index;
  window.eventFirstSample = first;
  // An end before the start is raised to the start, so the event becomes a single point: 5000 to 0
  // is taken as 5000 to 5000.
  window.eventLastSample = std::max(first, last);
  // The positions are unsigned, so an event nearer to the start of the tape than the margin is cut
  // to 0 instead of wrapping round.
  window.firstSample = first > margin ? first - margin : 0;
  window.lastSample = window.eventLastSample + margin;
  pending_.push_back(std::move(window));
}

// Counts the half waves that start at or after `sample`, from the newest back, and stops at the
// context size, as more makes no difference to the caller. With the newest end at 1000, three
// lengths of 20 and the sample 950, the starts are 980, 960 and 940, so the count is 2.
std::size_t PulseWindows::HalfWavesFrom(std::uint64_t sample, std::uint64_t newestEnd) const {
  const std::uint64_t held = std::min<std::uint64_t>(captured_, kRingHalfWaves);
  std::uint64_t end = newestEnd;
  std::size_t count = 0;
  for (std::uint64_t back = 1; back <= held && count < kContextHalfWaves; ++back) {
    const std::uint32_t length = ring_[(captured_ - back) & kRingMask];
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (length > end || end - length < sample) break;
    end -= length;
    ++count;
  }
  return count;
}

// Walks the ring back from its newest half wave, which ends where the input stands. Kept, in
// tape order: the half waves within the margins of the event, and at least the context on
// either side; then thinned to pairs of extremes.
void PulseWindows::CopyOut(PulseWindow& window, std::uint64_t newestEnd) const {
  std::vector<std::uint64_t> starts;
  std::vector<std::uint32_t> lengths;
  // Only lengths are stored, so each start is found by subtracting from the end of the half wave
  // after it. That makes the walk depend on newestEnd being the end of the newest one.
  const std::uint64_t held = std::min<std::uint64_t>(captured_, kRingHalfWaves);
  std::uint64_t end = newestEnd;
  std::size_t before = 0;
  for (std::uint64_t back = 1; back <= held; ++back) {
    const std::uint32_t length = ring_[(captured_ - back) & kRingMask];
    if (length > end) break;
    const std::uint64_t start = end - length;
    end = start;
    if (start < window.eventFirstSample) ++before;
    // Both limits must be passed: the margin, and the context before the event. The half wave that
    // exceeds the context is not kept itself.
    if (start < window.firstSample && before > kContextHalfWaves) break;
    starts.push_back(start);
    lengths.push_back(length);
  }
  std::reverse(starts.begin(), starts.end());
  std::reverse(lengths.begin(), lengths.end());
  // After the event: what lies within its margin, or the context if that reaches further.
  std::size_t keep = 0;
  std::size_t after = 0;
  // The list may reach from the event to the newest half wave, so it is cut at the far end here,
  // once margin and context are both covered.
  while (keep < starts.size() && (starts[keep] <= window.lastSample || after < kContextHalfWaves)) {
    if (starts[keep] >= window.eventLastSample) ++after;
    ++keep;
  }
  starts.resize(keep);
  lengths.resize(keep);
  if (!starts.empty()) {
    // The range is only ever widened, to take in context beyond the margins. Where the ring holds
    // less than the margins, the range stays as registered.
    window.firstSample = std::min(window.firstSample, starts.front());
    window.lastSample = std::max(window.lastSample, starts.back() + lengths.back());
  }
  // The number before thinning, which can be larger than the number of points stored below.
  window.halfWaves = starts.size();
  if (starts.size() <= kMaxPoints) {
    window.starts = std::move(starts);
    window.lengths = std::move(lengths);
    return;
  }
  const std::size_t buckets = kMaxPoints / 2;
  for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
    // Multiplying before dividing spreads the remainder over the buckets: 10 half waves in 4
    // buckets are split at 0, 2, 5, 7 and 10.
    const std::size_t from = bucket * starts.size() / buckets;
    const std::size_t to = (bucket + 1) * starts.size() / buckets;
    if (from == to) continue;
    std::size_t shortest = from;
    std::size_t longest = from;
    for (std::size_t i = from; i < to; ++i) {
      if (lengths[i] < lengths[shortest]) shortest = i;
      if (lengths[i] > lengths[longest]) longest = i;
    }
    // The two extremes are stored in tape order, so the starts keep rising. If all lengths in a
    // bucket are equal, both indices are the same and one point is stored.
    const std::size_t firstKept = std::min(shortest, longest);
    const std::size_t secondKept = std::max(shortest, longest);
    window.starts.push_back(starts[firstKept]);
    window.lengths.push_back(lengths[firstKept]);
    if (secondKept != firstKept) {
      window.starts.push_back(starts[secondKept]);
      window.lengths.push_back(lengths[secondKept]);
    }
  }
}

std::unique_ptr<PulseWindows> CreatePulseWindows() {
  return std::make_unique<PulseWindows>();
}

}  // namespace Results_ns
