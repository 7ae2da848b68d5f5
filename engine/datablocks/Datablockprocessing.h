// The data formats of option -z: from which block on the recording is read as BBC blocks,
// Atom blocks or a defined format such as 8E1. Data blocks stage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/Noncopyable.h"

namespace DataBlockProcessing_ns {

/// A block of the reading that the automatic choice settled on: where it ends and whether it
/// is read as an Atom block.
struct DataFormatPlanEntry {
  std::uint64_t blockEnd = 0;
  bool atom = false;
};

class DataFormats : Common_ns::noncopyable {
 public:
  virtual ~DataFormats() = default;
  virtual bool HasDataFormat(std::int16_t blockNumber) const = 0;
  virtual void AddDataFormat(std::int16_t blockNumber, const std::string& name) = 0;
  /// After a block, for the block now due: with a carrier tone after the block (as the driver
  /// examined it) a change takes effect as at a block's start; without one, a changed format's
  /// bytes follow the last block's at once.
  virtual void ApplyForNextBlock(bool followedByCarrier) = 0;
  virtual void ApplyIfChanged() = 0;
  virtual void ApplyDataFormat(std::int16_t blockNumber) = 0;
  /// Some -z entry was given.
  virtual bool HasEntries() const = 0;
  /// Without -z entries: wherever the planned block that ends next (at least the margin past
  /// the front of the waves buffer) is an Atom block and the blocks in force are not, or the
  /// other way round, the block now due gets the entry "ATM" or "BBC", exactly as -z would
  /// give it.
  virtual void FollowPlan(std::vector<DataFormatPlanEntry> plan, std::uint64_t marginSamples) = 0;
  /// "Atom blocks chosen automatically; the same as -z ... ." with its line end (the -u entries
  /// that the plan of blocks without a carrier tone gave after the -z ones), or "" when the
  /// plans changed nothing.
  virtual std::string AutomaticChoiceText() const = 0;
};
extern DataFormats* gDataFormats;
std::unique_ptr<DataFormats> CreateDataFormats();

}  // namespace DataBlockProcessing_ns
