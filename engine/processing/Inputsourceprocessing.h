// The processing driver: walks the recording block by block, hands each block to its handler
// and prepares the next; with the per-block baud rates (option -y).
// Processing stage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/Noncopyable.h"

namespace InputSourceProcessing_ns {

class InputSourceProcessing : Common_ns::noncopyable {
 public:
  virtual ~InputSourceProcessing() = default;
  /// Walks the whole recording.
  virtual void Process() = 0;
};
extern InputSourceProcessing* gInputSourceProcessing;
std::unique_ptr<InputSourceProcessing> CreateInputSourceProcessing();

/// The one place where a block's reading is set up from the options: its data format (-z) and
/// its baud rate (-y, or the rate the automatic choice planned). Before the first block, an
/// entry for it takes effect as it stands.
void ApplyFirstBlockFormats();
/// After a block has been handled, or after the check byte that ends an Atom data block: the
/// entries for the block now due; a format change with no carrier tone in between makes its
/// bytes follow at once.
void ApplyNextBlockFormats();
/// After the check byte that ends an Atom data block, inside an Atom run: the run's Atom form
/// comes back and the entries for the block due next take effect. The driver set up neither
/// after the data block, because the check byte still belonged to it.
void RestoreFormatsAfterAtomCheckByte();
/// Inside an Atom run, right after a check byte: a block listed by option -u (or planned by the
/// automatic choice) is read at once, without a leading carrier tone, as a data block.
void ReadNextBlockAtOnceIfListed();
/// After a fetch that stopped at the check byte of an Atom data block: the two steps above,
/// before the fetch goes on.
void SetUpBlockAfterAtomCheckByte();

/// The baud rate of each block from option -y on; chunk 0x0117 when it changes.
/// A block of the reading that the automatic choice settled on: where it ends and its rate.
struct BaudRatePlanEntry {
  std::uint64_t blockEnd = 0;
  std::int16_t baudRate = 0;
};

class BaudRateFormats : Common_ns::noncopyable {
 public:
  virtual ~BaudRateFormats() = default;
  virtual bool HasBaudRateFormat(std::int16_t blockNumber) const = 0;
  virtual void AddBaudRateFormat(std::int16_t blockNumber, std::int16_t baudRate) = 0;
  virtual void ApplyBaudRateFormat() = 0;
  /// Some -y entry was given.
  virtual bool HasEntries() const = 0;
  /// Without -y entries: each block is read at the rate of the planned block that ends next
  /// (at least the margin past the front of the waves buffer), and a change takes effect as
  /// the same -y entry would.
  virtual void FollowPlan(std::vector<BaudRatePlanEntry> plan, std::uint64_t marginSamples) = 0;
  /// "Baud rate chosen automatically; the same as -y ... ." with its line end, or "" when the
  /// plan changed nothing.
  virtual std::string AutomaticChoiceText() const = 0;
};
extern BaudRateFormats* gBaudRateFormats;
std::unique_ptr<BaudRateFormats> CreateBaudRateFormats();

}  // namespace InputSourceProcessing_ns
