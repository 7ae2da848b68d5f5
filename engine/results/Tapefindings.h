// The tape as found: every carrier tone, gap, security-wave run, phase and baud-rate change and
// block that a conversion met, in tape order, with where on the recording it lay and where its
// data went in the UEF file; the files those blocks make up; the warnings; and what the input
// was. The decoder tells it what it finds as it goes; the closing summary on the console and
// the JSON report read it at the end. It keeps facts only: nothing here writes to the LOG, the
// UEF or the console, so the conversion's own output stays exactly as it was.
// Results stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/Noncopyable.h"
#include "engine/datablocks/Datafound.h"

namespace Results_ns {

/// What the conversion read from, filled in when the input is open.
struct InputFacts {
  std::string name;
  /// "CSW", "WAV", "RAW" or "sound card".
  std::string kind;
  std::uint32_t samplingRate = 0;
  std::uint64_t samples = 0;
  /// The loudest sample relative to full scale, for inputs where it is known.
  std::optional<double> peakDbfs;
  /// The channel read from a recording with more than one, when one was chosen.
  std::optional<std::string> channel;
  /// As the input tells them: the sample format ("pulses", "8-bit PCM", "16-bit PCM", ...), the
  /// number of channels, why the channel read was chosen, and whether lossy coding (Vorbis,
  /// Opus, MP3) has smeared the waveform the decoder measures.
  std::optional<std::string> sampleFormat;
  std::optional<int> channels;
  std::optional<std::string> channelReason;
  bool lossy = false;
  /// What the input reader found amiss in the file and read past ("input cut short: 97 pulses
  /// of 100 declared, 3 missing"), and whether the file holds less or more than it declares:
  /// then the UEF may lack what was cut off.
  std::vector<std::string> warnings;
  bool cutShort = false;
};

/// A setting in force and where it came from.
struct Setting {
  std::string name;
  std::string value;
  /// "option" (the command line), "default" or "automatic" (chosen by the converter).
  std::string origin;
};

struct CarrierFound {
  std::uint64_t startSample = 0;
  std::uint64_t endSample = 0;
  std::int32_t waves = 0;
  bool dummyByte = false;
};

struct GapFound {
  std::uint64_t startSample = 0;
  std::uint64_t endSample = 0;
  double seconds = 0.0;
};

struct SecurityWavesFound {
  std::uint64_t sample = 0;
  std::int32_t waves = 0;
};

struct PhaseChangeFound {
  std::uint64_t sample = 0;
  int degrees = 0;
  std::string origin;
};

struct BaudRateChangeFound {
  std::uint64_t sample = 0;
  int block = 0;
  int baudRate = 0;
  std::string origin;
};

/// How a block came out.
enum class BlockState : std::uint8_t {
  kGood,       // read whole, its checks passed
  kDefective,  // written as read: a check failed or the block was cut short
  kRecovered,  // a piece of a block split by extra stop bits; the pieces together are good
  kCustom,     // bytes in whole frames that make no BBC block: a loader's own data, kept as read
};

/// What kind of block the converter read.
enum class BlockKind : std::uint8_t {
  kBBC,
  kAtomHeader,
  kAtomData,
  kAtomCheckByte,
  kDefined,
  kAtomDataWithoutHeader,  // read at once after a check byte, without a carrier tone or header
};

/// The state of a block's own integrity check.
enum class CheckState : std::uint8_t {
  kOk,          // CRCs or check byte match
  kBad,         // a check failed
  kIncomplete,  // the block ended before its check
  kNone,        // the block form has no check
};

/// How the driver read a block.
struct BlockReading {
  BlockKind kind = BlockKind::kBBC;
  std::string format;
  int baudRate = 1200;
};

/// How a block that the first reading got wrong or missed was read after all.
struct RecoveryFound {
  /// "recovery reading".
  std::string method;
  /// The mean confidence of the block's bits, 0 to 1.
  double confidence = 0.0;
  /// Bits set right by the CRC.
  int bitsRepaired = 0;
  /// The block filled a hole; otherwise it took the place of a defective block.
  bool filledGap = false;
};

struct BlockFound {
  BlockKind kind = BlockKind::kBBC;
  /// The frame the bytes were read in: "BBC", "ATM", "8N1", "8E1", ...
  std::string format;
  int baudRate = 1200;
  /// From the block's header when it could be read: as shown (unprintable bytes as '?'), and
  /// the bytes themselves, by which names are told apart.
  std::optional<std::string> fileName;
  std::optional<std::string> nameBytes;
  std::optional<int> blockNumber;
  std::optional<std::uint32_t> loadAddress;
  std::optional<std::uint32_t> executionAddress;
  /// Bytes of data the header announces (BBC, Atom header) or holds (other blocks).
  std::optional<std::uint32_t> dataLength;
  std::optional<int> flags;
  bool lastBlock = false;
  CheckState check = CheckState::kNone;
  BlockState state = BlockState::kGood;
  /// Bytes read from tape for this block.
  std::size_t bytesRead = 0;
  std::uint64_t startSample = 0;
  std::uint64_t endSample = 0;
  /// Where its data chunk begins in the UEF file (uncompressed), when one was written.
  std::optional<std::size_t> chunkOffset;
  /// Index into the files found, when it belongs to one.
  std::optional<std::size_t> file;
  /// Read by the recovery reading.
  std::optional<RecoveryFound> recovery;
};

/// A block number that a file's numbering says should be there, but is not.
struct MissingBlock {
  std::size_t file = 0;
  int blockNumber = 0;
  /// Where it should have been: the start of the block found after the hole.
  std::uint64_t sample = 0;
};

struct FileFound {
  std::string name;
  std::optional<std::uint32_t> loadAddress;
  std::optional<std::uint32_t> executionAddress;
  /// Sum of the data lengths of its blocks.
  std::uint32_t length = 0;
  std::vector<std::size_t> blocks;
  int goodBlocks = 0;
  int defectiveBlocks = 0;
  int missingBlocks = 0;
  /// Its last block (by the header flag) was read.
  bool ended = false;
  /// Its last block was never reached: the recording ends after it, or the tape after it was
  /// lost (a defective block, a lost stretch) before another file begins. A file that another
  /// one follows cleanly without a last block is a loader's own scheme and not incomplete.
  bool incomplete = false;
};

/// A stretch of the recording where waves were found (scraps of tone, security waves, short
/// gaps between them, as noise or a worn tape gives them) but no block was read.
struct LostStretch {
  std::uint64_t startSample = 0;
  std::uint64_t endSample = 0;
};

/// Data that is not a BBC or Atom block but was read in whole frames: a loader's own blocks,
/// fragments between blocks, bytes between scraps of carrier tone. Kept as read; no check
/// confirms them.
struct CustomData {
  std::uint64_t startSample = 0;
  std::uint64_t endSample = 0;
  std::size_t bytes = 0;
  /// What it looked like, in words.
  std::string what;
};

struct Warning {
  /// A short name a program can test for ("dropout", "defective-block", ...).
  std::string kind;
  std::string text;
  std::optional<std::uint64_t> sample;
};

/// Options that a trial reading showed to read more good blocks than the reading did.
struct AdviceFound {
  std::string options;
  int gainedBlocks = 0;
};

/// The counts a script acts on.
struct Counts {
  int blocks = 0;
  int goodBlocks = 0;
  int defectiveBlocks = 0;
  int recoveredPieces = 0;
  int missingBlocks = 0;
  int files = 0;
  int completeFiles = 0;
  int incompleteFiles = 0;
  int customData = 0;
  int lostStretches = 0;
  int carriers = 0;
  std::int64_t carrierWaves = 0;
  int gaps = 0;
  int securityRuns = 0;
  /// -1 when the input keeps no count (sample files and the sound card).
  std::int64_t wavesRead = -1;
};

/// How a conversion that was stopped ended.
struct InterruptionFound {
  int signal = 0;
  std::string name;
};

/// The settings that options -c and -t record.
inline constexpr const char* kUncompressedSetting = "uncompressed UEF";
inline constexpr const char* kUnsignedRawSetting = "unsigned RAW samples";
/// The channel read from an audio file of several: given with -a, or chosen.
inline constexpr const char* kChannelSetting = "channel";

class TapeFindings : Common_ns::noncopyable {
 public:
  virtual ~TapeFindings() = default;

