// Writes the seed corpora of the WAV, RAW and audio reader fuzz targets: small recordings of a
// short stretch of tape in the layouts real files use (odd chunks with pad bytes, chunks around
// the data, an 18-byte format chunk) and a few with one wrong field; for the audio reader also
// float recordings with samples that are not numbers, infinite or far beyond full scale, and
// headers whose data size was never written. Run it with the three corpus folders as arguments.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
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

// The tape as float samples (32 or 64 bits, full scale 1.0), with `bad` written over every
// 97th sample from the 50th on.
std::string FloatSamples(std::size_t count, int bits, double bad) {
  std::string samples;
  constexpr double kPi = 3.14159265358979;
  for (std::size_t i = 0; i < count; ++i) {
    const double frequencyHz = (i / 300) % 2 == 0 ? 2400.0 : 1200.0;
    double value = 0.7 * std::sin(2.0 * kPi * frequencyHz * static_cast<double>(i) / 22050.0);
    if (i >= 50 && i % 97 == 50) value = bad;
    if (bits == 32) {
      const auto single = static_cast<float>(value);
      char bytes[sizeof single];
      std::memcpy(bytes, &single, sizeof single);
      samples.append(bytes, sizeof single);
    } else {
      char bytes[sizeof value];
      std::memcpy(bytes, &value, sizeof value);
      samples.append(bytes, sizeof value);
    }
  }
  return samples;
}

std::string FloatWav(int bits, double bad) {
  return Riff(Format(3, 1, 22050, static_cast<std::uint16_t>(bits)) +
              Chunk("data", FloatSamples(1200, bits, bad)));
}

// The data chunk's size replaced (the file's first data chunk, after a 16-byte format chunk).
std::string WithDataSize(std::string wav, std::uint32_t size) {
  std::string field;
  Append32(field, size);
  return wav.replace(40, 4, field);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " WAV_FOLDER RAW_FOLDER AUDIO_FOLDER\n";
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
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const std::string sixteen = Riff(Format(1, 1, 22050, 16) + Chunk("data", tape + tape));
  const std::vector<std::pair<std::string, std::string>> audioSeeds = {
      {"float_nan.wav", FloatWav(32, nan)},
      {"float_infinity.wav", FloatWav(32, infinity)},
      {"float_minus_infinity.wav", FloatWav(32, -infinity)},
      {"float_huge.wav", FloatWav(32, 1.0e30)},
      {"float_ten.wav", FloatWav(32, 10.0)},
      {"double_nan.wav", FloatWav(64, nan)},
      {"double_huge.wav", FloatWav(64, 1.0e300)},
      {"sixteen_bit.wav", sixteen},
      {"data_size_zero.wav", WithDataSize(sixteen, 0)},
      {"data_size_not_given.wav", WithDataSize(sixteen, 0xFFFFFFFF)},
      {"data_past_the_end.wav", sixteen.substr(0, sixteen.size() / 2)},
      {"eight_bit_size_zero.wav", WithDataSize(Riff(format + Chunk("data", tape)), 0)},
  };
  for (const auto& [folder, seeds] : {std::make_pair(std::string(argv[1]), wavSeeds),
                                      std::make_pair(std::string(argv[2]), rawSeeds),
                                      std::make_pair(std::string(argv[3]), audioSeeds)}) {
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
