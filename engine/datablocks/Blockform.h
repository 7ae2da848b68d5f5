// The block form: how the block now being read is understood and written (BBC, Atom or a
// defined data format; baud rate) and which block and file the run has reached.
// Data blocks stage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/common/Noncopyable.h"
#include "engine/datablocks/Blockkinds.h"

namespace InputSourceProcessing_ns {

/// The two baud rates of Acorn tapes: 1200 (the usual one) and 300 (the slower, sturdier one).
inline constexpr std::int16_t kBaudRate1200 = 1200;
inline constexpr std::int16_t kBaudRate300 = 300;
/// Blocks are counted from 1; the schedules of options -y, -z and -u start at this one.
inline constexpr std::int16_t kFirstBlock = 1;

class BlockForm : Common_ns::noncopyable {
 public:
  virtual ~BlockForm() = default;
  /// The kind of the block being read (BBC, Atom or a defined format).
  virtual DataBlockProcessing_ns::BlockKind Kind() const = 0;
  virtual void SetKind(DataBlockProcessing_ns::BlockKind kind) = 0;
  virtual bool IsStandardBlock() const = 0;
  /// Makes the block a BBC block; false makes a BBC block one of a defined format.
  virtual void SetBBCBlock(bool isBBC) = 0;
  virtual bool IsBBCBlock() const = 0;
  /// Makes the block an Atom block; false makes an Atom block one of a defined format.
  virtual void SetAtomBlock(bool isAtom) = 0;
  virtual bool IsAtomBlock() const = 0;
  virtual void SetImplicitFormat(bool isImplicit) = 0;
  virtual bool IsImplicitFormat() const = 0;
  virtual void ExpectAtomHeader() = 0;
  virtual void ExpectAtomData() = 0;
  virtual bool AtomHeaderExpected() const = 0;
  virtual void SetDataBits(std::uint8_t bits) = 0;
  virtual std::uint8_t DataBits() const = 0;
  virtual void SetParity(char parity) = 0;
  virtual char Parity() const = 0;
  /// Stop bits of the defined format; -1 for Atom blocks.
  virtual void SetStopBits(std::int8_t bits) = 0;
  virtual std::int8_t StopBits() const = 0;
  virtual void NextBlock() = 0;
  virtual std::int16_t BlockNumber() const = 0;
  virtual void NextFile() = 0;
  virtual std::int16_t FileNumber() const = 0;
  virtual void SetDataFollows(bool follows) = 0;
  virtual bool DataFollows() const = 0;
  virtual void SetBaudRate300() = 0;
  virtual void SetBaudRate1200() = 0;
  virtual std::int16_t BaudRate() const = 0;
  /// One of 7E1 7E2 7O1 7O2 8E1 8N1 8N2 8O1 ATM BBC (case-sensitive).
  virtual bool IsValidFormat(const std::string& name) const = 0;
  virtual std::string DefaultFormatName() const = 0;
  virtual std::string BBCFormatName() const = 0;
  virtual std::string AtomFormatName() const = 0;
  /// Data bits, parity and stop bits as three characters, e.g. "8E1".
  virtual std::string FormatName() const = 0;
  virtual void ClearAtomBlock() = 0;
};
extern BlockForm* gBlockForm;
std::unique_ptr<BlockForm> CreateBlockForm();

}  // namespace InputSourceProcessing_ns
