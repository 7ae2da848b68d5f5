// The waves buffer: a fixed ring of waves whose front is the current wave, kept 88 waves ahead
// of the decoder so that the longest byte frame can be read without fetching. Phase changes
// and wavelength calibrations take effect when it advances between sequences. Waves stage.
#include "engine/waves/Wavesbuffer.h"

#include <array>
#include <cstddef>
#include <stdexcept>

#include "engine/common/Globals.h"
#include "engine/common/Interruption.h"
#include "engine/found/Foundsequences.h"
#include "engine/results/Pulsewindows.h"
#include "engine/waves/Baudrateandphasechanges.h"
#include "engine/waves/Pulsefetching.h"
#include "engine/waves/Wavefetching.h"

namespace WavesInput_ns {

WavesBuffer* gWavesBuffer = nullptr;

namespace {

constexpr char kBufferOverflow[] = "The waves buffer is full";

// Room for the look-ahead plus the wave a phase shift adds, with ample margin; a power of two
// so that a ring index is a mask.
constexpr std::size_t kCapacityWaves = 256;
static_assert((kCapacityWaves & (kCapacityWaves - 1)) == 0);
static_assert(kCapacityWaves > 2 * WavesBuffer::kLookAhead);

class WavesBufferImplementation final : public WavesBuffer {
 public:
  WavesBufferImplementation() : isPellino_(Globals_ns::IsPellino()) {}

  bool Empty() const override { return size_ == 0; }
  std::int16_t Size() const override { return static_cast<std::int16_t>(size_); }

  void PadToLookAhead() override {
    while (size_ < static_cast<std::size_t>(kLookAhead)) {
      PushBack(Wave());
    }
  }

  std::uint64_t LengthOfFirst(std::int8_t count) const override {
    return SumOfLengths(count < 0 ? 0 : static_cast<std::size_t>(count));
  }
  std::uint64_t TotalLength() const override { return SumOfLengths(size_); }

  Wave Front() const override { return Slot(0); }
  Wave Second() const override { return Slot(1); }
  Wave Back() const override { return Slot(size_ - 1); }
  // A position past the waves held reads as no wave, never as a stale slot of the ring: the
  // bit after a block is examined at 300 baud with as few as 2 waves left at the end of input.
  Wave At(std::int8_t index) const override {
    const auto position = static_cast<std::size_t>(index);
    return position < size_ ? Slot(position) : Wave();
  }

  // Every reading of the recording begins here: whether the map wants the half waves is looked
  // up once for the whole reading.
  void Fill() override {
    capturing_ = Results_ns::gPulseWindows != nullptr && Results_ns::gPulseWindows->Enabled();
    Refill(kLookAhead);
    PadToLookAhead();
  }

  // Re-pairing by one half wave: with the pulses a0 b0 ... an bn held as (a0, b0) ... (an, bn)
  // and the next pulse p, the waves become (0, a0), (b0, a1), ..., (bn, p). The first wave is
  // then only a half wave, and one wave more is held.
  void ShiftPhase() override {
    const auto pulse = static_cast<std::uint32_t>(gPulseFetching->Fetch());
    PushBack(Wave(pulse, 0));
    CaptureBack();
    for (std::size_t i = size_ - 1; i > 0; --i) {
      Wave& wave = Slot(i);
      const std::uint32_t first = wave.firstHalf;
      wave.firstHalf = Slot(i - 1).secondHalf;
      wave.secondHalf = first;
    }
    Wave& front = Slot(0);
    front.secondHalf = front.firstHalf;
    front.firstHalf = 0;
  }

  // Refill(1) without its loop, the interruption check included: this runs for nearly every
  // wave of the recording.
  void Advance() override {
    PopFront();
    Interruption_ns::CheckForInterruption();
    const Wave wave = gWaveFetching->Fetch();
    if (wave.Length() != 0) {
      PushBack(wave);
      CaptureBack();
    }
  }

  void Consume(std::int32_t waves) override {
    if (waves <= 0) {
      return;
    }
    const std::size_t removed =
        static_cast<std::size_t>(waves) < size_ ? static_cast<std::size_t>(waves) : size_;
    head_ = (head_ + removed) & kMask;
    size_ -= removed;
    Refill(waves);
  }

