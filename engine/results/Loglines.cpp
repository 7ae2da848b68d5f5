// The LOG's lines about each block, taken as the LOG is written. Results stage.
#include "engine/results/Loglines.h"

#include <cctype>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Results_ns {

namespace {

// LOG lines kept per block: a tape read with the wrong phase logs tens of thousands.
constexpr std::size_t kMaxLinesPerBlock = 24;
constexpr const char* kBlockCountEnding = " data blocks written.";
constexpr const char* kBlockSizeStart = "The following block size is";
constexpr const char* kFoundStart = "Found : ";
constexpr const char* kBlockNumberStart = "BLOCK NUMBER ";
// "Found : " fills columns 0 to 7, the name columns 8 to 17, and the two digits of the block
// number stand in columns 19 and 20.
constexpr std::size_t kFoundNameColumns = 10;

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

bool IsBlockCountLine(const std::string& line) {
  const std::string ending = kBlockCountEnding;
  // Strictly longer than the ending, so that the digit tested at the front is part of the count
  // and not of the ending.
  return line.size() > ending.size() &&
         line.compare(line.size() - ending.size(), ending.size(), ending) == 0 &&
         std::isdigit(static_cast<unsigned char>(line.front())) != 0;
}

// A warning in capital letters, as the LOG writes right after a bad block.
bool IsCapitalWarning(const std::string& line) {
  int capitals = 0;
  for (const char c : line) {
    if (std::islower(static_cast<unsigned char>(c)) != 0) return false;
    if (std::isupper(static_cast<unsigned char>(c)) != 0) ++capitals;
  }
  // Digits and punctuation count neither way, so an empty line or a row of dashes is no warning:
  // three capitals are needed.
  return capitals >= 3;
}

// Two digits from the low eight bits, with a leading zero: 26 gives "1A", 5 gives "05".
std::string HexNumber(int number) {
  constexpr const char* kDigits = "0123456789ABCDEF";
  std::string text;
  text += kDigits[(number >> 4) & 0xF];
  text += kDigits[number & 0xF];
  return text;
}

void Append(BlockLines& text, const std::string& line) {
  text += line;
  text += '\n';
}

}  // namespace

std::vector<std::string> SplitBlockLines(const BlockLines& lines) {
  std::vector<std::string> split;
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    // A last line without a line feed is still returned. A text that ends in one gives no empty
    // line after it.
    if (end == std::string::npos) end = lines.size();
    split.push_back(lines.substr(start, end - start));
    start = end + 1;
  }
  return split;
}

void LogLinesAboutBlocks::Gathered::Keep(const std::string& line) {
  // The first lines are the ones kept; once the limit is reached later ones are dropped.
  if (count == kMaxLinesPerBlock) return;
  Append(text, line);
  ++count;
}

void LogLinesAboutBlocks::Line(const std::string& text) {
  std::string line = text;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The flag is set only after a block was added, so byCount_.back() exists here. The first line
  // that is no capital warning, even an empty one, ends the run until the next count line.
  if (warningsOfLast_ && IsCapitalWarning(line)) {
    if (linesOfLast_ < kMaxLinesPerBlock) {
      Append(byCount_.back(), line);
      ++linesOfLast_;
    }
  } else {
    warningsOfLast_ = false;
  }
  // Whatever was gathered before a block size line belongs to no block. The line itself is kept as
  // the block's first.
  if (StartsWith(line, kBlockSizeStart)) since_ = {};
  since_.Keep(line);
  if (IsBlockCountLine(line)) {
    // The block's lines take no more room than they need: they are held to the end of the run.
    since_.text.shrink_to_fit();
    byCount_.push_back(std::move(since_.text));
    // Taken over before since_ is reset, because the warnings that follow share the block's limit:
    // after 20 lines only 4 warnings still fit.
    linesOfLast_ = since_.count;
    since_ = {};
    warningsOfLast_ = true;
  }
  if (StartsWith(line, kFoundStart) || StartsWith(line, kBlockNumberStart)) Append(naming_, line);
}

const std::vector<BlockLines>& LogLinesAboutBlocks::For(const std::vector<BlockFound>& blocks) {
  // With equal numbers the n-th count line belongs to the n-th block, and no names are compared.
  // Otherwise everything is picked anew from the naming lines.
  if (!blocks.empty() && byCount_.size() == blocks.size()) return byCount_;
  named_.assign(blocks.size(), {});
  std::vector<Gathered> about(blocks.size());
  if (blocks.empty()) return named_;
  std::vector<std::string> numbers(blocks.size());
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    if (blocks[index].blockNumber) numbers[index] = HexNumber(*blocks[index].blockNumber);
  }
  for (const std::string& line : SplitBlockLines(naming_)) {
    for (std::size_t index = 0; index < blocks.size(); ++index) {
      if (!blocks[index].fileName || !blocks[index].blockNumber) continue;
      const std::string& number = numbers[index];
      // The length test comes first, because compare() throws when its start lies beyond the end
      // of the line. The name must stand at the start of its field, so one longer than ten
      // characters matches no line.
      const bool found = StartsWith(line, kFoundStart) && line.size() > kFoundNameColumns + 11 &&
                         line.compare(kFoundNameColumns + 9, 2, number) == 0 &&
                         line.substr(8, kFoundNameColumns).find(*blocks[index].fileName) == 0;
      // A line goes to every block that it fits, so two blocks with the same name and number both
      // get it.
      if (found || StartsWith(line, kBlockNumberStart + number + " ")) about[index].Keep(line);
    }
  }
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    named_[index] = std::move(about[index].text);
  }
  return named_;
}

}  // namespace Results_ns
