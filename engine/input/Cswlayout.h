// The layout of a Compressed Square Wave file, in the one place that both its reader
// (input/Cswfilehandler) and the writer of kept pulses (output/Cswwriting) take it from.
// Input stage.
//
// Version 2 (numbers little-endian; offsets from the start of the file):
//
// | Offset    | Size | Field                   | Rule                                          |
// |-----------|------|-------------------------|-----------------------------------------------|
// | 0x00      | 22   | signature               | "Compressed Square Wave"                      |
// | 0x16      | 1    | terminator              | 0x1A                                          |
// | 0x17      | 1    | major version           | 2                                             |
// | 0x18      | 1    | minor version           | any                                           |
// | 0x19      | 4    | sampling rate           | 1 to 2,000,000,000                            |
// | 0x1D      | 4    | number of pulses        | after decompression; at most 2,000,000,000    |
// | 0x21      | 1    | compression type        | 1 RLE, 2 Z-RLE                                |
// | 0x22      | 1    | flags                   | bit 0 initial level high; bit 2 text allowed  |
// | 0x23      | 1    | header extension (HDR)  | 0, or 3 to 255                                |
// | 0x24      | 16   | encoding application    | printable characters, then only NUL bytes     |
// | 0x34      | HDR  | header extension        | count (0 means 1), then type, length, data    |
// | 0x34+HDR  | rest | pulse data              | RLE bytes, or one zlib stream of RLE bytes    |
//
// Version 1 (1.00 and 1.01, common in older archives) has a shorter header and RLE data only:
//
// | Offset    | Size | Field                   | Rule                                          |
// |-----------|------|-------------------------|-----------------------------------------------|
// | 0x00      | 23   | signature, terminator   | as version 2                                  |
// | 0x17      | 1    | major version           | 1                                             |
// | 0x18      | 1    | minor version           | any                                           |
// | 0x19      | 2    | sampling rate           | 1 to 65535                                    |
// | 0x1B      | 1    | compression type        | 1 RLE                                         |
// | 0x1C      | 1    | flags                   | bit 0 initial level high                      |
// | 0x1D      | 3    | reserved                |                                               |
// | 0x20      | rest | pulse data              | RLE bytes                                     |
//
// It declares no number of pulses: the reader counts them when it opens the file.
//
// RLE: a byte 1 to 255 is a pulse of that many samples; a 0 byte is followed by the pulse
// length as a 32-bit number. Extension records: type 1 skipped, type 2 a printable text (once,
// and only when flags bit 2 allows it), other types skipped; together they fill HDR exactly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Input_ns::Csw {

/// A CSW file begins with these 22 characters and the byte 0x1A after them.
inline constexpr char kSignature[] = "Compressed Square Wave";
inline constexpr std::size_t kSignatureBytes = sizeof(kSignature) - 1;
inline constexpr std::uint8_t kSignatureEnd = 0x1A;

inline constexpr std::uint8_t kFirstMajorVersion = 1;
inline constexpr std::uint8_t kSecondMajorVersion = 2;

inline constexpr std::uint8_t kCompressionRLE = 1;
inline constexpr std::uint8_t kCompressionZRLE = 2;

inline constexpr std::uint8_t kFlagInitialLevelHigh = 0x01;
inline constexpr std::uint8_t kFlagTextRecordAllowed = 0x04;

inline constexpr std::size_t kEncodingApplicationBytes = 16;
/// Version 2: the header extension (and without one the pulse data) starts here.
inline constexpr std::int64_t kHeaderExtensionOffset = 0x34;
/// Version 1: the pulse data starts here.
inline constexpr std::int64_t kFirstVersionDataOffset = 0x20;
/// Below this an extension cannot hold its count byte and one record's type and length.
inline constexpr std::uint8_t kMinHeaderExtensionBytes = 3;

inline constexpr std::uint8_t kRecordSkipped = 1;
inline constexpr std::uint8_t kRecordText = 2;

/// An RLE byte of 0 announces a pulse too long for one byte: its length follows in 4 bytes.
inline constexpr std::uint8_t kLongPulseMarker = 0;
inline constexpr std::uint32_t kLongestShortPulse = 255;

}  // namespace Input_ns::Csw