  virtual void SetInput(const InputFacts& facts) = 0;
  virtual const InputFacts& Input() const = 0;
  virtual void AddSetting(const Setting& setting) = 0;
  virtual const std::vector<Setting>& Settings() const = 0;
  /// Option -j: the JSON report is wanted.
  virtual void RequestReport() = 0;
  virtual bool ReportRequested() const = 0;

  /// A carrier tone as the decoder counted it: it knows where its first wave began and how far
  /// its waves reached.
  virtual void AddCarrier(const CarrierFound& carrier) = 0;
  // A gap or security-wave run is recorded when the decoder writes it, which is when it has
  // ended: it ended where the decoder stands, or, when the bytes of a block were read meanwhile,
  // where those bytes began.

  virtual void AddGap(std::uint64_t samples) = 0;
  virtual void AddSecurityWaves(std::int32_t waves) = 0;
  virtual void AddPhaseChange(const PhaseChangeFound& change) = 0;
  virtual void AddBaudRateChange(const BaudRateChangeFound& change) = 0;
  /// Where the bytes of the block being read begin and end on the recording.
  virtual void NoteBlockBytesStart(std::uint64_t sample) = 0;
  virtual void NoteBlockBytesEnd(std::uint64_t sample) = 0;
  /// The bytes were not a block after all (the dummy byte inside a carrier tone).
  virtual void NoteBlockBytesCleared() = 0;
  virtual void NoteWavesRead(std::int64_t waves) = 0;
  /// A block as the driver handled it: its bytes, its state and where its chunk went.
  virtual void AddBlock(const BlockReading& reading, const DataBlockProcessing_ns::ByteStore& bytes,
                        BlockState state, std::optional<std::size_t> chunkOffset) = 0;
  /// Where the bytes of the block being read began, while they are being read.
  virtual std::optional<std::uint64_t> PendingBlockStart() const = 0;
  /// A block that the recovery reading read: it takes the place of the block recorded last
  /// (replacing), or comes after it (filling a hole), with its state good.
  virtual void AddRecoveredBlock(const BlockReading& reading,
                                 const DataBlockProcessing_ns::ByteStore& bytes,
                                 const RecoveryFound& recovery, std::uint64_t startSample,
                                 std::uint64_t endSample, std::optional<std::size_t> chunkOffset,
                                 bool replacing) = 0;
  /// The block recorded last was a piece of the block before it, which the recovery reading
  /// read whole: it is no block of its own.
  virtual void DropLastBlock() = 0;
  /// The fragments store made a good block: the pieces since the last good block were it.
  virtual void CompleteFromFragments(const DataBlockProcessing_ns::ByteStore& whole) = 0;
  /// The check byte after an Atom data block matched its sum, or not.
  virtual void NoteAtomCheckByte(bool matches) = 0;
  /// The value of a check byte in an Atom run that follows no header and data block summed
  /// together: it checks an Atom data block read without a header against its own sum.
  virtual void NoteCheckByteValue(std::uint8_t byte) = 0;
  /// A lone byte read after a scrap of carrier tone, written as a block of its own.
  virtual void NoteLoneByte(std::uint64_t sample) = 0;
  virtual void NoteInterruption(const InterruptionFound& interruption) = 0;

