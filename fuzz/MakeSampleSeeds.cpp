// Writes the seed corpora of the WAV and RAW reader fuzz targets: small recordings of a short
// stretch of tape in the layouts real files use (odd chunks with pad bytes, chunks around the
// data, an 18-byte format chunk) and a few with one wrong field. Run it with the two corpus
// folders as arguments.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

void Append16(std::string& bytes, std::uint32_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>((value >> 8) & 0xFF);
}

void Append32(std::string& bytes, std::uint32_t value) {
  Append16(bytes, value & 0xFFFF);
  Append16(bytes, value >> 16);
}

std::string Chunk(const std::string& id, const std::string& body, bool pad = true) {
  std::string chunk = id;
  Append32(chunk, static_cast<std::uint32_t>(body.size()));
  chunk += body;
  if (pad && body.size() % 2 == 1) {
    chunk += '\0';
  }
  return chunk;
}

std::string Format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rateHz,
                   std::uint16_t bits, bool extended = false) {
  std::string body;
  Append16(body, tag);
  Append16(body, channels);
  Append32(body, rateHz);
  Append32(body, rateHz * channels * bits / 8);
  Append16(body, static_cast<std::uint16_t>(channels * bits / 8));
  Append16(body, bits);
  if (extended) {
    Append16(body, 0);
  }
  return Chunk("fmt ", body);
}

std::string Riff(const std::string& chunks) {
  std::string bytes = "RIFF";
  Append32(bytes, static_cast<std::uint32_t>(chunks.size() + 4));
  return bytes + "WAVE" + chunks;
}

// Carrier at 2400 Hz, then a few bits at 1200 baud, as unsigned bytes at 22050 per second.
std::string TapeSamples(std::size_t count) {
  std::string samples;
  constexpr double kPi = 3.14159265358979;
  for (std::size_t i = 0; i < count; ++i) {
    const double frequencyHz = (i / 300) % 2 == 0 ? 2400.0 : 1200.0;
    const double value =
        100.0 * std::sin(2.0 * kPi * frequencyHz * static_cast<double>(i) / 22050.0);
    samples += static_cast<char>(static_cast<int>(std::lround(value)) + 128);
  }
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " WAV_FOLDER RAW_FOLDER\n";
    return 2;
  }
  const std::string tape = TapeSamples(1200);
  const std::string odd = TapeSamples(301);
  const std::string list = Chunk("LIST", std::string("INFOICMT\x03\0\0\0abc", 15));
  const std::string format = Format(1, 1, 22050, 8);
  const std::vector<std::pair<std::string, std::string>> wavSeeds = {
      {"tape.wav", Riff(format + Chunk("data", tape))},
      {"extended_format.wav", Riff(Format(1, 1, 44100, 8, true) + Chunk("data", tape))},
      {"list_after_data.wav", Riff(format + Chunk("data", odd) + list)},
      {"pad_before_data.wav", Riff(format + Chunk("fact", "abc") + Chunk("data", odd, false))},
      {"two_data_chunks.wav", Riff(format + Chunk("data", odd) + Chunk("data", "xy"))},
      {"sixteen_bit.wav", Riff(Format(1, 1, 22050, 16) + Chunk("data", tape))},
      {"stereo.wav", Riff(Format(1, 2, 22050, 8) + Chunk("data", tape))},
      {"format_after_data.wav", Riff(Chunk("data", odd) + format)},
      {"empty_data.wav", Riff(format + Chunk("data", ""))},
      {"data_longer_than_file.wav",
       Riff(format + Chunk("data", tape)).replace(40, 4, std::string("\xFF\x10\0\0", 4))},
      {"cut_header.wav", Riff(format + Chunk("data", tape)).substr(0, 30)},
  };
  const std::vector<std::pair<std::string, std::string>> rawSeeds = {
      {"signed.raw", std::string(1, '\0') + tape},
      {"unsigned.raw", std::string(1, '\1') + tape},
      {"empty.raw", std::string(1, '\0')},
  };
  for (const auto& [folder, seeds] : {std::make_pair(std::string(argv[1]), wavSeeds),
                                      std::make_pair(std::string(argv[2]), rawSeeds)}) {
    for (const auto& [name, bytes] : seeds) {
      std::ofstream file(folder + "/" + name, std::ios::binary | std::ios::trunc);
      file << bytes;
      if (!file) {
        std::cerr << "could not write " << name << "\n";
        return 1;
      }
    }
  }
  return 0;
}
