// Test support for the wave sequence processing: token recordings through the real engine.
#include "tests/sequences/SequencesFixture.h"

#include <memory>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/common/Globals.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datafound.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/waves/Wavefetching.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"
#include "tests/support/TapeBytes.h"

namespace SequencesTesting {

namespace {

// Half lengths in samples at 44100 samples/s, well inside the windows of the identifiers:
// a long half is nominally 18.375 samples, a short half 9.1875; 60 is neither.
constexpr std::uint32_t kLongFirstHalf = 18;
// 18 + 19 makes a wave of 37 samples, the whole number nearest to the nominal 36.75. Two equal
// halves could only give 36 or 38.
constexpr std::uint32_t kLongSecondHalf = 19;
constexpr std::uint32_t kShortHalf = 9;
constexpr std::uint32_t kOddHalf = 60;

void AddWave(std::vector<std::uint32_t>& pulses, std::uint32_t first, std::uint32_t second) {
  pulses.push_back(first);
  pulses.push_back(second);
}

// A zero takes one long wave and a one takes two short waves at 1200 baud. Any other rate
// multiplies both by four, so at 300 baud a one is 2 * 4 = 8 short waves and a zero is 4 long
// ones.
void AddBit(std::vector<std::uint32_t>& pulses, bool isOne, int baud) {
  const int waves = (isOne ? 2 : 1) * (baud == 1200 ? 1 : 4);
  for (int i = 0; i < waves; ++i) {
    if (isOne) {
      AddWave(pulses, kShortHalf, kShortHalf);
    } else {
      AddWave(pulses, kLongFirstHalf, kLongSecondHalf);
    }
  }
}

}  // namespace

// Every copy is followed by a space, so results can be joined with + as they are. A count of zero
// or less gives an empty string.
std::string Times(int count, std::string_view token) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += token;
    text += ' ';
  }
  return text;
}

// Shifting by 0 up to 7 puts the lowest bit first: 0x05 becomes "0101000001 ", with the start bit
// in front and the stop bit at the end.
std::string Frame8N1(std::uint8_t value) {
  std::string bits = "0";
  for (int bit = 0; bit < 8; ++bit) {
    bits += ((value >> bit) & 1) != 0 ? '1' : '0';
  }
  bits += "1 ";
  return bits;
}

void ExpectValuesNear(const std::vector<float>& actual, const std::vector<double>& expected) {
  // On a size mismatch ASSERT_EQ returns from this helper, so the loop cannot index past the
  // shorter vector. The calling test itself carries on.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], 1e-6) << "value " << i;
  }
}

// Each wave adds exactly two pulses, first half before second half, so the pulses pair up into the
// same waves when read from the start.
std::vector<std::uint32_t> PulsesOf(std::string_view tokens, int baud) {
  std::vector<std::uint32_t> pulses;
  for (const char token : tokens) {
    switch (token) {
      case 'L':
        AddWave(pulses, kLongFirstHalf, kLongSecondHalf);
        break;
      case 'S':
        AddWave(pulses, kShortHalf, kShortHalf);
        break;
      case 'U':
        AddWave(pulses, kOddHalf, kOddHalf);
        break;
      case 's':
        AddWave(pulses, kShortHalf, kOddHalf);
        break;
      case 'l':
        AddWave(pulses, kLongFirstHalf, kOddHalf);
        break;
      case 'r':
        AddWave(pulses, kOddHalf, kLongFirstHalf);
        break;
      case '0':
      case '1':
        AddBit(pulses, token == '1', baud);
        break;
      case ' ':
        break;
      default:
        // A mistyped token stops the test here instead of silently shortening the recording.
        throw std::invalid_argument(std::string("unknown wave token ") + token);
    }
  }
  return pulses;
}

void SequencesFixture::Load(std::string_view tokens, int baud) {
  // Only the change to 300 baud is made here; at 1200 the block form keeps whatever rate it
  // already has.
  if (baud != 1200) {
    InputSourceProcessing_ns::gBlockForm->SetBaudRate300();
  }
  LoadPulses(PulsesOf(tokens, baud));
}

