// Writes the seed corpus of the CSW reader fuzz target: a few small valid files of both
// compressions and a few with broken headers. Run it with the corpus folder as argument.
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Low byte first whatever the host's byte order: 44100 (0xAC44) becomes 44 AC 00 00.
void AppendUInt32(std::string& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    bytes += static_cast<char>((value >> shift) & 0xFF);
  }
}

// A pulse of 1 to 255 samples takes one byte. Anything else, 0 included, takes a zero byte and
// four length bytes, so 300 becomes 00 2C 01 00 00.
std::string RunLengths(const std::vector<std::uint32_t>& pulses) {
  std::string data;
  for (const std::uint32_t pulse : pulses) {
    if (pulse >= 1 && pulse <= 255) {
      data += static_cast<char>(pulse);
    } else {
      data += '\0';
      AppendUInt32(data, pulse);
    }
  }
  return data;
}

std::string Deflate(const std::string& data) {
  // The size goes in as the worst-case capacity and comes back as the length written, to which the
  // buffer is then cut.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

// Header fields in file order, then the extension and the pulse data.
std::string Csw(std::uint8_t compression, std::uint8_t flags, const std::string& extension,
                const std::vector<std::uint32_t>& pulses, const std::string& application) {
  std::string bytes = "Compressed Square Wave";
  // The text fills offsets 0 to 21, so this byte sits at 22 and the version at 23 and 24; main
  // patches those offsets.
  bytes += '\x1A';
  bytes += '\x02';
  bytes += '\x01';
  AppendUInt32(bytes, 44100);
  AppendUInt32(bytes, static_cast<std::uint32_t>(pulses.size()));
  bytes += static_cast<char>(compression);
  bytes += static_cast<char>(flags);
  bytes += static_cast<char>(extension.size());
  std::string field = application;
  // Pads or cuts the name to exactly 16 bytes, which keeps the header at 52 bytes before the
  // extension.
  field.resize(16, '\0');
  bytes += field + extension;
  const std::string data = RunLengths(pulses);
  return bytes + (compression == 2 ? Deflate(data) : data);
}

// A short stretch of tape: carrier halves at 2400 Hz, a byte at 1200 baud, a gap.
std::vector<std::uint32_t> TapePulses() {
  std::vector<std::uint32_t> pulses;
  for (int i = 0; i < 200; ++i) {
    pulses.push_back(i % 2 == 0 ? 9 : 10);
  }
  // A 0, eight data bits and a 1. Either bit lasts 37 samples: 9+9+9+10 as two short cycles, or
  // 18+19 as one long cycle.
  for (const bool one : {false, true, false, true, true, false, false, true, false, true}) {
    const std::vector<std::uint32_t> bit =
        one ? std::vector<std::uint32_t>{9, 9, 9, 10} : std::vector<std::uint32_t>{18, 19};
    pulses.insert(pulses.end(), bit.begin(), bit.end());
  }
  // One second at 44100 per second; this pulse and the next exceed 255, so both exercise the
  // five-byte form.
  pulses.push_back(44100);
  pulses.push_back(300);
  return pulses;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  const std::string text = std::string("\x01\x02\x06Side A", 9);
  // Strings holding zero bytes need their explicit lengths, or they would end at the first zero.
  // The cut at 70 leaves the whole header and 18 bytes of compressed data.
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"rle_tape.csw", Csw(1, 0, "", TapePulses(), "seed maker")},
      {"zrle_tape.csw", Csw(2, 1, "", TapePulses(), "seed maker")},
      {"zrle_text_record.csw", Csw(2, 4, text, TapePulses(), "")},
      {"rle_skipped_record.csw", Csw(1, 0, std::string("\x00\x01\x02xy", 5), {9, 10}, "x")},
      {"zrle_no_pulses.csw", Csw(2, 0, "", {}, "")},
      {"rle_bad_extension.csw", Csw(1, 0, std::string("\x01\x05", 2), {9}, "")},
      {"bad_terminator.csw", Csw(1, 0, "", {9, 10}, "").replace(22, 1, "\x1B")},
      {"version_1_1.csw", Csw(1, 0, "", {9, 10}, "").replace(23, 2, "\x01\x01")},
      {"zrle_cut.csw", Csw(2, 0, "", TapePulses(), "").substr(0, 70)},
  };
  for (const auto& [name, bytes] : seeds) {
    // Binary mode keeps bytes of value 10 unchanged on every platform. The folder must already
    // exist, since opening a file does not create it.
    std::ofstream file(folder + "/" + name, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file) {
      std::cerr << "could not write " << name << "\n";
      return 1;
    }
  }
  return 0;
}
