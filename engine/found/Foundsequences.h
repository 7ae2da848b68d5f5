// Found sequences: carrier tones, gaps, security waves and the current byte as the wave
// sequence processing found them, kept until each stretch ends and then written to the UEF
// file and reported; and the measured base frequency of every run of data. Found stage.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/common/Noncopyable.h"

namespace FoundSequences_ns {

/// A run of data: its nominal length in quarters of a base-frequency cycle (a short wave is 2,
/// a long wave 4, a short half 1, a long half 2) and its measured length in samples.
struct DataDuration {
  std::int32_t quarterCycles = 0;
  std::int32_t samples = 0;
};

/// The runs of data a reading is measuring. They belong to one reading: the engine owns them,
/// and a trial reading has its own, so that it leaves the run it interrupts as it found it.
struct DataDurations {
  /// The data read since the last base-frequency chunk was begun.
  DataDuration current;
  /// The copy of current taken when a block's bytes start.
  DataDuration blockStart;
};
extern DataDurations* gDataDurations;
inline DataDuration& CurrentDuration() {
  return gDataDurations->current;
}
inline DataDuration& BlockStartDuration() {
  return gDataDurations->blockStart;
}

void Subtract(DataDuration& a, const DataDuration& b);
void Add(DataDuration& a, const DataDuration& b);
/// Adds the current byte: its base cycles x 4 (truncated) and the samples of its waves.
void AddCurrentByte(DataDuration& d);
void Clear(DataDuration& d);
std::int32_t Samples(const DataDuration& d);
bool IsEmpty(const DataDuration& d);
/// sample rate / (samples / (quarter cycles x 0.25)), in extended precision.
long double MeasuredBaseFrequency(const DataDuration& d);
/// The same for any span of quarter cycles and samples (the mean rate measures a whole tape).
long double MeasuredBaseFrequency(long double quarterCycles, long double samples);
/// Patches the open base-frequency placeholder with the run's measured frequency.
void WriteBaseFrequency(const DataDuration& d);
/// WriteBaseFrequency, Clear, then a new placeholder.
void EndDataRun(DataDuration& d);

class CarrierToneData : Common_ns::noncopyable {
 public:
  virtual ~CarrierToneData() = default;
  virtual void ClearCarrier() = 0;
  virtual void SetDummyByteFlag() = 0;
  virtual void StartAfterDummyByte() = 0;
  virtual void SetCarrierLength(std::int32_t waves) = 0;
  /// A tone begins with the first `waves` waves at the front of the waves buffer, which span
  /// `samples` samples.
  virtual void StartCarrier(std::int32_t waves, std::uint64_t samples) = 0;
  /// The wave at the front of the waves buffer, `samples` long, belongs to the tone.
  virtual void AddCarrierWave(std::uint64_t samples) = 0;
  virtual void SubtractCarrierWaves(std::int32_t waves) = 0;
  virtual void ClearCarrierLength() = 0;
  virtual void SubtractWavesBeforeDummyByte(std::int32_t waves) = 0;
  /// Chunk(s) 0x0110 and the LOG line; then ClearCarrierLength.
  virtual void WriteCarrier() = 0;
  /// Chunk 0x0111 (and 0x0110 for what does not fit) and the LOG lines.
  virtual void WriteCarrierWithDummyByte() = 0;
  virtual bool HasDummyByte() const = 0;
  virtual std::int32_t CarrierLength() const = 0;
  virtual std::int32_t LengthBeforeDummyByte() const = 0;
};
extern CarrierToneData* gCarrierToneData;
std::unique_ptr<CarrierToneData> CreateCarrierToneData();

class Gap : Common_ns::noncopyable {
 public:
  virtual ~Gap() = default;
  /// Samples of gap counted so far.
  virtual std::uint32_t GapLength() const = 0;
  virtual void AddToGap(std::uint64_t samples) = 0;
  virtual void ClearGap() = 0;
  virtual void SetGapToDataDuration() = 0;
  virtual void SubtractDataDuration() = 0;
  virtual void WriteAndClearGap() = 0;
  /// Chunk 0x0116 in seconds, the LOG lines and the dropout warning.
  virtual void WriteGap() = 0;
};
extern Gap* gGap;
std::unique_ptr<Gap> CreateGap();

class SecurityWavesData : Common_ns::noncopyable {
 public:
  virtual ~SecurityWavesData() = default;
  virtual void AddLongWave() = 0;
  virtual void AddShortWave() = 0;
  /// Removes the last CarrierLength() entries: they turned out to start a carrier tone.
  virtual void RemoveCarrierStart() = 0;
  virtual void ClearSecurityWaves() = 0;
  /// Chunk 0x0114 and the LOG lines; only called when the list is not empty.
  virtual void WriteSecurityWaves() = 0;
  virtual void SetStartsWithPulse() = 0;
  virtual void SetEndsWithPulse() = 0;
  virtual std::int32_t SecurityWaveCount() const = 0;
  virtual bool NoSecurityWaves() const = 0;
};
extern SecurityWavesData* gSecurityWavesData;
std::unique_ptr<SecurityWavesData> CreateSecurityWavesData();

/// The byte most recently framed.
class CurrentByte : Common_ns::noncopyable {
 public:
  virtual ~CurrentByte() = default;
  virtual void ClearByte() = 0;
  virtual void SetByteValue(std::uint8_t value) = 0;
  virtual std::uint8_t ByteValue() const = 0;
  virtual void SetByteLength(std::uint8_t waves, float baseCycles) = 0;
  virtual std::uint8_t ByteWaves() const = 0;
  virtual float ByteBaseCycles() const = 0;
  virtual void SetInvalidWave() = 0;
  virtual bool InvalidWave() const = 0;
  virtual void SetUnreadable() = 0;
  virtual bool Unreadable() const = 0;
};
extern CurrentByte* gCurrentByte;
std::unique_ptr<CurrentByte> CreateCurrentByte();

}  // namespace FoundSequences_ns
