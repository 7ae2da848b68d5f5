// Repair by the CRC over the least certain bits of a region. Recovery stage.
#include "engine/recovery/Crcrepair.h"

#include <algorithm>
#include <numeric>

#include "engine/datablocks/Bbcdatafound.h"
#include "engine/datablocks/Datafound.h"

namespace Recovery_ns {

namespace {

constexpr std::size_t kCRCBytes = 2;
constexpr int kBitsPerByte = 8;

// Bits count from the start of the vector, least significant first: bit 13 is in byte 1 under mask
// 0x20. A second flip of the same bit undoes the first.
void FlipBit(std::vector<std::uint8_t>& bytes, std::size_t bit) {
  bytes[bit / kBitsPerByte] ^= static_cast<std::uint8_t>(1U << (bit % kBitsPerByte));
}

}  // namespace

bool RegionCRCMatches(const std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end) {
  // A region too short for a CRC, or running past the bytes, counts as no match.
  if (end < begin + kCRCBytes || end > bytes.size()) return false;
  const DataBlockProcessing_ns::ByteStore store(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                                bytes.begin() + static_cast<std::ptrdiff_t>(end));
  const std::size_t crcAt = store.size() - kCRCBytes;
  const std::uint16_t crc = DataBlockProcessing_ns::BuildCRC(store, 0, crcAt);
  return store[crcAt] == (crc >> kBitsPerByte) && store[crcAt + 1] == (crc & 0xFF);
}

std::optional<int> RepairRegion(std::vector<std::uint8_t>& bytes,
                                std::span<const float> bitConfidence, std::size_t begin,
                                std::size_t end) {
  // Confidences are indexed from the first byte, not from begin, so they must reach to end. The
  // length test also keeps end - begin from wrapping below.
  if (end < begin + kCRCBytes || end > bytes.size() || bitConfidence.size() < end * kBitsPerByte) {
    return std::nullopt;
  }
  if (RegionCRCMatches(bytes, begin, end)) return 0;

  std::vector<std::size_t> bits(static_cast<std::size_t>(end - begin) * kBitsPerByte);
  // With begin 1 the list starts at bit 8, so one number serves both FlipBit and bitConfidence.
  std::iota(bits.begin(), bits.end(), begin * kBitsPerByte);
  // Counted over the whole region, before the list is cut to the candidates.
  const int doubtful =
      static_cast<int>(std::count_if(bits.begin(), bits.end(), [&](std::size_t bit) {
        return bitConfidence[bit] < kDoubtfulConfidence;
      }));
  const std::size_t tried = std::min(kRepairCandidates, bits.size());
  std::partial_sort(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(tried), bits.end(),
                    [&](std::size_t a, std::size_t b) {
                      // Equal confidences go by position, which makes the choice of candidates
                      // repeatable.
                      return bitConfidence[a] < bitConfidence[b] ||
                             (bitConfidence[a] == bitConfidence[b] && a < b);
                    });
  bits.resize(tried);

  // Single flips first; pairs only when no single flip matches.
  std::vector<std::uint8_t> trial = bytes;
  std::vector<std::vector<std::size_t>> matches;
  for (const std::size_t bit : bits) {
    FlipBit(trial, bit);
    if (RegionCRCMatches(trial, begin, end)) matches.push_back({bit});
    // Restores the bit, so that each candidate is tried on the bytes as read.
    FlipBit(trial, bit);
  }
  if (matches.empty()) {
    for (std::size_t i = 0; i < bits.size(); ++i) {
      // Starting behind i tries each pair once; a pair met twice would count as two matches and be
      // refused.
      for (std::size_t j = i + 1; j < bits.size(); ++j) {
        FlipBit(trial, bits[i]);
        FlipBit(trial, bits[j]);
        if (RegionCRCMatches(trial, begin, end)) matches.push_back({bits[i], bits[j]});
        FlipBit(trial, bits[i]);
        FlipBit(trial, bits[j]);
      }
    }
  }
  if (matches.size() != 1) return std::nullopt;
  // One flip allows two doubtful bits in the region, a pair three.
  const int flipped = static_cast<int>(matches.front().size());
  // More doubtful bits than the repair explains: the block is worn beyond what the CRC can be
  // trusted to mend, and a match may be chance.
  if (doubtful > flipped + kSpareDoubtfulBits) return std::nullopt;
  // The caller's bytes are first written here, after every refusal.
  for (const std::size_t bit : matches.front()) FlipBit(bytes, bit);
  return flipped;
}

}  // namespace Recovery_ns
