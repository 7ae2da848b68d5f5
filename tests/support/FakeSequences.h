// Test support: stand-ins for the reading machinery around the processing driver and the data
// blocks. The fake block fetching hands out scripted blocks, the fake waves-following-data
// check answers what the script says followed each block, and the fake waves buffer is empty
// once the script is used up. Swap them in with ScopedGlobal.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "engine/datablocks/Datafound.h"
#include "engine/sequences/Datablockfetching.h"
#include "engine/sequences/Wavesequenceprocessing.h"
#include "engine/sequences/Wavesfollowingdataprocessor.h"
#include "engine/waves/Wavesbuffer.h"

namespace TestSupport {

/// What the driver finds after a block: a one bit (carrier tone), a zero bit (a start bit:
/// data follows at once) or neither.
enum class AfterBlock : std::uint8_t { Carrier, StartBit, Nothing };

/// One block as the fetching delivers it, and what follows it on the tape.
struct ScriptedBlock {
  std::vector<std::uint8_t> bytes;
  AfterBlock after = AfterBlock::Carrier;
};

/// Delivers one scripted block per FetchBlock into the data queue; an exhausted script
/// delivers nothing, as at the end of a recording.
class FakeDataBlockFetching : public WaveSequenceProcessing_ns::DataBlockFetching {
 public:
  WaveSequenceProcessing_ns::FetchEnd FetchBlock() override {
    ++fetches;
    if (beforeFetch) beforeFetch();
    if (script.empty()) return WaveSequenceProcessing_ns::FetchEnd::kBlockOrEnd;
    const ScriptedBlock& block = script.front();
    DataBlockProcessing_ns::DataQueue().assign(block.bytes.begin(), block.bytes.end());
    lastAfter = block.after;
    script.pop_front();
    return WaveSequenceProcessing_ns::FetchEnd::kBlockOrEnd;
  }
  void BlockFinished() override { ++blocksFinished; }
  void ReadBytesAtOnce() override { ++readsAtOnce; }
  bool StartedWithoutCarrier() const override { return false; }

  std::deque<ScriptedBlock> script;
  /// Runs at the start of every fetch: what the reading machinery would do before the block.
  std::function<void()> beforeFetch;
  AfterBlock lastAfter = AfterBlock::Carrier;
  int fetches = 0;
  int blocksFinished = 0;
  int readsAtOnce = 0;
};

/// Answers what followed the last block; Examine takes the answer from `next`.
class FakeWavesFollowingData : public WaveSequenceProcessing_ns::WavesFollowingDataProcessor {
 public:
  explicit FakeWavesFollowingData(const AfterBlock* next = nullptr) : next_(next) {}
  void Examine() override {
    ++examinations;
    after = next_ != nullptr ? *next_ : after;
    examined = true;
  }
  bool FollowedByCarrier() const override { return examined && after == AfterBlock::Carrier; }
  bool FollowedByZero() const override { return examined && after == AfterBlock::StartBit; }
  void Reset() override { examined = false; }

  /// The answer used when no source of answers was given.
  AfterBlock after = AfterBlock::Carrier;
  bool examined = false;
  int examinations = 0;

 private:
  const AfterBlock* next_;
};

/// Empty once the fetching's script is used up; the driver asks nothing else of it.
class FakeWavesBuffer : public WavesInput_ns::WavesBuffer {
 public:
  explicit FakeWavesBuffer(const FakeDataBlockFetching& fetching) : fetching_(fetching) {}
  bool Empty() const override { return fetching_.script.empty(); }
  std::int16_t Size() const override { return Empty() ? 0 : kLookAhead; }
  void PadToLookAhead() override {}
  std::uint64_t LengthOfFirst(std::int8_t) const override { return 0; }
  std::uint64_t TotalLength() const override { return 0; }
  WavesInput_ns::Wave Front() const override { return {}; }
  WavesInput_ns::Wave Second() const override { return {}; }
  WavesInput_ns::Wave Back() const override { return {}; }
  WavesInput_ns::Wave At(std::int8_t) const override { return {}; }
  void Fill() override {}
  void ShiftPhase() override {}
  void Advance() override {}
  void Consume(std::int32_t) override {}
  void ConsumeCurrentByte() override {}
  void AdvanceBetweenSequences(bool) override {}
  void PopFront() override {}

 private:
  const FakeDataBlockFetching& fetching_;
};

/// A fixed position of the byte that ended the block.
class FakeSamplesInputPosition : public WaveSequenceProcessing_ns::SamplesInputPosition {
 public:
  std::int64_t PulseNumber() const override { return pulseNumber; }
  double Time() const override { return timeSeconds; }
  void Update() override {}
  void Reset() override { ++resets; }

  std::int64_t pulseNumber = 0;
  double timeSeconds = 0.0;
  int resets = 0;
};

}  // namespace TestSupport
