// Acorn Atom tapes recognised by the converter itself when the command line gives none of -y,
// -z and -u: an Atom tape (as CSW and as a 16-bit WAV recording), an Atom file between two BBC
// files and an Atom tape with data blocks that follow a check byte without a carrier tone (which
// by hand only -u reads) read every block exact with no options, the options that the LOG prints
// reproduce the same UEF file, and BBC tapes are never read as Atom blocks: their output is the
// same as with the Atom choice switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/ManifestReader.h"
#include "tests/support/TapeFiles.h"
#include "tests/support/UefReader.h"

namespace {

const std::filesystem::path kDataDir(KASPREL_TEST_DATA_DIR);

constexpr const char* kAtomChosen = "Atom blocks chosen automatically; the same as ";
constexpr const char* kBaudChosen = "Baud rate chosen automatically; the same as ";
constexpr const char* kPhaseChosen = "Phase shift chosen automatically; the same as ";

// The format bytes of an Atom block in chunk 0x0104: 8 data bits, no parity, -1 stop bits.
const std::vector<std::uint8_t> kAtomFormatBytes{8, 'N', 0xFF};

// The flags byte of a CSW 2 file's header; its bit 0 is the level the recording starts at.
constexpr std::size_t kCswFlagsOffset = 0x22;

/// The options printed on the LOG line that starts with the lead, without its final "."; empty
/// when there is no such line.
std::vector<std::string> PrintedOptions(const std::string& log, const std::string& lead) {
  std::vector<std::string> options;
  for (const std::string& line : EndToEnd::Lines(log)) {
    if (line.rfind(lead, 0) != 0 || line.back() != '.') continue;
    std::istringstream words(line.substr(lead.size(), line.size() - lead.size() - 1));
    for (std::string word; words >> word;) options.push_back(word);
  }
  return options;
}

/// Options as pairs of an option with its values, sorted: -y 3 300 -z 3 ATM and -z 3 ATM
/// -y 3 300 ask for the same.
std::vector<std::vector<std::string>> OptionSet(const std::vector<std::string>& words) {
  std::vector<std::vector<std::string>> options;
  for (const std::string& word : words) {
    if (word.starts_with('-') || options.empty()) options.emplace_back();
    options.back().push_back(word);
  }
  std::sort(options.begin(), options.end());
  return options;
}

bool HoldsAtomBlock(const TestSupport::UefFile& uef) {
  return std::any_of(uef.chunks.begin(), uef.chunks.end(), [](const TestSupport::UefChunk& chunk) {
    return chunk.id == TestSupport::kUefDefinedDataChunk && chunk.payload.size() >= 3 &&
           std::equal(kAtomFormatBytes.begin(), kAtomFormatBytes.end(), chunk.payload.begin());
  });
}

/// The blocks that a recording's manifest lists, as the UEF file should carry them, and the
/// number of Atom blocks among them. The synthesiser writes an Atom data block that follows a
/// check byte without a carrier tone as one run of Atom-framed bytes with its check byte last
/// (a block of the defined format ATM): the data block comes back as Atom data, its check byte
/// as a lone byte.
std::pair<std::vector<EndToEnd::ExpectedBlock>, std::size_t> ExpectedBlocks(
    const TestSupport::JsonValue& manifest) {
  std::vector<EndToEnd::ExpectedBlock> expected;
  std::size_t atomBlocks = 0;
  for (const TestSupport::ManifestBlock& block : TestSupport::ManifestBlocks(manifest)) {
    if (block.kind == "dummy") continue;  // carried by chunk 0x0111
    if (block.kind == "defined" && block.format == "ATM") {
      TestSupport::ManifestBlock data = block;
      data.kind = "atom-data";
      data.bytes.pop_back();
      TestSupport::ManifestBlock checkByte = block;
      checkByte.kind = "atom-checkbyte";
      checkByte.bytes = {block.bytes.back()};
      expected.push_back(EndToEnd::ExpectedFromManifest(data));
      expected.push_back(EndToEnd::ExpectedFromManifest(checkByte));
      atomBlocks += 2;
      continue;
    }
    expected.push_back(EndToEnd::ExpectedFromManifest(block));
    if (block.kind.starts_with("atom")) ++atomBlocks;
  }
  return {expected, atomBlocks};
}

EndToEnd::ConverterRun Convert(const std::filesystem::path& recording,
                               const std::vector<std::string>& options) {
  return EndToEnd::RunConverter(EndToEnd::Edition::kStandard, TestSupport::ReadFileBytes(recording),
                                "tape" + recording.extension().string(), options);
}

// ---------------------------------------------------------------------------------------------
// Recordings with Atom files.

struct AtomRow {
  std::string name;
  std::filesystem::path recording;  // under tests/data/realworld; its manifest is beside it
  /// The options the tape needs by hand: the CSW recording's manifest names them (a WAV
  /// recording's manifest leaves them open), but for the -u entries of Atom data blocks that
  /// follow a check byte without a carrier tone, which the synthesiser does not know of.
  std::filesystem::path neededFrom;
  std::vector<std::string> neededBeyondManifest;
};

void PrintTo(const AtomRow& row, std::ostream* out) {
  *out << row.name;
}

class AtomTape : public ::testing::TestWithParam<AtomRow> {
 protected:
  std::filesystem::path Recording() const { return kDataDir / "realworld" / GetParam().recording; }
  TestSupport::JsonValue Manifest() const {
    return TestSupport::ReadJsonFile(Recording().string() + ".manifest.json");
  }
};

TEST_P(AtomTape, EveryBlockExactWithNoOptions) {
  const auto [expected, atomBlocks] = ExpectedBlocks(Manifest());
  std::vector<EndToEnd::Listing> listings;
  for (const TestSupport::ManifestBlock& block : TestSupport::ManifestBlocks(Manifest())) {
    if (block.kind == "bbc" || block.kind == "atom-header") {
      listings.push_back({block.file, block.blockNumber.value()});
    }
  }
  ASSERT_GE(atomBlocks, 6u);

  const EndToEnd::ConverterRun run = Convert(Recording(), {});
  ASSERT_EQ(run.process.exitCode, 0) << run.process.standardError;
  const EndToEnd::BlockMatch match = EndToEnd::MatchBlocks(run.uef, expected);
  EXPECT_EQ(match.failure, "") << EndToEnd::ChunkSummary(run.uef);
  EXPECT_EQ(EndToEnd::FoundListings(run.log), listings)
      << "listed: " << EndToEnd::ToString(EndToEnd::FoundListings(run.log))
      << "\nexpected: " << EndToEnd::ToString(listings);
  // Every check byte matched and every header was one.
  for (const char* warning : {"BAD CHECK BYTE WITH ATOM BLOCK.",
                              "ATOM DATA FORMAT HEADER BLOCK WRITTEN WITH INTEGRITY CHECK FAILED.",
                              "THE FIRST 4 BYTES OF THE NEXT STANDARD ATOM BLOCK ARE NOT '*'."}) {
    EXPECT_FALSE(EndToEnd::HasLinesInOrder(EndToEnd::Lines(run.log), {warning})) << run.log;
  }
  EXPECT_FALSE(PrintedOptions(run.log, kAtomChosen).empty()) << run.log;
}

TEST_P(AtomTape, ThePrintedOptionsAreTheOnesTheTapeNeedsAndGiveTheIdenticalUef) {
  const EndToEnd::ConverterRun automatic = Convert(Recording(), {});
  std::vector<std::string> printed = PrintedOptions(automatic.log, kBaudChosen);
  const std::vector<std::string> atom = PrintedOptions(automatic.log, kAtomChosen);
  printed.insert(printed.end(), atom.begin(), atom.end());
  EXPECT_TRUE(PrintedOptions(automatic.log, kPhaseChosen).empty()) << automatic.log;

  std::vector<std::string> needed;
  const TestSupport::JsonValue neededFrom = TestSupport::ReadJsonFile(
      kDataDir / "realworld" / (GetParam().neededFrom.string() + ".manifest.json"));
  for (const TestSupport::JsonValue& option :
       neededFrom["converter_options"]["standard"].AsArray()) {
    needed.push_back(option.AsString());
  }
  needed.insert(needed.end(), GetParam().neededBeyondManifest.begin(),
                GetParam().neededBeyondManifest.end());
  EXPECT_EQ(OptionSet(printed), OptionSet(needed)) << automatic.log;

  const EndToEnd::ConverterRun byHand = Convert(Recording(), printed);
  ASSERT_EQ(byHand.process.exitCode, 0) << byHand.process.standardError;
  EXPECT_EQ(EndToEnd::ChunkContents(byHand.uef), EndToEnd::ChunkContents(automatic.uef))
      << EndToEnd::ChunkSummary(byHand.uef) << "\n"
      << EndToEnd::ChunkSummary(automatic.uef);
  // The LOG is the same but for the lines that say what was chosen, which the run by hand,
  // choosing nothing, leaves out.
  std::vector<std::string> automaticLog = EndToEnd::LogWithoutHeader(automatic.log);
  std::erase_if(automaticLog, [](const std::string& line) {
    return line.starts_with(kAtomChosen) || line.starts_with(kBaudChosen);
  });
  EXPECT_EQ(EndToEnd::LogWithoutHeader(byHand.log), automaticLog);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, AtomTape,
    ::testing::Values(AtomRow{"AtomTapeCsw", "atom/atom_csw.csw", "atom/atom_csw.csw", {}},
                      AtomRow{"AtomTapeWav16", "atom/atom_wav.wav", "atom/atom_csw.csw", {}},
                      AtomRow{"AtomFileBetweenBbcFiles",
                              "atom_mixed/atom_mixed.csw",
                              "atom_mixed/atom_mixed.csw",
                              {}},
                      // Two Atom stretches, a BBC file at 300 baud between them: the rate stays
                      // 300 while the format changes twice.
                      AtomRow{"AtomFilesAmongBbcFilesAtBothRates",
                              "atom_among_bbc/atom_among_bbc.csw",
                              "atom_among_bbc/atom_among_bbc.csw",
                              {}},
                      // Blocks 5 and 6 follow a check byte without a carrier tone.
                      AtomRow{"AtomBlocksWithoutCarrierCsw",
                              "atom_no_carrier/atom_no_carrier_csw.csw",
                              "atom_no_carrier/atom_no_carrier_csw.csw",
                              {"-u", "5", "-u", "6"}},
                      AtomRow{"AtomBlocksWithoutCarrierWav16",
                              "atom_no_carrier/atom_no_carrier_wav.wav",
                              "atom_no_carrier/atom_no_carrier_csw.csw",
                              {"-u", "5", "-u", "6"}}),
    [](const ::testing::TestParamInfo<AtomRow>& row) { return row.param.name; });

// The Atom tape recorded inverted throughout (its CSW file starting at the other level): the
// phase turns once, at the start, and stays so through the silence after the last block, where
// no reading holds an Atom block to keep.
TEST(AtomTapeInvertedThroughout, TurnsThePhaseOnceAtTheStartAndReadsEveryBlock) {
  const std::filesystem::path recording = kDataDir / "realworld" / "atom" / "atom_csw.csw";
  std::vector<std::uint8_t> inverted = TestSupport::ReadFileBytes(recording);
  ASSERT_GT(inverted.size(), kCswFlagsOffset);
  inverted[kCswFlagsOffset] ^= 1;
  const auto [expected, atomBlocks] =
      ExpectedBlocks(TestSupport::ReadJsonFile(recording.string() + ".manifest.json"));
  ASSERT_GE(atomBlocks, 6u);

  const EndToEnd::ConverterRun automatic =
      EndToEnd::RunConverter(EndToEnd::Edition::kStandard, inverted, "tape.csw", {});
  ASSERT_EQ(automatic.process.exitCode, 0) << automatic.process.standardError;
  EXPECT_EQ(EndToEnd::MatchBlocks(automatic.uef, expected).failure, "")
      << EndToEnd::ChunkSummary(automatic.uef);
  const std::vector<std::string> phase = PrintedOptions(automatic.log, kPhaseChosen);
  EXPECT_EQ(phase, (std::vector<std::string>{"-w", "0", "180"})) << automatic.log;

  std::vector<std::string> printed = phase;
  for (const char* lead : {kBaudChosen, kAtomChosen}) {
    const std::vector<std::string> options = PrintedOptions(automatic.log, lead);
    printed.insert(printed.end(), options.begin(), options.end());
  }
  const EndToEnd::ConverterRun byHand =
      EndToEnd::RunConverter(EndToEnd::Edition::kStandard, inverted, "tape.csw", printed);
  ASSERT_EQ(byHand.process.exitCode, 0) << byHand.process.standardError;
  EXPECT_EQ(EndToEnd::ChunkContents(byHand.uef), EndToEnd::ChunkContents(automatic.uef));
}

// ---------------------------------------------------------------------------------------------
// The Atom data blocks of atom_no_carrier that follow a check byte without a carrier tone
// (blocks 5 and 6) read by hand only where -u names them: what the automatic choice has to find.

struct ByHandRow {
  std::string name;
  std::filesystem::path recording;  // under tests/data/realworld/atom_no_carrier
  std::vector<std::string> options;
  bool everyBlockExact;
};

void PrintTo(const ByHandRow& row, std::ostream* out) {
  *out << row.name;
}

class AtomBlocksWithoutCarrierByHand : public ::testing::TestWithParam<ByHandRow> {};

TEST_P(AtomBlocksWithoutCarrierByHand, ReadExactOnlyWithOptionU) {
  const std::filesystem::path recording =
      kDataDir / "realworld" / "atom_no_carrier" / GetParam().recording;
  const auto [expected, atomBlocks] =
      ExpectedBlocks(TestSupport::ReadJsonFile(recording.string() + ".manifest.json"));
  ASSERT_EQ(atomBlocks, 13u);  // headers, data blocks and check bytes

  const EndToEnd::ConverterRun run = Convert(recording, GetParam().options);
  ASSERT_TRUE(run.process.exitCode == 0 || run.process.exitCode == 5) << run.process.standardError;
  const EndToEnd::BlockMatch match = EndToEnd::MatchBlocks(run.uef, expected);
  EXPECT_EQ(match.failure.empty(), GetParam().everyBlockExact) << match.failure << "\n"
                                                               << EndToEnd::ChunkSummary(run.uef);
  // Defective blocks end the run with status 5.
  EXPECT_EQ(run.process.exitCode, GetParam().everyBlockExact ? 0 : 5);
  EXPECT_EQ(PrintedOptions(run.log, kAtomChosen), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, AtomBlocksWithoutCarrierByHand,
    ::testing::Values(ByHandRow{"CswWithOptionU",
                                "atom_no_carrier_csw.csw",
                                {"-y", "1", "300", "-z", "1", "ATM", "-u", "5", "-u", "6"},
                                true},
                      ByHandRow{"Wav16WithOptionU",
                                "atom_no_carrier_wav.wav",
                                {"-y", "1", "300", "-z", "1", "ATM", "-u", "5", "-u", "6"},
                                true},
                      ByHandRow{"CswWithoutOptionU",
                                "atom_no_carrier_csw.csw",
                                {"-y", "1", "300", "-z", "1", "ATM"},
                                false},
                      ByHandRow{"CswWithOnlyTheFirstOfThem",
                                "atom_no_carrier_csw.csw",
                                {"-y", "1", "300", "-z", "1", "ATM", "-u", "5"},
                                false}),
    [](const ::testing::TestParamInfo<ByHandRow>& row) { return row.param.name; });

// ---------------------------------------------------------------------------------------------
// BBC tapes: nothing is read as Atom blocks, and the output is exactly what the converter gives
// with the Atom choice switched off by a -z entry that changes nothing (block 1 is a BBC block
// anyway), while the phase and the baud rate are still chosen as before.

class BbcTape : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(BbcTape, IsNeverReadAsAtomBlocks) {
  const std::filesystem::path recording = kDataDir / GetParam();
  const EndToEnd::ConverterRun automatic = Convert(recording, {});
  const EndToEnd::ConverterRun noAtom = Convert(recording, {"-z", "1", "BBC"});
  ASSERT_EQ(automatic.process.exitCode, 0) << automatic.process.standardError;
  ASSERT_EQ(noAtom.process.exitCode, 0) << noAtom.process.standardError;

  EXPECT_TRUE(PrintedOptions(automatic.log, kAtomChosen).empty()) << automatic.log;
  EXPECT_FALSE(HoldsAtomBlock(automatic.uef)) << EndToEnd::ChunkSummary(automatic.uef);
  EXPECT_FALSE(EndToEnd::FoundListings(automatic.log).empty()) << automatic.log;
  EXPECT_EQ(EndToEnd::ChunkContents(automatic.uef), EndToEnd::ChunkContents(noAtom.uef))
      << EndToEnd::ChunkSummary(automatic.uef) << "\n"
      << EndToEnd::ChunkSummary(noAtom.uef);
  EXPECT_EQ(EndToEnd::LogWithoutHeader(automatic.log), EndToEnd::LogWithoutHeader(noAtom.log));
  EXPECT_EQ(EndToEnd::LogWithoutHeader(automatic.process.standardOutput),
            EndToEnd::LogWithoutHeader(noAtom.process.standardOutput));
  EXPECT_EQ(automatic.process.standardError, noAtom.process.standardError);
}

INSTANTIATE_TEST_SUITE_P(Recordings, BbcTape,
                         ::testing::Values("tapesynth/bbc_clean/bbc_clean.csw",
                                           "tapesynth/bbc_300/bbc_300.csw",
                                           "tapesynth/bbc_wow_jitter/bbc_wow_jitter.csw",
                                           "realworld/baud300_middle/baud300_middle_csw.csw",
                                           "realworld/baud300_middle/baud300_middle_wav.wav",
                                           "realworld/phase180/phase180_csw.csw",
                                           "realworld/phase_flip/phase_flip_wav.wav"),
                         [](const ::testing::TestParamInfo<std::filesystem::path>& row) {
                           return row.param.stem().string() +
                                  row.param.extension().string().substr(1);
                         });

}  // namespace
