// Fuzz target for the decoder as a whole: any bytes become a recording, and one whole
// conversion reads it with a fresh engine, as a launcher would run it (the arguments served
// through GetNextArgument, the UEF and the LOG written in a private folder). The conversion must
// end with one of its own outcomes (done, refused with a message, done with damage): no crash,
// no sanitizer report, no hang (libFuzzer's -timeout) and no runaway memory (-rss_limit_mb).
//
// The first byte chooses:
//   bit 0     the edition (standard or Pellino);
//   bit 1     what the rest is: a CSW file as it is, or pulses to be rendered as the samples of
//             a 32-bit float WAV file, so that the pulses the decoder sees come from samples;
//   bits 2-3  a set of options for difficult tapes.
// As samples, each byte is a pulse of that many samples at the level after the last one
// (+0.5, -0.5, +0.5, ...), except the top four values, which are one sample that is not a
// number, +infinity, -infinity or 1e30: the samples a broken recorder or a bad edit leaves.
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/startup/Engine.h"
#include "engine/startup/Mainprogram.h"
#include "platform/Platform.h"

namespace {

std::vector<std::string> gServed;
std::size_t gServedCalls = 0;

}  // namespace

/// The launcher's side, as the engine sees it: one argument per call, length-prefixed.
extern "C" __attribute__((visibility("default"))) unsigned char* GetNextArgument(
    unsigned char* buffer) {
  const std::string argument = gServedCalls < gServed.size() ? gServed[gServedCalls] : "";
  ++gServedCalls;
  buffer[0] = static_cast<unsigned char>(argument.size());
  std::memcpy(buffer + 1, argument.data(), argument.size());
  return buffer;
}

namespace {

using StartUpAndShutDown_ns::RunOutcome;

class QuietServices final : public Platform_ns::Services {
 public:
  void ShowMessage(const std::string&) override {}
  void ShowHelp(const std::string&, const std::vector<std::string>&) override {}
  void Beep() override {}
  std::tm LocalTime() override { return {}; }
  bool SignatureKeyExists() override { return false; }
  std::optional<std::string> ReadSignature() override { return std::nullopt; }
  bool WriteSignature(const std::string&) override { return false; }
};

constexpr std::uint8_t kPellino = 0x01;
constexpr std::uint8_t kAsSamples = 0x02;
constexpr std::uint32_t kSampleRate = 44100;
constexpr float kPulseLevel = 0.5f;

const std::vector<std::vector<std::string>> kStandardOptions = {
    {}, {"-y", "1", "300", "-z", "1", "ATM"}, {"-w", "0", "180"}, {"-r"}};
const std::vector<std::vector<std::string>> kPellinoOptions = {{}, {"-p"}, {"-l"}, {"-d"}};

void Append32(std::string& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

void Append16(std::string& bytes, std::uint32_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>((value >> 8) & 0xFF);
}

float SampleFor(std::uint8_t code) {
  switch (code) {
    case 0xFF:
      return std::numeric_limits<float>::quiet_NaN();
    case 0xFE:
      return std::numeric_limits<float>::infinity();
    case 0xFD:
      return -std::numeric_limits<float>::infinity();
    default:
      return 1.0e30f;
  }
}

std::string FloatWav(const std::uint8_t* pulses, std::size_t count) {
  std::string samples;
  float level = kPulseLevel;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t code = pulses[i];
    if (code >= 0xFC) {
      const float sample = SampleFor(code);
      samples.append(reinterpret_cast<const char*>(&sample), sizeof sample);
      continue;
    }
    for (std::uint8_t n = 0; n < code; ++n) {
      samples.append(reinterpret_cast<const char*>(&level), sizeof level);
    }
    level = -level;
  }
  std::string format;
  Append16(format, 3);  // IEEE float
  Append16(format, 1);
  Append32(format, kSampleRate);
  Append32(format, kSampleRate * 4);
  Append16(format, 4);
  Append16(format, 32);
  std::string bytes = "RIFF";
  Append32(bytes, static_cast<std::uint32_t>(4 + 8 + format.size() + 8 + samples.size()));
  bytes += "WAVEfmt ";
  Append32(bytes, static_cast<std::uint32_t>(format.size()));
  bytes += format + "data";
  Append32(bytes, static_cast<std::uint32_t>(samples.size()));
  return bytes + samples;
}

// The private folder every conversion runs in; its files are replaced by the next input.
const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/kasprel-decoder-fuzz-XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    return std::string(name);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  const bool pellino = (choice & kPellino) != 0;
  const bool asSamples = (choice & kAsSamples) != 0;
  const std::vector<std::string>& options =
      (pellino ? kPellinoOptions : kStandardOptions)[(choice >> 2) & 0x03];

  const std::string inputName = Folder() + (asSamples ? "/tape.wav" : "/tape.csw");
  {
    std::ofstream input(inputName, std::ios::binary | std::ios::trunc);
    if (asSamples) {
      input << FloatWav(data + 1, size - 1);
    } else {
      input.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    if (!input) std::abort();
  }
  gServed = {"-i", inputName, "-b"};
  gServed.insert(gServed.end(), options.begin(), options.end());
  gServedCalls = 0;

  std::ostringstream console;
  std::ostringstream consoleError;
  QuietServices services;
  Globals_ns::EngineSetup setup;
  setup.edition = pellino ? Globals_ns::Edition::Pellino : Globals_ns::Edition::Standard;
  setup.consoleOut = &console;
  setup.consoleError = &consoleError;
  setup.platform = &services;
  RunOutcome outcome = RunOutcome::kForeignException;
  {
    StartUpAndShutDown_ns::Engine engine(setup);
    outcome = StartUpAndShutDown_ns::gMainProgram->Run(
        static_cast<std::int32_t>(gServed.size() + 1), ::dlopen(nullptr, RTLD_NOW));
  }
  switch (outcome) {
    case RunOutcome::kCompleted:
    case RunOutcome::kError:
    case RunOutcome::kDataFaults:
      return 0;
    default:
      std::cerr << "outcome " << static_cast<int>(outcome) << "\n" << consoleError.str();
      std::abort();
  }
}
