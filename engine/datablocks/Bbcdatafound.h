// BBC standard blocks: header and data checked by their CRCs, written as implicit-format data,
// listed in the LOG; defective blocks written as read and gathered in the fragments store.
// Data blocks stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/datablocks/Datafound.h"

namespace DataBlockProcessing_ns {

/// The layout, CRC checks and listing line of a BBC block, on any byte store; and the fixed
/// carrier tones and gap that the Pellino edition writes around the blocks.
class BBCStandardBlockMixIn : public virtual DataFoundMixIn {
 public:
  /// True when the block is defective; with messages (standard edition) it reports a wrong
  /// empty-block flag and bytes following the data CRC.
  bool ValidateBlock(const ByteStore& store, bool withMessages) const;
  /// The "Found : " line and the counts; in the Pellino edition first the block sequence check.
  void ListBlock(const ByteStore& store);
  /// The store holds the whole header up to and including the header CRC.
  bool StoreHeaderComplete(const ByteStore& store) const;
  /// Bit 7 of the block flag; only for a complete header.
  bool StoreLastBlock(const ByteStore& store) const;
  /// The block number field; only for a store that holds it.
  int StoreBlockNumber(const ByteStore& store) const;
  /// The store holds at least the first byte of the block-length field.
  bool StoreReachesBlockLength(const ByteStore& store) const;

 protected:
  /// Pellino edition: carrier tone 2400 + 9600 waves around a dummy byte before the first block
  /// of a file, else 2400 waves.
  void WriteLeadIn();
  /// Pellino edition, after the last block of a file: carrier tone of 12000 waves, gap of 10 s.
  void WriteLeadOut();
};

class BBCDataFound : public DataFoundPolymorphicInterface,
                     public BBCStandardBlockMixIn,
                     public virtual DataFoundMixIn {
 public:
  virtual void WriteBlock() = 0;
  virtual void WriteDefectiveBlock() = 0;
  /// ValidateBlock on the data queue, with messages.
  virtual bool IsDefective() = 0;
  /// The whole data queue as chunk 0x0100, unchecked and unlisted.
  virtual void WriteImplicitFormatBlock() = 0;
};
extern BBCDataFound* gBBCDataFound;
std::unique_ptr<BBCDataFound> CreateBBCDataFound();

/// The fragments store: consecutive defective blocks that together may form a good block.
class BBCDataFragmentsFound : public DataFoundInterface,
                              public BBCStandardBlockMixIn,
                              public virtual DataFoundMixIn {
 public:
  bool HeaderComplete() const override;
  bool LastBlock() const override;
  /// Appends the data queue; throws "Kasprel data block maximum size exceeded" past 131072.
  void AppendFragment();
  bool FragmentsDefective() const;
  /// The store validated as a whole: the note that earlier errors were one split block, then
  /// its listing (Pellino edition: the whole store written as one block, then listed).
  void CompleteFromFragments();
  /// "BLOCK NUMBER nn MISREAD." or "MISREAD A BLOCK.", then BEL (standard edition only).
  void ReportMisread();
  void ClearFragments();
  /// The pieces gathered so far.
  const ByteStore& Fragments() const { return fragments_; }

 private:
  ByteStore fragments_;
};
extern BBCDataFragmentsFound* gBBCDataFragmentsFound;
std::unique_ptr<BBCDataFragmentsFound> CreateBBCDataFragmentsFound();

/// CRC-16 of BBC tape blocks over the bytes [begin, end) of the store: polynomial 0x1021,
/// initial value 0, most significant bit first, no reflection, no final exclusive-or.
std::uint16_t BuildCRC(const ByteStore& store, std::size_t begin, std::size_t end);

}  // namespace DataBlockProcessing_ns
