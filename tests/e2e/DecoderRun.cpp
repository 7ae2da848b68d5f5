// End-to-end support: running a launcher in a temporary folder and matching the data chunks of
// its UEF file against the blocks a recording is known to hold.
#include "tests/e2e/DecoderRun.h"

#include <algorithm>
#include <iomanip>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace EndToEnd {

namespace {

// FoundListings both tests for this prefix and cuts its 8 characters, trailing space included, off
// the front of the line.
constexpr std::string_view kFoundPrefix = "Found : ";
// The format bytes of an Atom block in chunk 0x0104: 8 data bits, no parity, and -1 stop bits,
// which marks the Atom frame (8N1 and one more short wave).
constexpr std::uint8_t kAtomStopBits = 0xFF;

// The width is a minimum: a short value gets leading zeros, a longer one is never cut. Taking a
// 32-bit value matters for callers that pass a byte, which a stream would otherwise print as a
// character. Hex(0x1A, 4) gives "001A".
std::string Hex(std::uint32_t value, int width) {
  std::ostringstream text;
  text << std::hex << std::uppercase << std::setfill('0') << std::setw(width) << value;
  return text.str();
}

// Stops at the end of the data, so a count that is too large is clipped and a start at the end
// gives an empty string. DescribeMismatch relies on both.
std::string BytesText(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t count) {
  std::string text;
  for (std::size_t i = from; i < bytes.size() && i < from + count; ++i) {
    text += Hex(bytes[i], 2);
  }
  return text;
}

// MatchBlocks sees only these chunks. Carrier, gap and other chunks drop out, so the pieces of a
// split block count as neighbours even when such chunks lie between them.
bool IsDataChunk(const TestSupport::UefChunk& chunk) {
  return chunk.id == TestSupport::kUefImplicitDataChunk ||
         chunk.id == TestSupport::kUefDefinedDataChunk;
}

// The bytes of a data chunk that belong to the block, or nothing when the chunk cannot carry the
// block (another identifier or other format bytes).
std::optional<std::span<const std::uint8_t>> BlockPart(const TestSupport::UefChunk& chunk,
                                                       const ExpectedBlock& block) {
  if (chunk.id != block.chunkId) return std::nullopt;
  const std::span<const std::uint8_t> payload(chunk.payload);
  if (block.chunkId != TestSupport::kUefDefinedDataChunk) return payload;
  // The size test has to come first, because std::equal reads as many payload bytes as there are
  // format bytes.
  if (payload.size() < block.formatBytes.size() ||
      !std::equal(block.formatBytes.begin(), block.formatBytes.end(), payload.begin())) {
    return std::nullopt;
  }
  // This is a view into the chunk's payload, not a copy, so the chunk must outlive it.
  return payload.subspan(block.formatBytes.size());
}

// Whether the data chunks from index `first` on join to the block; gives the index after the
// last chunk used.
std::optional<std::size_t> JoinsAt(const std::vector<const TestSupport::UefChunk*>& chunks,
                                   std::size_t first, const ExpectedBlock& block) {
  std::size_t joined = 0;
  // A block of 228 bytes held in chunks of 100 and 128 takes two rounds: joined becomes 100, then
  // 228, and the result is first + 2.
  for (std::size_t i = first; i < chunks.size(); ++i) {
    const auto part = BlockPart(*chunks[i], block);
    // The length test guards the comparison below against running past the end of the block.
    // Because an empty part is refused too, an expected block without bytes never matches.
    if (!part || part->empty() || joined + part->size() > block.bytes.size()) return std::nullopt;
    if (!std::equal(part->begin(), part->end(), block.bytes.begin() + static_cast<long>(joined))) {
      return std::nullopt;
    }
    joined += part->size();
    if (joined == block.bytes.size()) return i + 1;
  }
  // The chunks ran out while the block was still incomplete.
  return std::nullopt;
}

// Only one chunk is compared with the start of the block. If that chunk is a correct first piece
// of 100 bytes, the reported offset is 100 and the "got" bytes are empty, which means the trouble
// lies in what follows it.
std::string DescribeMismatch(const TestSupport::UefChunk* chunk, const ExpectedBlock& block) {
  std::ostringstream text;
  text << "expected chunk 0x" << Hex(block.chunkId, 4) << " with " << block.bytes.size()
       << " bytes beginning " << BytesText(block.bytes, 0, 16);
  if (chunk == nullptr) {
    text << ", but no data chunk is left";
    return text.str();
  }
  text << ", got chunk 0x" << Hex(chunk->id, 4) << " at offset " << chunk->offset << " with "
       << chunk->payload.size() << " bytes";
  // The three format bytes are skipped according to the chunk that was found, not the one
  // expected; the minimum below keeps a shorter payload from being overrun.
  const std::size_t skip = chunk->id == TestSupport::kUefDefinedDataChunk ? 3 : 0;
  const std::span<const std::uint8_t> got =
      std::span<const std::uint8_t>(chunk->payload).subspan(std::min(skip, chunk->payload.size()));
  const auto differ = std::mismatch(got.begin(), got.end(), block.bytes.begin(), block.bytes.end());
  const auto offset = static_cast<std::size_t>(differ.first - got.begin());
  text << "; the block bytes first differ at offset " << offset << " (got "
       << BytesText(got, offset, 4) << ", expected " << BytesText(block.bytes, offset, 4) << ")";
  return text.str();
}

}  // namespace

