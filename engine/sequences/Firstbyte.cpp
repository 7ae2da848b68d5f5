// The first byte after a carrier tone. Acorn machines write a dummy byte (0xAA) inside the
// carrier tone in front of a block; such a byte lets the carrier tone go on, any other lone
// byte is written as a one-byte block, and the lone byte after an Atom data block is its
// check byte. Sequences stage.
#include "engine/sequences/Firstbyte.h"

#include <cstdint>
#include <iomanip>
#include <ios>
#include <ostream>

#include "engine/common/Globals.h"
#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datafound.h"
#include "engine/found/Foundsequences.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/results/Tapefindings.h"
#include "engine/sequences/Byteevaluation.h"
#include "engine/sequences/Wavesequenceprocessing.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"

namespace WaveSequenceProcessing_ns {

namespace {

// Positions in the first-byte record.
constexpr std::size_t kStateEntry = 0;
constexpr std::size_t kValueEntry = 1;

constexpr char kAtomCheckByteWritten[] = "Standard Atom block check byte written.\n";
constexpr char kDummyByteIs[] = "Dummy byte in carrier tone is &";
constexpr char kDummyByteEnd[] = ".\n";
constexpr int kHexByteDigits = 2;

}  // namespace

FirstByte::Pending FirstByte::TakePending() {
  if (record_[kStateEntry] != kDummyTaken) {
    record_[kStateEntry] = kNone;
    return Pending::kNothing;
  }
  record_[kStateEntry] = kNone;
  if (gWaveSequences->Type() == PulseType::Short) {
    // The carrier tone goes on after the dummy byte.
    CountCarrierWave();
    return Pending::kCarrierGoesOn;
  }
  // The carrier tone ended right after its dummy byte.
  if (!Globals_ns::IsPellino()) {
    FoundSequences_ns::gCarrierToneData->WriteCarrierWithDummyByte();
  }
  return Pending::kCarrierEnded;
}

bool FirstByte::ReadFirstByte() {
  ByteEvaluation::ByteRecord byteRecord{};
  auto* byte = FoundSequences_ns::gCurrentByte;
  if (InputSourceProcessing_ns::gBlockForm->IsImplicitFormat()) {
    gByteEvaluation->ReadStandardByte(byteRecord);
  } else {
    gByteEvaluation->ReadFormattedByte(byteRecord);
    if (byte->Unreadable()) {
      // A dummy byte is always 8N1, whatever the format of the block it stands in front of.
      gByteEvaluation->ReadStandardByte(byteRecord);
      if (byte->Unreadable()) {
        return false;
      }
      TakeByte();
      return true;
    }
  }
  if (!byte->Unreadable()) {
    record_[kValueEntry] = byte->ByteValue();
  }
  // The waves stay in the buffer: the byte is the first of the block's data.
  return false;
}

void FirstByte::TakeByte() {
  record_[kValueEntry] = FoundSequences_ns::gCurrentByte->ByteValue();
  FoundSequences_ns::AddCurrentByte(FoundSequences_ns::CurrentDuration());
  WavesInput_ns::gWavesBuffer->ConsumeCurrentByte();
  Decide();
}

void FirstByte::Decide() {
  // Near the end of the input nothing can follow a dummy byte, and inside an Atom run a lone
  // byte is a check byte: both are written as they are.
  if (record_[kValueEntry] == DataBlockProcessing_ns::DummyByte() &&
      !WavesInput_ns::gInputSource->AtEnd() &&
      !DataBlockProcessing_ns::gAtomDataBlock->AtomRunActive()) {
    FoundSequences_ns::gCarrierToneData->StartAfterDummyByte();
    record_[kStateEntry] = kDummyTaken;
  } else {
    WriteFirstByte();
    record_[kStateEntry] = kLoneWritten;
  }
  record_[kValueEntry] = 0;
  DataBlockProcessing_ns::CurrentHandler().ClearData();
}

void FirstByte::WriteFirstByte() {
  if (Globals_ns::IsPellino()) {
    return;
  }
  FoundSequences_ns::gCarrierToneData->WriteCarrier();
  const std::uint8_t value = record_[kValueEntry];
  OutputFiles_ns::gUEF->Writer(true).WriteChunk(UEFFormat_ns::kImplicitDataChunk, 1, &value);
  auto* atom = DataBlockProcessing_ns::gAtomDataBlock;
  const bool atomCheckByte = atom->AtomRunActive() && atom->CheckByteExpected();
  if (!atomCheckByte) Results_ns::NoteLoneByte();
  auto* log = OutputFiles_ns::gLog;
  if (!log->Verbose()) {
    return;
  }
  std::ostream& stream = log->Stream();
  if (atomCheckByte) {
    stream << kAtomCheckByteWritten;
  } else {
    // The report stream pads with '0' and prints hexadecimal in upper case.
    stream << kDummyByteIs << std::hex << std::setw(kHexByteDigits) << static_cast<unsigned>(value)
           << std::dec << kDummyByteEnd;
  }
  stream.flush();
}

bool FirstByte::TakeAtomCheckByte() {
  // The lone byte is the one byte of the data queue. A block read at once without a leading
  // carrier tone (option -u) got there without a first-byte read, so take it from the queue.
  // The form of the block after it is the driver's to set up once the fetch has returned.
  record_[kValueEntry] = DataBlockProcessing_ns::DataQueue().front();
  DataBlockProcessing_ns::gAtomChecksum->CheckByte(record_[kValueEntry]);
  Decide();
  return DataBlockProcessing_ns::gAtomDataBlock->AtomRunActive();
}

FirstByte* gFirstByte = nullptr;

}  // namespace WaveSequenceProcessing_ns
