// Byte evaluation: one byte framed from the waves at the front of the waves buffer (start bit,
// data bits, parity, stop bits, the Atom extra wave) into the current byte. Sequences stage.
//
// Frames read, bit by bit from the front of the buffer (a bit is one long or two short waves
// at 1200 baud, four long or eight short waves at 300 baud; a 0 bit is long, a 1 bit short):
//
// | frame            | bits                                                        |
// |------------------|-------------------------------------------------------------|
// | 8N1 (BBC, plain) | start 0, 8 data bits (bit 0 first), stop 1                  |
// | 8N1 Atom         | as 8N1, then one extra short wave (half a base cycle)       |
// | defined format   | start 0, 7 or 8 data bits, parity if not 'N', 1 or 2 stops  |
//
// The waves stay in the buffer; the caller consumes them when it accepts the byte.
#include "engine/sequences/Byteevaluation.h"

#include <bit>
#include <cstdint>

#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Blockkinds.h"
#include "engine/found/Foundsequences.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"

namespace WaveSequenceProcessing_ns {

namespace {

// Positions in the byte record.
constexpr std::size_t kValueEntry = 0;
constexpr std::size_t kStartBitZeroEntry = 1;
constexpr std::size_t kStopBitOneEntry = 2;
constexpr std::size_t kParityBitOneEntry = 3;
constexpr std::size_t kSecondStopBitOneEntry = 4;

// The 8N1 frame lasts 10 bits; a bit is one base cycle (1200 Hz) at 1200 baud, four at 300.
constexpr float kStandardFrameBits = 10.0F;
constexpr float kBaseCyclesPerBitAt1200 = 1.0F;
constexpr float kBaseCyclesPerBitAt300 = 4.0F;
// The Atom writes one more 2400 Hz wave after the stop bit: half a base cycle.
constexpr float kAtomExtraWaveBaseCycles = 0.5F;

constexpr char kNoParity = 'N';
constexpr char kEvenParity = 'E';
constexpr char kOddParity = 'O';
constexpr int kTwoStopBits = 2;

float BaseCyclesPerBit() {
  return InputSourceProcessing_ns::gBlockForm->BaudRate() == InputSourceProcessing_ns::kBaudRate1200
             ? kBaseCyclesPerBitAt1200
             : kBaseCyclesPerBitAt300;
}

/// Prepares a byte: 88 waves to index, a fresh bit count, a cleared record and current byte.
void Begin(ByteEvaluation::ByteRecord& record) {
  WavesInput_ns::gWavesBuffer->PadToLookAhead();
  WavesInput_ns::gBitIdentifying->Reset();
  record.fill(0);
  FoundSequences_ns::gCurrentByte->ClearByte();
}

/// Reads the next bit; a wave that fits no bit marks the byte. True for a 1 bit.
bool ReadBit() {
  auto* bits = WavesInput_ns::gBitIdentifying;
  if (bits->Identify()) {
    FoundSequences_ns::gCurrentByte->SetInvalidWave();
  }
  return bits->IsOne();
}

/// The start bit and the given number of data bits, least significant first.
void ReadStartAndDataBits(ByteEvaluation::ByteRecord& record, unsigned dataBits) {
  ReadBit();
  record[kStartBitZeroEntry] = WavesInput_ns::gBitIdentifying->IsZero() ? 1 : 0;
  unsigned value = 0;
  for (unsigned bit = 0; bit < dataBits; ++bit) {
    if (ReadBit()) {
      value |= 1U << bit;
    }
  }
  record[kValueEntry] = static_cast<std::uint8_t>(value);
  FoundSequences_ns::gCurrentByte->SetByteValue(record[kValueEntry]);
}

/// A wave that fits no bit, a start bit that is not 0 or a stop bit that is not 1.
void CheckFrame(const ByteEvaluation::ByteRecord& record) {
  auto* byte = FoundSequences_ns::gCurrentByte;
  if (byte->InvalidWave() || record[kStartBitZeroEntry] == 0 || record[kStopBitOneEntry] == 0) {
    byte->SetUnreadable();
  }
}

/// Even parity: the data bits and the parity bit together hold an even number of ones; odd
/// parity: an odd number.
bool ParityPasses(char parity, std::uint8_t value, bool parityBitIsOne) {
  const bool onesAreOdd = ((std::popcount(value) & 1) != 0) != parityBitIsOne;
  switch (parity) {
    case kNoParity:
      return true;
    case kEvenParity:
      return !onesAreOdd;
    case kOddParity:
      return onesAreOdd;
    default:
      return false;
  }
}

}  // namespace

void ByteEvaluation::ReadStandardByte(ByteRecord& record) {
  constexpr unsigned kStandardDataBits = 8;
  auto* form = InputSourceProcessing_ns::gBlockForm;
  auto* byte = FoundSequences_ns::gCurrentByte;
  Begin(record);
  ReadStartAndDataBits(record, kStandardDataBits);
  record[kStopBitOneEntry] = ReadBit() ? 1 : 0;
  CheckFrame(record);
  // The Atom's bytes end with an extra short wave after the stop bit.
  const bool extraShortWave = DataBlockProcessing_ns::KindRow(form->Kind()).extraShortWave;
  if (extraShortWave && !WavesInput_ns::gBitIdentifying->NextIsShort()) {
    byte->SetUnreadable();
  }
  if (!byte->Unreadable()) {
    float baseCycles = kStandardFrameBits * BaseCyclesPerBit();
    if (extraShortWave) {
      baseCycles += kAtomExtraWaveBaseCycles;
    }
    byte->SetByteLength(WavesInput_ns::gBitIdentifying->WavesUsed(), baseCycles);
  }
}

void ByteEvaluation::ReadFormattedByte(ByteRecord& record) {
  auto* form = InputSourceProcessing_ns::gBlockForm;
  auto* byte = FoundSequences_ns::gCurrentByte;
  const unsigned dataBits = form->DataBits();
  const char parity = form->Parity();
  const int stopBits = form->StopBits();
  Begin(record);
  ReadStartAndDataBits(record, dataBits);
  if (parity != kNoParity) {
    record[kParityBitOneEntry] = ReadBit() ? 1 : 0;
  }
  record[kStopBitOneEntry] = ReadBit() ? 1 : 0;
  if (stopBits == kTwoStopBits) {
    record[kSecondStopBitOneEntry] = ReadBit() ? 1 : 0;
  }
  CheckFrame(record);
  if (stopBits == kTwoStopBits && record[kSecondStopBitOneEntry] == 0) {
    byte->SetUnreadable();
  }
  if (!ParityPasses(parity, record[kValueEntry], record[kParityBitOneEntry] != 0)) {
    byte->SetUnreadable();
  }
  if (!byte->Unreadable()) {
    const int frameBits = static_cast<int>(dataBits) + (parity != kNoParity ? 1 : 0) + stopBits + 1;
    byte->SetByteLength(WavesInput_ns::gBitIdentifying->WavesUsed(),
                        static_cast<float>(frameBits) * BaseCyclesPerBit());
  }
}

void ByteEvaluation::ReadByte() {
  if (InputSourceProcessing_ns::gBlockForm->IsImplicitFormat()) {
    ReadStandardByte(record_);
  } else {
    ReadFormattedByte(record_);
  }
}

ByteEvaluation* gByteEvaluation = nullptr;

}  // namespace WaveSequenceProcessing_ns