  /// Files, missing blocks and warnings are worked out from the blocks; call once at the end.
  virtual void Conclude() = 0;

  /// For a trial reading that only counts the blocks it reads: carrier tones, gaps and
  /// security waves are no longer kept (a tape read in the wrong phase has hundreds of
  /// thousands of gaps, held beside the reading's own findings).
  virtual void KeepBlocksOnly() = 0;

  /// Everything another reading of the same run found takes the place of what this one found
  /// (a recording read again, whose reading is the better one); whether a report is wanted
  /// stays as the run asked. The other findings are left empty.
  virtual void TakeOver(TapeFindings& other) = 0;

  virtual const std::vector<CarrierFound>& Carriers() const = 0;
  virtual const std::vector<GapFound>& Gaps() const = 0;
  virtual const std::vector<SecurityWavesFound>& SecurityWaves() const = 0;
  virtual const std::vector<PhaseChangeFound>& PhaseChanges() const = 0;
  virtual const std::vector<BaudRateChangeFound>& BaudRateChanges() const = 0;
  virtual const std::vector<BlockFound>& Blocks() const = 0;
  virtual const std::vector<FileFound>& Files() const = 0;
  virtual const std::vector<MissingBlock>& Missing() const = 0;
  virtual const std::vector<Warning>& Warnings() const = 0;
  virtual const std::vector<LostStretch>& LostStretches() const = 0;
  virtual const std::vector<CustomData>& Custom() const = 0;
  /// Advice, each tried before it is given.
  virtual void AddAdvice(const AdviceFound& advice) = 0;
  virtual const std::vector<AdviceFound>& Advice() const = 0;
  virtual const std::optional<InterruptionFound>& Interruption() const = 0;
  virtual Counts Totals() const = 0;
  /// Whether the tape as found shows damage: the one place that decides exit status 5 (call
  /// after Conclude). Damage is a block whose check failed, a block missing from a run that
  /// the file's own blocks promise, a file whose last block was never reached, a stretch where
  /// waves were found but no block was read, or no data at all. Custom data is not damage.
  virtual bool HasDataFaults() const = 0;
};

extern TapeFindings* gTapeFindings;
std::unique_ptr<TapeFindings> CreateTapeFindings();

// What the decoder tells the findings, wherever it stands; nothing when no findings are alive
// (unit tests that build only a few components).
void NoteCarrier(std::int32_t waves, bool dummyByte, std::uint64_t startSample,
                 std::uint64_t endSample);
void NoteGap(std::uint64_t samples);
void NoteSecurityWaves(std::int32_t waves);
void NotePhaseChange(std::uint64_t sample, int degrees, const char* origin);
void NoteBaudRateChange(int block, int baudRate, const char* origin);
void NoteBlockBytesStart();
void NoteBlockBytesEnd();
void NoteBlockBytesCleared();
void NoteAtomCheckByte(bool matches);
void NoteLoneByte();
void NoteCheckByteValue(std::uint8_t byte);

/// The sample at which the wave now at the front of the waves buffer begins: where the decoder
/// stands on the recording. 0 while no input is open.
std::uint64_t FrontSample();

/// Where the first data chunk (0x0100 or 0x0104) at or after `from` begins in the UEF bytes
/// (header included), walking whole chunks; nothing when none follows.
std::optional<std::size_t> FirstDataChunkFrom(const std::vector<std::uint8_t>& uef,
                                              std::size_t from);

/// The header facts (name, number, addresses, flags, check) of a BBC block's bytes, as the
/// findings record them.
BlockFound BBCBlockFacts(const DataBlockProcessing_ns::ByteStore& bytes);

/// A sample number as a time on the tape, h:mm:ss.s.
std::string TapeTime(std::uint64_t sample, std::uint32_t samplingRate);

/// Names for the report and the summary.
const char* BlockStateName(BlockState state);
const char* BlockKindName(BlockKind kind);
const char* CheckStateName(CheckState check);

}  // namespace Results_ns
