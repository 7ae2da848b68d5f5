// The one place where the options of a run reach the components that act on them: those of
// the engine for the run itself, or a trial reading's fresh set. Engine frame.
#include <cstdint>
#include <memory>

#include "engine/common/Globals.h"
#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Datablockprocessing.h"
#include "engine/input/Dcoffsetfixingfunctions.h"
#include "engine/input/Inputformats.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/processing/Inputsourceprocessing.h"
#include "engine/results/Pulsewindows.h"
#include "engine/results/Tapefindings.h"
#include "engine/startup/Initialisationfinalisation.h"
#include "engine/startup/Options.h"
#include "engine/startup/Programoptions.h"
#include "engine/waves/Baudrateandphasechanges.h"
#include "engine/waves/Pulsefetching.h"
#include "engine/waves/Wavefetching.h"
#include "engine/waves/Wavesinput.h"

namespace StartUpAndShutDown_ns {

namespace {

constexpr const char* kOptionOrigin = "option";

/// The outputs: compression, the LOG's extra reports, the JSON report and the map. A trial
/// reading has no pulse windows, so its -m captures nothing.
void ApplyOutputs(const Options& options) {
  if (options.uncompressed) OutputFiles_ns::gUEF->SetUncompressed();
  if (options.batch.report && Results_ns::gTapeFindings != nullptr) {
    Results_ns::gTapeFindings->RequestReport();
  }
  if (options.batch.map && Results_ns::gPulseWindows != nullptr) {
    Results_ns::gPulseWindows->Enable();
  }
  if (options.troubleshootingReport) OutputFiles_ns::gLog->SetReport();
  if (options.notVerbose) OutputFiles_ns::gLog->SetNotVerbose();
}

/// The Pellino edition's reading of samples.
void ApplySampleReading(const Options& options) {
  if (options.fixDCOffsets) Input_ns::gDCOffsetFixer->EnableFixing();
  if (options.measureByPeak) {
    WavesInput_ns::gWaveFetching->SelectByPeak();
    WavesInput_ns::gPulseFetching->SelectNoPulses();
  }
  if (options.inverted) WavesInput_ns::gPolarity->SetInverted();
}

/// The entries from a file, block or sample on, each to the list that owns it, in the order
/// given.
void ApplyEntries(const Options& options) {
  for (const Calibration& entry : options.calibrations) {
    WavesInput_ns::gBaudRateChanges->Add(entry.file, entry.rate);
  }
  for (const std::int16_t block : options.atomBlocksWithoutCarrier) {
    DataBlockProcessing_ns::gAtomLeadingCarrierTone->AddBlockWithoutLeadingCarrier(block);
  }
  for (const PhaseChange& entry : options.phaseChanges) {
    WavesInput_ns::gPhaseChanges->Add(entry.sample, entry.degrees);
  }
  for (const BaudRateFrom& entry : options.baudRateFormats) {
    InputSourceProcessing_ns::gBaudRateFormats->AddBaudRateFormat(entry.block, entry.rate);
  }
  for (const DataFormatFrom& entry : options.dataFormats) {
    DataBlockProcessing_ns::gDataFormats->AddDataFormat(entry.block, entry.format);
  }
}

/// The input: the RAW file's form, the channel of an audio file, and the reader its extension
/// asks for (after the settings the reader takes over).
void ApplyInput(const Options& options) {
  WavesInput_ns::InputSource& input = *WavesInput_ns::gInputSource;
  if (options.unsignedRaw) input.SetRAWSignedness(false);
  for (const std::uint32_t rate : options.rawRates) input.SetRAWRate(rate);
  if (options.channel) input.SetChannelChoice(*options.channel);
  if (options.reader) {
    // The reader the edition starts with stays when it is of the format chosen. A Pellino
    // edition's WAV file that is not 8-bit mono PCM is handed on to the audio-file reader when
    // the run starts and looks at the file.
    const Input_ns::InputFormat& format = Input_ns::Format(*options.reader);
    if (&input.Format() != &format) input.Select(format);
  }
}

}  // namespace

void ApplyOptions(const Options& options) {
  ApplyOutputs(options);
  ApplySampleReading(options);
  ApplyEntries(options);
  ApplyInput(options);
  // What the command line set, for the report; nothing in unit tests without findings.
  if (Results_ns::gTapeFindings != nullptr) {
    for (const NotedSetting& setting : options.noted) {
      Results_ns::gTapeFindings->AddSetting({setting.name, setting.value, kOptionOrigin});
    }
  }
  if (options.namesDerived) {
    gProgramInitialisation->TakeFileNames(std::make_unique<FileNames>(options.fileNames));
  }
  gProgramOptions->Take(options);
}

}  // namespace StartUpAndShutDown_ns
