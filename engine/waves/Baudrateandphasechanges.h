// The per-run schedules that adjust wave identification to one recording: the wavelength
// calibration per file (option -s, or the measured mean rate) and the phase changes
// (option -w, chunk 0x0115). Waves stage.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/common/Noncopyable.h"

namespace WavesInput_ns {

/// Files and blocks of a tape are counted from 1; the schedules of options -s, -y and -z start
/// at these.
inline constexpr std::int16_t kFirstFile = 1;

class BaudRateChanges : Common_ns::noncopyable {
 public:
  virtual ~BaudRateChanges() = default;
  /// Inserts (file -> rate, not applied); an existing entry stays unchanged.
  virtual void Add(std::int16_t fileNumber, std::int16_t rate) = 0;
  /// Standard edition: measures the mean rate over the whole input, rewinds, adds it for
  /// file 1. Pellino edition: adds (1, 1200).
  virtual void MeasureMeanRate() = 0;
  virtual bool Contains(std::int16_t fileNumber) const = 0;
  virtual bool PendingForCurrentFile() const = 0;
  virtual std::int16_t RateForCurrentFile() const = 0;
  /// Marks the current file's entry applied and reports "Expected baud rate is ...".
  virtual void MarkApplied() = 0;
  /// Standard edition: the mean rate over the whole input as the waves buffer now pairs it,
  /// measured without a report; the input is rewound. Adds nothing.
  virtual std::int16_t MeasuredMeanRate() = 0;
  /// The console line of MeasureMeanRate, for a measurement made before without it.
  virtual void ReportMeasurement() const = 0;
};
extern BaudRateChanges* gBaudRateChanges;
std::unique_ptr<BaudRateChanges> CreateBaudRateChanges();

class PhaseChanges : Common_ns::noncopyable {
 public:
  virtual ~PhaseChanges() = default;
  virtual void Add(std::int32_t sampleNumber, std::int16_t degrees) = 0;
  virtual bool Contains(std::int32_t sampleNumber) const = 0;
  virtual bool ChangeDue() const = 0;
  /// The initial pairing without writing a chunk.
  virtual void ApplyInitial() = 0;
  /// Adds (0, 0) unless sample 0 has an entry, then the initial pairing with chunk 0x0115.
  virtual void ApplyInitialAndWrite() = 0;
  virtual void ApplyNext() = 0;
  /// Some entry was given (option -w) or chosen.
  virtual bool HasEntries() const = 0;
  /// The phase that the reading starts with: the entry for sample 0, else 0.
  virtual std::int16_t StartPhase() const = 0;
  /// Pairs the pulses in the waves buffer as the initial pairing for these degrees would,
  /// without writing and without moving on in the schedule.
  virtual void PairAs(std::int16_t degrees) = 0;
  /// The entries were chosen by the converter, not given with -w: the tape as found records
  /// the changes they make as automatic ones.
  virtual void MarkChosenAutomatically() {}
};
extern PhaseChanges* gPhaseChanges;
std::unique_ptr<PhaseChanges> CreatePhaseChanges();

}  // namespace WavesInput_ns
