// The block form: how the block now being read is understood and written, and the block and
// file counters of the run. Data blocks stage.
#include "engine/datablocks/Blockform.h"

#include <algorithm>
#include <array>

#include "engine/waves/Baudrateandphasechanges.h"

namespace InputSourceProcessing_ns {

namespace {

// Every tape is read as BBC standard blocks at 1200 baud until options -z and -y say otherwise.

// The framings a defined format may have, in byte order (digits before capital letters).
constexpr std::size_t kDefinedFormatCount = 8;

}  // namespace

class BlockFormImplementation final : public BlockForm {
 public:
  DataBlockProcessing_ns::BlockKind Kind() const override { return kind; }
  void SetKind(DataBlockProcessing_ns::BlockKind newKind) override { kind = newKind; }
  bool IsStandardBlock() const override { return IsBBCBlock() || IsAtomBlock(); }
  void SetBBCBlock(bool isBBC) override {
    SetOrClear(DataBlockProcessing_ns::BlockKind::kBBC, isBBC);
  }
  bool IsBBCBlock() const override { return kind == DataBlockProcessing_ns::BlockKind::kBBC; }
  void SetAtomBlock(bool isAtom) override {
    SetOrClear(DataBlockProcessing_ns::BlockKind::kAtom, isAtom);
  }
  bool IsAtomBlock() const override { return kind == DataBlockProcessing_ns::BlockKind::kAtom; }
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
  /// Makes the block of the given kind, or, when it is of that kind, of a defined format.
  void SetOrClear(DataBlockProcessing_ns::BlockKind which, bool set) {
    if (set) {
      kind = which;
    } else if (kind == which) {
      kind = DataBlockProcessing_ns::BlockKind::kDefined;
    }
  }

  std::int16_t fileNumber = WavesInput_ns::kFirstFile;
  std::int16_t blockNumber = kFirstBlock;
  /// Every tape is read as BBC blocks until an entry of option -z says otherwise.
  DataBlockProcessing_ns::BlockKind kind = DataBlockProcessing_ns::BlockKind::kBBC;
  bool implicitFormat = true;
  bool atomDataExpected = false;
  std::int16_t baudRate = kBaudRate1200;
  std::uint8_t dataBits = 0;
  std::int8_t stopBits = 0;
  char parity = 0;
  bool dataFollows = false;
  std::string defaultFormatName = "8N1";
  std::string bbcFormatName =
      DataBlockProcessing_ns::KindRow(DataBlockProcessing_ns::BlockKind::kBBC).formatName;
  std::string atomFormatName =
      DataBlockProcessing_ns::KindRow(DataBlockProcessing_ns::BlockKind::kAtom).formatName;
};

bool BlockFormImplementation::IsValidFormat(const std::string& name) const {
  // The name of a kind of block, or a defined format's framing; the list is built once and
  // searched by bisection. Small letters are not valid: "bbc" is refused.
  if (DataBlockProcessing_ns::KindNamed(name).formatName != nullptr) return true;
  static const std::array<std::string, kDefinedFormatCount> definedNames{
      "7E1", "7E2", "7O1", "7O2", "8E1", defaultFormatName, "8N2", "8O1"};
  const auto found = std::lower_bound(definedNames.begin(), definedNames.end(), name);
  return found != definedNames.end() && *found == name;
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