ConverterRun RunConverter(Edition edition, std::span<const std::uint8_t> recording,
                          const std::string& inputName, const std::vector<std::string>& options,
                          const std::vector<std::string>& besideNames) {
  std::vector<std::string> arguments = {"-i", inputName};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const TestSupport::LauncherRun run(edition, arguments,
                                     {{inputName, {recording.begin(), recording.end()}}});

  ConverterRun result;
  // Taken before the check for outputs so that the exception can quote the exit status and
  // standard error. A non-zero status alone does not throw: callers test it themselves, and some
  // expect 5.
  result.process = run.Process();
  if (!run.HasOutputsFor(inputName)) {
    throw std::runtime_error("the run left no " + TestSupport::UefNameFor(edition, inputName) +
                             " or no " + TestSupport::LogNameFor(inputName) + "; exit status " +
                             std::to_string(result.process.exitCode) +
                             ", standard error: " + result.process.standardError);
  }
  result.log = run.Log(inputName);
  result.uefBytes = run.UefBytes(inputName);
  result.uef = TestSupport::ParseUef(result.uefBytes);
  const TestSupport::TempDir& folder = run.Folder();
  for (const std::string& name : besideNames) {
    // A missing file still adds an entry, which keeps files[i] in step with besideNames[i].
    result.files.push_back(folder.Exists(name) ? folder.ReadText(name) : std::string());
  }
  // The endings are appended bare, so the stem must already hold whatever separates them from the
  // name.
  const std::string stem = TestSupport::OutputStem(inputName);
  if (folder.Exists(stem + "json")) result.report = folder.ReadText(stem + "json");
  if (folder.Exists(stem + "hq.csw")) result.keptPulses = folder.Read(stem + "hq.csw");
  result.inputAfter = folder.Read(inputName);
  return result;
}

std::string OutsideSummary(const std::string& standardError) {
  std::string outside;
  int summaries = 0;
  bool inSummary = false;
  for (const std::string& line : Lines(standardError)) {
    if (line.starts_with("Summary: ")) {
      ++summaries;
      inSummary = true;
      continue;
    }
    // Such lines are dropped only directly under a summary. The first other line ends the block,
    // and an indented line after that is reported as outside.
    if (inSummary &&
        (line.starts_with("  ") || line.starts_with("Warning: no data block was found in "))) {
      continue;
    }
    inSummary = false;
    outside += line + "\n";
  }
  // The lines of a second summary are skipped like those of the first, so this count is what
  // reveals it. With no summary at all the text ends in "(0 closing summaries)".
  if (summaries != 1) outside += "(" + std::to_string(summaries) + " closing summaries)\n";
  return outside;
}

