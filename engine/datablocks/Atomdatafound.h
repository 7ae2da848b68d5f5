// Acorn Atom blocks: a header block and a data block followed directly by a check byte, the
// sum of every byte of both; and the Atom state that the first-byte logic asks on every tape.
// Data blocks stage.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/datablocks/Datafound.h"

namespace DataBlockProcessing_ns {

/// The Atom handler: alternates between header and data blocks, writes both as defined-format
/// data (8, 'N', -1) and lists each header.
class AtomDataFound : public DataFoundPolymorphicInterface, public virtual DataFoundMixIn {
 public:
  /// More than 13 and at most 26 bytes, a name of 1 to 13 bytes and all the numbers after it.
  bool HeaderComplete() const override;
  /// Bit 7 of the header's flag byte is clear; only for a complete header.
  bool LastBlock() const override;
  /// While a header is expected: reports a block that does not begin with four '*'.
  void CheckBlockStart() override;
  /// Sums the header; true when the header is NOT complete.
  bool StartChecksum();
  /// Adds the data block to the sum of its header.
  void ContinueChecksum();
  /// Chunk 0x0104 and the "Found : " line.
  void WriteHeaderBlock();
  /// Chunk 0x0104 and "Atom data format data block written."
  void WriteDataBlock();
  /// Chunk 0x0104, the integrity message and BEL.
  void WriteDefectiveHeader();
  /// Bit 6 of the header's flag byte: a data block belongs to this header.
  bool DataBlockFollows() const;
};
extern AtomDataFound* gAtomDataFound;
std::unique_ptr<AtomDataFound> CreateAtomDataFound();

class AtomChecksum : Common_ns::noncopyable {
 public:
  virtual ~AtomChecksum() = default;
  /// Compares the check byte with the sum once a header and its data were summed.
  virtual void CheckByte(std::uint8_t byte) = 0;
  virtual void StartChecksum(const ByteStore& bytes) = 0;
  virtual void ContinueChecksum(const ByteStore& bytes) = 0;
  /// How many check bytes so far were compared and matched their sum.
  virtual std::uint32_t MatchedCheckBytes() const = 0;
};
extern AtomChecksum* gAtomChecksum;
std::unique_ptr<AtomChecksum> CreateAtomChecksum();

class AtomDataBlock : Common_ns::noncopyable {
 public:
  virtual ~AtomDataBlock() = default;
  /// After an Atom data block's check byte: the run's Atom form comes back (nothing outside a
  /// run). The entries for the block due next are the driver's to apply
  /// (InputSourceProcessing_ns::RestoreFormatsAfterAtomCheckByte).
  virtual void RestoreAtomFormat() = 0;
  /// Inside an Atom run, right after a check byte: the block now due follows without a leading
  /// carrier tone (listed by -u, or planned by the automatic choice). The driver then has it
  /// read at once, as a data block.
  virtual bool NextBlockWithoutCarrier() = 0;
  virtual void BeginAtomRun() = 0;
  virtual void EndAtomRun() = 0;
  virtual bool AtomRunActive() const = 0;
  virtual bool NoAtomRun() const = 0;
  virtual void ExpectCheckByte() = 0;
  virtual bool CheckByteExpected() const = 0;
};
extern AtomDataBlock* gAtomDataBlock;
std::unique_ptr<AtomDataBlock> CreateAtomDataBlock();

/// The blocks listed by option -u: Atom blocks without a leading carrier tone. Without -u, the
/// automatic choice may plan such blocks; each then gets its entry as the reading reaches it.
class AtomLeadingCarrierTone : Common_ns::noncopyable {
 public:
  virtual ~AtomLeadingCarrierTone() = default;
  virtual bool HasLeadingCarrierEntry(std::int16_t blockNumber) const = 0;
  virtual void AddBlockWithoutLeadingCarrier(std::int16_t blockNumber) = 0;
  /// The block form's current block is not in the set.
  virtual bool HasLeadingCarrierTone() const = 0;
  /// Some -u entry was given.
  virtual bool HasEntries() const = 0;
  /// For the trial reading that looks for such blocks: every block that follows a check byte
  /// is read as if -u listed it.
  virtual void ReadEveryBlockAtOnce() = 0;
  /// Where a block follows a check byte without a carrier tone: the front of the waves buffer
  /// right after each such check byte, in order, and how far the reading may lie from it.
  virtual void FollowPlan(std::vector<std::uint64_t> afterCheckBytes,
                          std::uint64_t toleranceSamples) = 0;
  /// Right after a check byte: when the front lies where the plan has one, the block now due
  /// gets the entry, exactly as -u would give it.
  virtual void FollowPlanHere() = 0;
  /// The entries the plan gave, in the order of the tape.
  virtual const std::vector<std::int16_t>& ChosenBlocks() const = 0;
};
extern AtomLeadingCarrierTone* gAtomLeadingCarrierTone;
std::unique_ptr<AtomLeadingCarrierTone> CreateAtomLeadingCarrierTone();

}  // namespace DataBlockProcessing_ns
