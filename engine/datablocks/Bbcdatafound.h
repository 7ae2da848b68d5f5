// BBC standard blocks: header and data checked by their CRCs, written as implicit-format data,
// listed in the LOG; defective blocks written as read and gathered in the fragments store.
// Data blocks stage.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/datablocks/Datafound.h"

namespace DataBlockProcessing_ns {

/// The layout, CRC checks and listing line of a BBC block, on any byte store.
class BBCStandardBlockMixIn : public virtual DataFoundMixIn {
 public:
  /// True when the block is defective; with messages it reports the flag and trailing bytes.
  bool ValidateBlock(const ByteStore& store, bool withMessages) const;
  /// The "Found : " line and the counts.
  void ListBlock(const ByteStore& store);
  bool StoreHeaderComplete(const ByteStore& store) const;
  bool StoreLastBlock(const ByteStore& store) const;
  int StoreBlockNumber(const ByteStore& store) const;

 protected:
  bool newFile_ = true;
  std::int32_t expectedBlockNumber_ = 0;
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
  void CompleteFromFragments();
  void ReportMisread();
  void ClearFragments();

 private:
  ByteStore fragments_;
};
extern BBCDataFragmentsFound* gBBCDataFragmentsFound;
std::unique_ptr<BBCDataFragmentsFound> CreateBBCDataFragmentsFound();

/// CRC-16 of BBC tape blocks: polynomial 0x1021, initial 0, most significant bit first.
std::uint16_t BuildCRC(const ByteStore& store, std::size_t begin, std::size_t end);

}  // namespace DataBlockProcessing_ns