bool HasLinesInOrder(const std::vector<std::string>& lines,
                     const std::vector<std::string>& wanted) {
  auto at = lines.begin();
  for (const std::string& line : wanted) {
    at = std::find(at, lines.end(), line);
    if (at == lines.end()) return false;
    // Stepping past the match means that a line wanted twice must also occur twice.
    ++at;
  }
  return true;
}

// When a line has no tab, npos less the prefix length is still a huge count, and substr clips it
// to the end of the line.
std::vector<Listing> FoundListings(const std::string& log) {
  std::vector<Listing> listings;
  for (const std::string& line : Lines(log)) {
    if (line.rfind(kFoundPrefix, 0) != 0) continue;
    // "Found : " name column, a space, the block number in hexadecimal, then a tab and the
    // remarks, or the end of the line.
    const std::string entry =
        line.substr(kFoundPrefix.size(), line.find('\t') - kFoundPrefix.size());
    // Splitting at the last space keeps spaces inside a name: "FIRST      00" gives the padded
    // name and "00".
    const std::size_t space = entry.find_last_of(' ');
    if (space == std::string::npos) throw std::runtime_error("odd listing line: " + line);
    std::string name = entry.substr(0, space);
    // For a name of nothing but spaces, npos + 1 wraps to 0 and the whole name is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    listings.push_back({name, std::stoi(entry.substr(space + 1), nullptr, 16)});
  }
  return listings;
}

std::string ToString(const std::vector<Listing>& listings) {
  std::string text;
  for (const Listing& listing : listings) {
    text += listing.name + " " + Hex(static_cast<std::uint32_t>(listing.blockNumber), 2) + "; ";
  }
  return text;
}

// The kinds that match no earlier branch but are accepted by the last one, including "defined"
// with format 8N1, keep the default chunk identifier and no format bytes.
ExpectedBlock ExpectedFromManifest(const TestSupport::ManifestBlock& block) {
  ExpectedBlock expected;
  expected.bytes = block.bytes;
  expected.damaged = block.damaged;
  if (block.kind == "atom-header" || block.kind == "atom-data") {
    expected.chunkId = TestSupport::kUefDefinedDataChunk;
    expected.formatBytes = {8, 'N', kAtomStopBits};
  } else if (block.kind == "defined" && block.format != "8N1") {
    // Must precede the indexing below. The digits become numbers while the parity stays a letter,
    // so "7E2" gives 7, 'E', 2.
    if (block.format.size() != 3) throw std::runtime_error("odd format " + block.format);
    expected.chunkId = TestSupport::kUefDefinedDataChunk;
    expected.formatBytes = {static_cast<std::uint8_t>(block.format[0] - '0'),
                            static_cast<std::uint8_t>(block.format[1]),
                            static_cast<std::uint8_t>(block.format[2] - '0')};
  } else if (block.kind != "bbc" && block.kind != "atom-checkbyte" && block.kind != "defined" &&
             block.kind != "implicit") {
    throw std::runtime_error("unknown block kind " + block.kind);
  }
  return expected;
}