  void ConsumeCurrentByte() override { Consume(FoundSequences_ns::gCurrentByte->ByteWaves()); }

  void AdvanceBetweenSequences(bool noDataMeasured) override {
    if (!isPellino_ && noDataMeasured && gPhaseChanges->ChangeDue()) {
      PopFront();
      const std::size_t held = size_;
      gPhaseChanges->ApplyNext();
      // A change to the phase already in force shifts nothing, so nothing took the place of
      // the wave just removed: fetch it, or the look-ahead would shrink and padding would
      // later put a zero-length wave into live data.
      if (size_ == held) {
        Refill(1);
      }
    } else {
      Advance();
    }
    if (noDataMeasured) {
      gWaveMean->CalibrateForFile();
    }
  }

  void PopFront() override {
    if (size_ != 0) {
      head_ = (head_ + 1) & kMask;
      --size_;
    }
  }

 private:
  static constexpr std::size_t kMask = kCapacityWaves - 1;

  Wave& Slot(std::size_t index) { return waves_[(head_ + index) & kMask]; }

  // Every half wave fetched goes to the pulse windows of the map when the map was asked for.
  // It is taken from the wave just stored, after the store: without -m the per-wave cost is
  // one test of a member, and nothing has to be kept for it across the store.
  void CaptureBack() const {
    if (!capturing_) [[likely]] {
      return;
    }
    const Wave& wave = Slot(size_ - 1);
    Results_ns::PulseWindows& windows = *Results_ns::gPulseWindows;
    if (wave.firstHalf != 0) windows.Capture(wave.firstHalf);
    if (wave.secondHalf != 0) windows.Capture(wave.secondHalf);
  }
  const Wave& Slot(std::size_t index) const { return waves_[(head_ + index) & kMask]; }

  void PushBack(const Wave& wave) {
    if (size_ == kCapacityWaves) {
      throw std::logic_error(kBufferOverflow);
    }
    Slot(size_) = wave;
    ++size_;
  }

  // Fetches the given number of waves. Once the input is exhausted the fetchers return waves
  // of length 0: the first of them, and whatever was fetched after it, is not kept, so the
  // buffer stops growing and shrinks from then on.
  //
  // Every wave the decoder and the mean-rate measurement take passes through here, so this is
  // where a console control signal stops them. No chunk write is ever under way when the
  // buffer refills: chunks are written by single calls that fetch no waves, and the signal
  // handler itself writes nothing, so the UEF data holds only whole chunks when it is thrown.
  void Refill(std::int32_t waves) {
    Interruption_ns::CheckForInterruption();
    bool exhausted = false;
    for (std::int32_t i = 0; i < waves; ++i) {
      const Wave wave = gWaveFetching->Fetch();
      if (exhausted) {
        continue;
      }
      if (wave.Length() == 0) {
        exhausted = true;
        continue;
      }
      PushBack(wave);
      CaptureBack();
    }
  }

  // The findings ask where the front lies at every carrier tone and gap they note, which a
  // reading at the wrong phase makes by the hundred thousand: the waves held lie in at most two
  // stretches of the ring, each summed straight through memory.
  std::uint64_t SumOfLengths(std::size_t count) const {
    if (count > size_) {
      count = size_;
    }
    const std::size_t toEnd = kCapacityWaves - head_;
    const std::size_t first = count < toEnd ? count : toEnd;
    return SumOfStretch(waves_.data() + head_, first) + SumOfStretch(waves_.data(), count - first);
  }

  static std::uint64_t SumOfStretch(const Wave* waves, std::size_t count) {
    std::uint64_t samples = 0;
    for (std::size_t i = 0; i < count; ++i) {
      samples += waves[i].Length();
    }
    return samples;
  }

  bool isPellino_;
  bool capturing_ = false;
  std::array<Wave, kCapacityWaves> waves_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace

std::unique_ptr<WavesBuffer> CreateWavesBuffer() {
  return std::make_unique<WavesBufferImplementation>();
}

std::uint64_t FrontPosition() {
  const std::uint64_t read = gInputSource->Sound().SamplePosition();
  const std::uint64_t ahead = gWavesBuffer->TotalLength();
  return read > ahead ? read - ahead : 0;
}

}  // namespace WavesInput_ns
