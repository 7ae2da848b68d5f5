// Test support: a block form whose baud rate and file number a test sets directly, including
// rates that the real one never holds. Swap it in for gBlockForm with a ScopedGlobal.
#pragma once

#include <cstdint>
#include <string>

#include "engine/datablocks/Blockform.h"

namespace TestSupport {

// Answers as a standard BBC block in 8N1 whatever it is told, so code under test sees one steady
// format. The setters for kind, parity, data bits and the like are empty, and their getters return
// constants. Only the baud rate and the two counters hold state, in public fields that a test may
// write directly and that the overrides read and change.
class FakeBlockForm final : public InputSourceProcessing_ns::BlockForm {
 public:
  // The setters can store only 300 or 1200 here; a test that writes the field itself can have
  // BaudRate return any 16-bit value.
  std::int16_t baudRate = 1200;
  std::int16_t fileNumber = 1;
  std::int16_t blockNumber = 1;

  DataBlockProcessing_ns::BlockKind Kind() const override {
    return DataBlockProcessing_ns::BlockKind::kBBC;
  }
  void SetKind(DataBlockProcessing_ns::BlockKind) override {}
  bool IsStandardBlock() const override { return true; }
  void SetBBCBlock(bool) override {}
  bool IsBBCBlock() const override { return true; }
  void SetAtomBlock(bool) override {}
  bool IsAtomBlock() const override { return false; }
  void SetImplicitFormat(bool) override {}
  bool IsImplicitFormat() const override { return true; }
  void ExpectAtomHeader() override {}
  void ExpectAtomData() override {}
  bool AtomHeaderExpected() const override { return false; }
  void SetDataBits(std::uint8_t) override {}
  std::uint8_t DataBits() const override { return 8; }
  void SetParity(char) override {}
  char Parity() const override { return 'N'; }
  void SetStopBits(std::int8_t) override {}
  std::int8_t StopBits() const override { return 1; }
  void NextBlock() override { ++blockNumber; }
  std::int16_t BlockNumber() const override { return blockNumber; }
  // Leaves blockNumber as it is: from file 1, block 3 this goes to file 2, still block 3, unless
  // the test resets the block itself.
  void NextFile() override { ++fileNumber; }
  std::int16_t FileNumber() const override { return fileNumber; }
  void SetDataFollows(bool) override {}
  bool DataFollows() const override { return false; }
  void SetBaudRate300() override { baudRate = 300; }
  void SetBaudRate1200() override { baudRate = 1200; }
  std::int16_t BaudRate() const override { return baudRate; }
  bool IsValidFormat(const std::string&) const override { return true; }
  std::string DefaultFormatName() const override { return "8N1"; }
  std::string BBCFormatName() const override { return "BBC"; }
  std::string AtomFormatName() const override { return "ATM"; }
  std::string FormatName() const override { return "8N1"; }
  void ClearAtomBlock() override {}
};

}  // namespace TestSupport
