// The block form: how the block now being read is understood and written, and the block and
// file counters of the run. Processing stage.
#include "engine/processing/Blockform.h"

#include <algorithm>
#include <array>

#include "engine/waves/Baudrateandphasechanges.h"

namespace InputSourceProcessing_ns {

namespace {

// Every tape is read as BBC standard blocks at 1200 baud until options -z and -y say otherwise.

constexpr std::size_t kValidFormatCount = 10;

}  // namespace

class BlockFormImplementation final : public BlockForm {
 public:
  bool IsStandardBlock() const override { return IsBBCBlock() || IsAtomBlock(); }
  void SetBBCBlock(bool isBBC) override { bbcBlock = isBBC; }
  bool IsBBCBlock() const override { return bbcBlock; }
  void SetAtomBlock(bool isAtom) override { atomBlock = isAtom; }
  bool IsAtomBlock() const override { return atomBlock; }
  void SetImplicitFormat(bool isImplicit) override { implicitFormat = isImplicit; }
  bool IsImplicitFormat() const override { return implicitFormat; }
  void ExpectAtomHeader() override { atomDataExpected = false; }
  void ExpectAtomData() override { atomDataExpected = true; }
  bool AtomHeaderExpected() const override { return !atomDataExpected; }
  void SetDataBits(std::uint8_t bits) override { dataBits = bits; }
  std::uint8_t DataBits() const override { return dataBits; }
  void SetParity(char parityLetter) override { parity = parityLetter; }
  char Parity() const override { return parity; }
  void SetStopBits(std::int8_t bits) override { stopBits = bits; }
  std::int8_t StopBits() const override { return stopBits; }
  // The counters are 16-bit: a recording with more than 32767 blocks or files wraps them.
  void NextBlock() override { blockNumber = static_cast<std::int16_t>(blockNumber + 1); }
  std::int16_t BlockNumber() const override { return blockNumber; }
  void NextFile() override { fileNumber = static_cast<std::int16_t>(fileNumber + 1); }
  std::int16_t FileNumber() const override { return fileNumber; }
  void SetDataFollows(bool follows) override { dataFollows = follows; }
  bool DataFollows() const override { return dataFollows; }
  void SetBaudRate300() override { baudRate = kBaudRate300; }
  void SetBaudRate1200() override { baudRate = kBaudRate1200; }
  std::int16_t BaudRate() const override { return baudRate; }
  bool IsValidFormat(const std::string& name) const override;
  std::string DefaultFormatName() const override { return defaultFormatName; }
  std::string BBCFormatName() const override { return bbcFormatName; }
  std::string AtomFormatName() const override { return atomFormatName; }
  std::string FormatName() const override;
  void ClearAtomBlock() override { SetAtomBlock(false); }

 private:
  std::int16_t fileNumber = WavesInput_ns::kFirstFile;
  std::int16_t blockNumber = kFirstBlock;
  bool bbcBlock = true;
  bool atomBlock = false;
  bool implicitFormat = true;
  bool atomDataExpected = false;
  std::int16_t baudRate = kBaudRate1200;
  std::uint8_t dataBits = 0;
  std::int8_t stopBits = 0;
  char parity = 0;
  bool dataFollows = false;
  std::string defaultFormatName = "8N1";
  std::string bbcFormatName = "BBC";
  std::string atomFormatName = "ATM";
};

bool BlockFormImplementation::IsValidFormat(const std::string& name) const {
  // Digits sort before capital letters, so the names are in byte order as listed; the list is
  // built once and searched by bisection. Small letters are not valid: "bbc" is refused.
  static const std::array<std::string, kValidFormatCount> validNames{
      "7E1", "7E2", "7O1",          "7O2",        "8E1", defaultFormatName,
      "8N2", "8O1", atomFormatName, bbcFormatName};
  const auto found = std::lower_bound(validNames.begin(), validNames.end(), name);
  return found != validNames.end() && *found == name;
}

std::string BlockFormImplementation::FormatName() const {
  // Plain 8-bit arithmetic: the Atom form's stop bits -1 become '/', never-set fields '0', 0, '0'.
  std::string name(3, '\0');
  name[0] = static_cast<char>(static_cast<std::uint8_t>(dataBits + '0'));
  name[1] = parity;
  name[2] = static_cast<char>(static_cast<std::uint8_t>(stopBits + '0'));
  return name;
}

BlockForm* gBlockForm = nullptr;
std::unique_ptr<BlockForm> CreateBlockForm() {
  return std::make_unique<BlockFormImplementation>();
}

}  // namespace InputSourceProcessing_ns
