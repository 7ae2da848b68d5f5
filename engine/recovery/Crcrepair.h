// Repair by the CRC: a BBC block whose CRC fails by a bit or two is set right by flipping its
// least certain bits, but only where exactly one candidate makes the CRC match. The CRC-16 of a
// BBC block finds every error of up to three bits in a block this short, so two different
// one-bit repairs can never both match, and a one-bit repair of a block with one bit wrong is
// never wrong. A block with more bits wrong could match by chance after a flip (about one in
// 65536 per candidate): the repair tries only the sixteen least certain bits (16 single flips
// and 120 pairs), and refuses a block with more doubtful bits than the repair would account
// for, which is where a worn block with four or more wrong bits shows itself.
// Recovery stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Recovery_ns {

/// The least certain bits of a region tried by the repair.
inline constexpr std::size_t kRepairCandidates = 16;
/// A bit read with less confidence than this is doubtful.
inline constexpr float kDoubtfulConfidence = 0.25F;
/// The doubtful bits a region may hold beyond those the repair flips.
inline constexpr int kSpareDoubtfulBits = 1;

/// Whether the CRC at the end of [begin, end) of the bytes (high byte first) matches the bytes
/// before it.
bool RegionCRCMatches(const std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end);

/// Repairs the region [begin, end) of the bytes, its last two bytes the CRC, by the bits'
/// confidences (eight per byte, least significant bit first, for all the bytes). Returns the
/// bits flipped (0 when the CRC matched already), or nothing when no single repair was found;
/// the bytes change only on a repair.
std::optional<int> RepairRegion(std::vector<std::uint8_t>& bytes,
                                std::span<const float> bitConfidence, std::size_t begin,
                                std::size_t end);

}  // namespace Recovery_ns