// The order matters: the source has to be open and the pulse pairs selected before the buffer is
// filled, because tests identify or drop waves as soon as this returns.
void SequencesFixture::LoadPulses(const std::vector<std::uint32_t>& pulses) {
  const std::vector<std::uint8_t> bytes =
      TestSupport::CswBytes(pulses, kRateHz, TestSupport::CswCompression::Rle, true);
  OpenReports();
  auto* input = WavesInput_ns::gInputSource;
  if (Globals_ns::IsPellino()) {
    // Only the Pellino edition has its input format chosen explicitly, and that happens before the
    // stream is opened.
    input->Select(Input_ns::Format(Input_ns::InputFormatId::CSW));
  }
  // The stream holds its own copy of the bytes and is handed over with its ownership, so it does
  // not depend on the local vector, which is gone on return.
  input->Pulses().OpenStream(
      std::make_unique<std::istringstream>(std::string(bytes.begin(), bytes.end())), "test.csw");
  WavesInput_ns::gWaveFetching->SelectPulsePairs();
  WavesInput_ns::gWavesBuffer->Fill();
  WavesInput_ns::gWaveMean->SetNominal();
  OpenUefInMemory();
  // Uses the block form as it stands now, so UseAtomBlocks or UseFormat may come before loading;
  // both also select the handler themselves.
  DataBlockProcessing_ns::SelectHandler();
}

void SequencesFixture::LoadTape(const TestSupport::TapeWriter& tape,
                                const TestSupport::Realism& realism) {
  TestSupport::PulseOptions options;
  options.initialHigh = true;
  // Only the lengths are passed on; the starting level set in the options does not travel with
  // them.
  LoadPulses(TestSupport::RenderPulses(tape.Halves(), kRateHz, realism, options).lengths);
}

// Leaves the baud rate alone, so a 300 baud Atom test has to set that separately. The handler is
// selected last, once all the flags are in place.
void SequencesFixture::UseAtomBlocks() {
  auto* form = InputSourceProcessing_ns::gBlockForm;
  form->SetBBCBlock(false);
  form->SetAtomBlock(true);
  form->SetImplicitFormat(true);
  DataBlockProcessing_ns::SelectHandler();
}

// Switches off both block kinds and the implicit format, then spells the format out: 7, 'O', 1 is
// seven data bits, odd parity and one stop bit. The numbers are narrowed to 8 bits, so they must
// fit.
void SequencesFixture::UseFormat(int dataBits, char parity, int stopBits) {
  auto* form = InputSourceProcessing_ns::gBlockForm;
  form->SetBBCBlock(false);
  form->SetAtomBlock(false);
  form->SetImplicitFormat(false);
  form->SetDataBits(static_cast<std::uint8_t>(dataBits));
  form->SetParity(parity);
  form->SetStopBits(static_cast<std::int8_t>(stopBits));
  DataBlockProcessing_ns::SelectHandler();
}

// Parses the writer's bytes afresh on each call, so the result is a snapshot that does not show
// chunks written later.
TestSupport::UefFile SequencesFixture::Uef() const {
  return TestSupport::ParseUef(OutputFiles_ns::gUEF->Writer(false).Data());
}

std::vector<std::vector<std::uint8_t>> SequencesFixture::Payloads(std::uint16_t id) const {
  // Kept in a named variable because the loop works with pointers to chunks, which must not
  // outlive the parsed file.
  const auto uef = Uef();
  std::vector<std::vector<std::uint8_t>> payloads;
  for (const auto* chunk : TestSupport::ChunksWithId(uef, id)) {
    payloads.push_back(chunk->payload);
  }
  return payloads;
}

std::vector<std::uint16_t> SequencesFixture::UInt16Values(std::uint16_t id) const {
  const auto uef = Uef();
  std::vector<std::uint16_t> values;
  for (const auto* chunk : TestSupport::ChunksWithId(uef, id)) {
    values.push_back(TestSupport::ChunkUInt16(*chunk));
  }
  return values;
}

std::vector<float> SequencesFixture::FloatValues(std::uint16_t id) const {
  const auto uef = Uef();
  std::vector<float> values;
  for (const auto* chunk : TestSupport::ChunksWithId(uef, id)) {
    values.push_back(TestSupport::ChunkFloat(*chunk));
  }
  return values;
}

std::vector<std::uint16_t> SequencesFixture::ChunkIds() const {
  std::vector<std::uint16_t> ids;
  // Binding to a data member of the temporary keeps the whole parsed file alive until the loop
  // ends.
  for (const auto& chunk : Uef().chunks) {
    ids.push_back(chunk.id);
  }
  return ids;
}

}  // namespace SequencesTesting
