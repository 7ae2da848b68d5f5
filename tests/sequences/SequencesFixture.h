// Test support for the wave sequence processing: recordings written as a string of wave
// tokens, played through the real CSW reader, waves buffer and identifiers at 44100 samples/s,
// with the UEF file open in memory and the LOG on the test's console.
//
// Wave tokens (lengths in samples at 44100 samples/s, where a long wave is nominally 36.75
// samples and a short wave 18.375):
//
// | token | halves  | what it is                                              |
// |-------|---------|---------------------------------------------------------|
// | L     | 18, 19  | a 1200 Hz wave                                          |
// | S     | 9, 9    | a 2400 Hz wave                                          |
// | U     | 60, 60  | an unrecognised wave; neither half is a pulse of a tape |
// | s     | 9, 60   | an odd wave that begins with a 2400 Hz half             |
// | l     | 18, 60  | an odd wave that begins with a 1200 Hz half             |
// | r     | 60, 18  | an odd wave that ends with a 1200 Hz half               |
// | 0, 1  | bits    | a bit at the fixture's baud rate: L or SS at 1200 baud, |
// |       |         | LLLL or 8 x S at 300 baud                               |
//
// Spaces are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/EngineFixture.h"
#include "tests/support/TapeRendering.h"
#include "tests/support/TapeWriter.h"
#include "tests/support/UefReader.h"

namespace SequencesTesting {

inline constexpr std::uint32_t kRateHz = 44100;

/// The token repeated count times.
std::string Times(int count, std::string_view token);
/// The bits of an 8N1 frame: start bit 0, the value's bits from bit 0 up, stop bit 1.
std::string Frame8N1(std::uint8_t value);
/// Each value within 1e-6 of the one expected (gaps in seconds, as 32-bit floats).
void ExpectValuesNear(const std::vector<float>& actual, const std::vector<double>& expected);
/// Pulses of the tokens at the given baud rate.
std::vector<std::uint32_t> PulsesOf(std::string_view tokens, int baud = 1200);

/// Opens the recording on a fresh engine of either edition and reads the UEF and LOG back.
class SequencesFixture : public TestSupport::EngineFixture,
                         protected TestSupport::FolderOutputParts {
 protected:
  explicit SequencesFixture(Globals_ns::Edition edition = Globals_ns::Edition::Standard)
      : EngineFixture(edition) {}

  /// Opens the tokens as a CSW recording, fills the waves buffer and sets the nominal wave
  /// lengths; also opens the LOG and the UEF file in memory and selects the handler of the
  /// block form.
  void Load(std::string_view tokens, int baud = 1200);
  /// The same for pulses given directly.
  void LoadPulses(const std::vector<std::uint32_t>& pulses);
  /// The same for a rendered tape. The recording starts high, so a tape that starts with a
  /// whole cycle pairs its pulses into waves from the first pulse on.
  void LoadTape(const TestSupport::TapeWriter& tape, const TestSupport::Realism& realism = {});

  /// Reads blocks as Atom blocks from here on (8N1 with the extra short wave).
  void UseAtomBlocks();
  /// Reads blocks in a defined format such as 7E1.
  void UseFormat(int dataBits, char parity, int stopBits);

  TestSupport::UefFile Uef() const;
  /// The payloads of the chunks with one identifier, in order.
  std::vector<std::vector<std::uint8_t>> Payloads(std::uint16_t id) const;
  /// The same read as 16-bit numbers (carrier tones) or floats (gaps, base frequencies).
  std::vector<std::uint16_t> UInt16Values(std::uint16_t id) const;
  std::vector<float> FloatValues(std::uint16_t id) const;
  /// The chunks after the UEF header, by identifier only.
  std::vector<std::uint16_t> ChunkIds() const;
  std::string Log() const { return Reports(); }
};

using SequencesTest = SequencesFixture;
using PellinoSequencesTest = TestSupport::PellinoOf<SequencesFixture>;

}  // namespace SequencesTesting