BlockMatch MatchBlocks(const TestSupport::UefFile& uef, const std::vector<ExpectedBlock>& blocks) {
  std::vector<const TestSupport::UefChunk*> chunks;
  // Runs parallel to chunks and turns a position among the data chunks back into an index in the
  // whole file, as firstChunk needs.
  std::vector<std::size_t> chunkIndex;
  for (std::size_t i = 0; i < uef.chunks.size(); ++i) {
    if (IsDataChunk(uef.chunks[i])) {
      chunks.push_back(&uef.chunks[i]);
      chunkIndex.push_back(i);
    }
  }

  BlockMatch match;
  // Blocks that are damaged or never reached keep 0 in both lists, so a firstChunk of 0 means
  // something only where pieces is not 0.
  match.pieces.assign(blocks.size(), 0);
  match.firstChunk.assign(blocks.size(), 0);
  std::size_t next = 0;
  bool mayPassChunks = false;  // chunks standing in for a damaged block may be passed over
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const ExpectedBlock& block = blocks[b];
    if (block.damaged) {
      mayPassChunks = true;
      continue;
    }
    std::optional<std::size_t> end;
    std::size_t at = next;
    // Without a damaged block before it, a block gets one attempt, at next. After one, the start
    // slides on until the block fits: with block 1 of three damaged and left as one partial chunk,
    // block 2 fails at position 1 and matches at 2.
    for (; at < chunks.size(); ++at) {
      end = JoinsAt(chunks, at, block);
      if (end || !mayPassChunks) break;
    }
    if (!end) {
      // The message describes the first chunk not yet accounted for, even if the search went
      // beyond it.
      match.failure = "block " + std::to_string(b) + ": " +
                      DescribeMismatch(next < chunks.size() ? chunks[next] : nullptr, block);
      return match;
    }
    match.pieces[b] = *end - at;
    match.firstChunk[b] = chunkIndex[at];
    next = *end;
    // The allowance ends with the first block that matches, so stray chunks further on are
    // failures again.
    mayPassChunks = false;
  }
  // Leftover chunks are accepted only when the last expected block is damaged, since they may
  // stand in its place.
  if (next < chunks.size() && !mayPassChunks) {
    match.failure = std::to_string(chunks.size() - next) +
                    " data chunks follow the last expected block, the first at offset " +
                    std::to_string(chunks[next]->offset) + " with " +
                    std::to_string(chunks[next]->payload.size()) + " bytes";
  }
  return match;
}

std::string ChunkSummary(const TestSupport::UefFile& uef) {
  std::ostringstream text;
  for (const TestSupport::UefChunk& chunk : uef.chunks) {
    text << Hex(chunk.id, 4);
    switch (chunk.id) {
      case TestSupport::kUefCarrierChunk:
      case TestSupport::kUefPhaseChunk:
      case TestSupport::kUefBaudChunk:
        text << "(" << TestSupport::ChunkUInt16(chunk) << ")";
        break;
      case TestSupport::kUefCarrierDummyChunk: {
        // The low half holds the waves before the dummy byte and the high half those after it, so
        // 600 and 1200 print as "(600/1200)".
        const std::uint32_t value = TestSupport::ChunkUInt32(chunk);
        text << "(" << (value & 0xFFFFU) << "/" << (value >> 16) << ")";
        break;
      }
      case TestSupport::kUefBaseFrequencyChunk:
      case TestSupport::kUefGapChunk:
        text << "(" << TestSupport::ChunkFloat(chunk) << ")";
        break;
      case TestSupport::kUefSecurityChunk:
        text << "{" << BytesText(chunk.payload, 0, chunk.payload.size()) << "}";
        break;
      default:
        // Other chunks, data included, show only their payload size, which keeps the line short.
        text << "[" << chunk.payload.size() << "]";
    }
    text << " ";
  }
  return text.str();
}

std::vector<std::string> LogWithoutHeader(const std::string& log) {
  std::vector<std::string> lines = Lines(log);
  // The heading and the date line under it are both skipped; a log without the heading comes back
  // whole.
  const auto date = std::find(lines.begin(), lines.end(), "Date (D/M/Y) and time:");
  return date == lines.end() || date + 2 > lines.end()
             ? lines
             : std::vector<std::string>(date + 2, lines.end());
}

std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> ChunkContents(
    const TestSupport::UefFile& uef) {
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> chunks;
  for (const TestSupport::UefChunk& chunk : uef.chunks)
    chunks.emplace_back(chunk.id, chunk.payload);
  return chunks;
}

}  // namespace EndToEnd
