// The start and end of a recording from the sound card (Pellino edition). While the tape plays
// the recording is read live, measured for the meter and kept in a FLAC file; when it ends the
// kept file is read once more the way the standard edition reads any audio file (phase and baud
// rate chosen by trial readings, pulses cut from the signal at full resolution), and the UEF
// takes whichever of the two readings found more good blocks. Engine frame.
#include <cmath>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/input/Sounddeviceimplementations.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/output/Uefformatwriting.h"
#include "engine/processing/Inputsourceprocessing.h"
#include "engine/results/Tapefindings.h"
#include "engine/startup/Engine.h"
#include "engine/startup/Initialisationfinalisation.h"
#include "engine/startup/Programoptions.h"
#include "engine/waves/Baudrateandphasechanges.h"
#include "engine/waves/Wavesinput.h"
#include "platform/Capture.h"
#include "platform/ConsoleKeys.h"

namespace StartUpAndShutDown_ns {

namespace {

using WavesInput_ns::gInputSource;

// The UEF file starts with its signature and version; chunks follow, each an identifier and a
// length (little-endian, 2 and 4 bytes) and its payload.
constexpr std::size_t kUefHeaderBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 6;
constexpr int kBitsPerByte = 8;

constexpr const char* kKeptRecordingSetting = "recording kept in";
constexpr const char* kFinalReadingSetting = "final reading";
constexpr const char* kClippingSetting = "clipped";
// What the recording itself made of the run, beside the options and the automatic choices.
constexpr const char* kRecordingOrigin = "recording";

/// The sound card, when the run records from it.
Input_ns::CardSound* SoundCard() {
  if (gInputSource == nullptr || gInputSource->Format().id != Input_ns::InputFormatId::SoundCard) {
    return nullptr;
  }
  return dynamic_cast<Input_ns::CardSound*>(&gInputSource->Sound());
}

int GoodBlocks(const Results_ns::TapeFindings& findings) {
  int good = 0;
  for (const Results_ns::BlockFound& block : findings.Blocks()) {
    if (block.state == Results_ns::BlockState::kGood) ++good;
  }
  return good;
}

struct Chunk {
  std::uint16_t id = 0;
  std::span<const std::uint8_t> payload;
};

/// The chunks of a UEF file in memory, in order; a chunk cut short ends the list.
std::vector<Chunk> Chunks(const std::vector<std::uint8_t>& uef) {
  std::vector<Chunk> chunks;
  std::size_t at = kUefHeaderBytes;
  while (at + kChunkHeaderBytes <= uef.size()) {
    Chunk chunk;
    chunk.id = static_cast<std::uint16_t>(uef[at] | (unsigned{uef[at + 1]} << kBitsPerByte));
    std::uint32_t length = 0;
    for (std::size_t index = 0; index < 4; ++index) {
      length |= std::uint32_t{uef[at + 2 + index]} << (kBitsPerByte * index);
    }
    if (uef.size() - at - kChunkHeaderBytes < length) break;
    chunk.payload = {uef.data() + at + kChunkHeaderBytes, length};
    chunks.push_back(chunk);
    at += kChunkHeaderBytes + length;
  }
  return chunks;
}

void WriteChunks(UEFFormat_ns::UEFFormatWriting& writer, const std::vector<Chunk>& chunks) {
  for (const Chunk& chunk : chunks) {
    writer.WriteChunk(chunk.id, static_cast<std::uint32_t>(chunk.payload.size()),
                      chunk.payload.data());
  }
}

std::string Blocks(int count) {
  return std::to_string(count) + (count == 1 ? " good block" : " good blocks");
}

}  // namespace

void ProgramInitialisation::PrepareRecording() const {
  Input_ns::CardSound* card = SoundCard();
  if (card == nullptr) return;
  Input_ns::RecordingTap::Settings settings;
  settings.keptName = fileNames_->recordingName;
  // The meter rewrites its line in place, which only a terminal shows as one line.
  if (Platform_ns::StandardOutputIsTerminal()) settings.meter = &Globals_ns::ConsoleOut();
  settings.blocksFound = [] {
    return Results_ns::gTapeFindings != nullptr ? Results_ns::gTapeFindings->Blocks().size() : 0;
  };
  card->KeepRecording(std::move(settings));
}

void ProgramInitialisation::StartReadingAgain(const std::vector<std::uint8_t>& liveUef) {
  OpenForTrial();
  // The same origin chunks begin the UEF of either reading.
  std::vector<Chunk> origins = Chunks(liveUef);
  std::erase_if(origins, [](const Chunk& chunk) { return chunk.id != UEFFormat_ns::kOriginChunk; });
  WriteChunks(OutputFiles_ns::gUEF->Writer(false), origins);
  const Input_ns::SoundInterface& sound = gInputSource->Sound();
  Results_ns::InputFacts facts;
  facts.name = fileNames_->inputName;
  facts.kind = gInputSource->InputFormatName();
  facts.samplingRate = sound.SamplingRate();
  facts.samples = sound.NumberOfSamples();
  Results_ns::gTapeFindings->SetInput(facts);
  Results_ns::gTapeFindings->AddSetting({"edition", "Pellino", "default"});
  NoteChannel();
  StartStandardDecoder();
}

void ProgramFinalisation::EndRecording() {
  Input_ns::CardSound* card = SoundCard();
  if (card == nullptr) return;
  card->EndRecording();
  const std::string& kept = card->KeptName();
  if (!kept.empty()) {
    recordingLines_.push_back("  The recording is kept in " + kept + ".");
    ChooseTheBetterReading(kept);
    Results_ns::gTapeFindings->AddSetting({kKeptRecordingSetting, kept, "default"});
  }
  NoteRecordingLevel();
}

void ProgramFinalisation::EndRecordingAfterInterruption() {
  Input_ns::CardSound* card = SoundCard();
  if (card == nullptr) return;
  try {
    // The device is let go later: closing it may wait for a source that delivers nothing.
    card->FinishKeptFile();
    if (!card->KeptName().empty()) {
      recordingLines_.push_back("  The recording up to the interruption is kept in " +
                                card->KeptName() + ".");
    }
  } catch (const std::exception& error) {
    recordingLines_.push_back(std::string("  ") + error.what() + ".");
  }
  NoteRecordingLevel();
}

void ProgramFinalisation::NoteRecordingLevel() {
  const Input_ns::CardSound* card = SoundCard();
  if (card == nullptr) return;
  const Input_ns::RecordingLevel& level = card->Level();
  Results_ns::InputFacts facts = Results_ns::gTapeFindings->Input();
  if (std::isfinite(level.PeakDbfs())) facts.peakDbfs = level.PeakDbfs();
  Results_ns::gTapeFindings->SetInput(facts);
  if (level.ClippedStretches() == 0) return;
  const std::string stretches = Input_ns::ClippedStretchesText(level);
  Results_ns::gTapeFindings->AddSetting({kClippingSetting, stretches, kRecordingOrigin});
  recordingLines_.push_back("  The recording clipped in " + stretches +
                            ": blocks there may be misread; turn the deck's volume down and "
                            "record again.");
}

void ProgramFinalisation::ChooseTheBetterReading(const std::string& keptName) {
  Results_ns::TapeFindings& live = *Results_ns::gTapeFindings;
  const int liveGood = GoodBlocks(live);
  OutputFiles_ns::UEF& uef = *OutputFiles_ns::gUEF;
  const std::string uefName = uef.Writer(false).FileName();
  std::vector<std::uint8_t> finalUef;
  std::string text;
  {
    // Only the input and the UEF's name are given: the Pellino edition's own options (-p, -l)
    // are about its reading of samples, and the standard edition chooses for itself.
    Options options = ParseOptions({"-i", keptName, "-o", uefName}, Globals_ns::Edition::Standard);
    CompleteFileNames(options);
    TrialEngine trial(Globals_ns::Edition::Standard);
    ApplyOptions(options);
    gProgramInitialisation->StartReadingAgain(uef.Writer(false).Data());
    InputSourceProcessing_ns::gInputSourceProcessing->Process();
    gProgramInitialisation->NoteChoicesMadeWhileReading();
    Results_ns::TapeFindings& again = *Results_ns::gTapeFindings;
    const int finalGood = GoodBlocks(again);
    const bool better = finalGood > liveGood;
    text = keptName + " read again as a file (expected phase +" +
           std::to_string(WavesInput_ns::gPhaseChanges->StartPhase()) + ") found " +
           Blocks(finalGood) + ", the live reading " + std::to_string(liveGood) + "; the UEF " +
           (better ? "holds the final reading, which found more"
                   : "holds the live reading, since the final one found no more");
    if (better) {
      finalUef = OutputFiles_ns::gUEF->Writer(false).Data();
      again.AddSetting({kFinalReadingSetting, text, kRecordingOrigin});
      live.TakeOver(again);
    }
  }
  if (finalUef.empty()) {
    live.AddSetting({kFinalReadingSetting, text, kRecordingOrigin});
  } else {
    // The UEF in memory becomes the final reading's, chunk for chunk.
    UEFFormat_ns::UEFFormatWriting& writer = uef.Writer(true);
    const std::string name = writer.FileName();
    writer.CloseInMemory();
    writer.OpenInMemory(name, finalUef[kUefHeaderBytes - 2], finalUef[kUefHeaderBytes - 1]);
    WriteChunks(writer, Chunks(finalUef));
  }
  OutputFiles_ns::gLog->Stream() << "Final reading: " << text << ".\n\n" << std::flush;
  recordingLines_.push_back("  Final reading: " + text + ".");
}

}  // namespace StartUpAndShutDown_ns
