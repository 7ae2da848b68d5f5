// The component owner. Members are declared in creation order; each one sets its global
// pointer when built and clears it before it is destroyed, so destruction runs in reverse.
#include "engine/startup/Engine.h"

#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <utility>

#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Bbcdatafound.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datablockprocessing.h"
#include "engine/datablocks/Datafound.h"
#include "engine/found/Foundsequences.h"
#include "engine/found/Hissdetector.h"
#include "engine/input/Dcoffsetfixingfunctions.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/processing/Inputsourceprocessing.h"
#include "engine/recovery/Recoveryreading.h"
#include "engine/results/Pulsewindows.h"
#include "engine/results/Tapefindings.h"
#include "engine/sequences/Byteevaluation.h"
#include "engine/sequences/Datablockfetching.h"
#include "engine/sequences/Firstbyte.h"
#include "engine/sequences/Wavesequenceprocessing.h"
#include "engine/sequences/Wavesfollowingdataprocessor.h"
#include "engine/startup/Consolecontrolhandler.h"
#include "engine/startup/Initialisationfinalisation.h"
#include "engine/startup/Mainprogram.h"
#include "engine/startup/Pointerstoimportedfunctionsfordll.h"
#include "engine/startup/Programoptions.h"
#include "engine/waves/Baudrateandphasechanges.h"
#include "engine/waves/Pulsefetching.h"
#include "engine/waves/Wavefetching.h"
#include "engine/waves/Wavesbuffer.h"
#include "engine/waves/Wavesinput.h"

namespace StartUpAndShutDown_ns {

namespace {

// Option -b as the main program now alive holds it; without a main program every data error
// rings the bell.
bool MainProgramBeepsOnErrors() {
  return gMainProgram == nullptr || gMainProgram->BeepOnErrors();
}

// Option -q as the main program now alive holds it.
bool MainProgramIsQuiet() {
  return gMainProgram != nullptr && gMainProgram->Quiet();
}

/// One component instance tied to its global interface pointer. The pointer gets back what it
/// held before (null for the engine itself, the engine's own component after a trial reading).
/// Without an instance the component in force stays: a trial reading shares the engine frame.
template <class Interface>
class Owned : Common_ns::noncopyable {
 public:
  Owned(std::unique_ptr<Interface> instance, Interface*& global)
      : instance_(std::move(instance)), global_(global), previous_(global) {
    if (instance_) global_ = instance_.get();
  }
  /// A component that a trial reading must not reach at all: without an instance the pointer
  /// is null for as long as this lives.
  struct NoneWithout {};
  Owned(std::unique_ptr<Interface> instance, Interface*& global, NoneWithout)
      : instance_(std::move(instance)), global_(global), previous_(global) {
    global_ = instance_.get();
  }
  ~Owned() {
    global_ = previous_;
    instance_.reset();
  }

 private:
  std::unique_ptr<Interface> instance_;
  Interface*& global_;
  Interface* previous_;
};

/// Builds a component only for the engine itself, not for a trial reading.
template <class Interface>
std::unique_ptr<Interface> UnlessTrial(bool trial, std::unique_ptr<Interface> (*create)()) {
  return trial ? nullptr : create();
}

/// A stream that swallows everything: the console of a trial reading.
class NullBuffer final : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

}  // namespace

// Shorter names for the subsystems' namespaces, only for the long list below.
namespace dbp = DataBlockProcessing_ns;
namespace fs = FoundSequences_ns;
namespace isp = InputSourceProcessing_ns;
namespace of = OutputFiles_ns;
namespace wi = WavesInput_ns;
namespace wsp = WaveSequenceProcessing_ns;
namespace ui = Input_ns;

struct Engine::Components {
  // A trial reading keeps the engine frame (console control handler, main program, imports
  // handler) of the engine it runs in; every decoding component is its own.
  Components(const EngineSetup& s, bool trial)
      : log(of::CreateLog(*s.consoleOut, *s.consoleError), of::gLog),
        uef(of::CreateUEF(*s.consoleError), of::gUEF),
        tapeFindings(Results_ns::CreateTapeFindings(), Results_ns::gTapeFindings),
        pulseWindows(UnlessTrial(trial, &Results_ns::CreatePulseWindows), Results_ns::gPulseWindows,
                     Owned<Results_ns::PulseWindows>::NoneWithout{}),
        consoleControlHandler(UnlessTrial(trial, &CreateConsoleControlHandler),
                              gConsoleControlHandler),
        mainProgram(UnlessTrial(trial, &CreateMainProgram), gMainProgram),
        importsHandler(UnlessTrial(trial, &CreateImportsHandlerForDLL), gImportsHandlerForDLL),
        programOptions(CreateProgramOptions(), gProgramOptions),
        programInitialisation(std::make_unique<ProgramInitialisation>(), gProgramInitialisation),
        programFinalisation(std::make_unique<ProgramFinalisation>(), gProgramFinalisation),
        blockForm(isp::CreateBlockForm(), isp::gBlockForm),
        hiss(FoundSequences_ns::CreateHiss(), FoundSequences_ns::gHiss),
        baudRateFormats(isp::CreateBaudRateFormats(), isp::gBaudRateFormats),
        dcOffsetFixer(ui::CreateDCOffsetFixer(), ui::gDCOffsetFixer),
        inputSource(wi::CreateInputSource(), wi::gInputSource),
        polarity(wi::CreatePolarity(), wi::gPolarity),
        waveMean(wi::CreateWaveMean(), wi::gWaveMean),
        pulseIdentifying(wi::CreatePulseIdentifying(), wi::gPulseIdentifying),
        waveIdentifying(std::make_unique<wi::WaveIdentifying>(), wi::gWaveIdentifying),
        bitIdentifying(wi::CreateBitIdentifying(), wi::gBitIdentifying),
        waveFetching(std::make_unique<wi::WaveFetching>(), wi::gWaveFetching),
        pulseFetching(std::make_unique<wi::PulseFetching>(), wi::gPulseFetching),
        wavesBuffer(wi::CreateWavesBuffer(), wi::gWavesBuffer),
        baudRateChanges(wi::CreateBaudRateChanges(), wi::gBaudRateChanges),
        phaseChanges(wi::CreatePhaseChanges(), wi::gPhaseChanges),
        dataDurations(std::make_unique<fs::DataDurations>(), fs::gDataDurations),
        carrierToneData(fs::CreateCarrierToneData(), fs::gCarrierToneData),
        gap(fs::CreateGap(), fs::gGap),
        securityWavesData(fs::CreateSecurityWavesData(), fs::gSecurityWavesData),
        currentByte(fs::CreateCurrentByte(), fs::gCurrentByte),
        waveSequences(wsp::CreateWaveSequences(), wsp::gWaveSequences),
        samplesInputPosition(wsp::CreateSamplesInputPosition(), wsp::gSamplesInputPosition),
        byteEvaluation(std::make_unique<wsp::ByteEvaluation>(), wsp::gByteEvaluation),
        firstByte(std::make_unique<wsp::FirstByte>(), wsp::gFirstByte),
        dataBlockFetching(wsp::CreateDataBlockFetching(), wsp::gDataBlockFetching),
        wavesFollowingData(wsp::CreateWavesFollowingDataProcessor(),
                           wsp::gWavesFollowingDataProcessor),
        dataFoundShared(dbp::CreateDataFoundShared(), dbp::gDataFoundShared),
        bbcDataFound(dbp::CreateBBCDataFound(), dbp::gBBCDataFound),
        bbcDataFragmentsFound(dbp::CreateBBCDataFragmentsFound(), dbp::gBBCDataFragmentsFound),
        atomDataFound(dbp::CreateAtomDataFound(), dbp::gAtomDataFound),
        atomChecksum(dbp::CreateAtomChecksum(), dbp::gAtomChecksum),
        atomDataBlock(dbp::CreateAtomDataBlock(), dbp::gAtomDataBlock),
        atomLeadingCarrierTone(dbp::CreateAtomLeadingCarrierTone(), dbp::gAtomLeadingCarrierTone),
        dataFormats(dbp::CreateDataFormats(), dbp::gDataFormats),
        recoveryReading(UnlessTrial(trial, &Recovery_ns::CreateRecoveryReading),
                        Recovery_ns::gRecoveryReading,
                        Owned<Recovery_ns::RecoveryReading>::NoneWithout{}),
        inputSourceProcessing(isp::CreateInputSourceProcessing(), isp::gInputSourceProcessing) {}

  // Output files first: everything else reports through them.
  Owned<of::Log> log;
  Owned<of::UEF> uef;
  // The tape as found, which the closing summary and the JSON report read.
  Owned<Results_ns::TapeFindings> tapeFindings;
  // The half waves around bad blocks and changes, for the map of the tape. A trial reading
  // has none: it captures nothing, and the map shows the recording as the run itself read it.
  Owned<Results_ns::PulseWindows> pulseWindows;
  // The console control handler registration: a signal during a conversion is acted on at its
  // next safe point; the handler is removed again when the engine goes.
  Owned<ConsoleControlHandler> consoleControlHandler;
  // Engine frame and options.
  Owned<MainProgram> mainProgram;
  Owned<ImportsHandlerForDLL> importsHandler;
  Owned<ProgramOptions> programOptions;
  Owned<ProgramInitialisation> programInitialisation;
  Owned<ProgramFinalisation> programFinalisation;
  // How blocks are read, and the settings the options hand over.
  Owned<isp::BlockForm> blockForm;
  Owned<FoundSequences_ns::Hiss> hiss;
  Owned<isp::BaudRateFormats> baudRateFormats;
  Owned<ui::DCOffsetFixer> dcOffsetFixer;
  // Wave identification.
  Owned<wi::InputSource> inputSource;
  Owned<wi::Polarity> polarity;
  Owned<wi::WaveMean> waveMean;
  Owned<wi::PulseIdentifying> pulseIdentifying;
  Owned<wi::WaveIdentifying> waveIdentifying;
  Owned<wi::BitIdentifying> bitIdentifying;
  Owned<wi::WaveFetching> waveFetching;
  Owned<wi::PulseFetching> pulseFetching;
  Owned<wi::WavesBuffer> wavesBuffer;
  Owned<wi::BaudRateChanges> baudRateChanges;
  Owned<wi::PhaseChanges> phaseChanges;
  // Found sequences, and the runs of data measured for their base frequency.
  Owned<fs::DataDurations> dataDurations;
  Owned<fs::CarrierToneData> carrierToneData;
  Owned<fs::Gap> gap;
  Owned<fs::SecurityWavesData> securityWavesData;
  Owned<fs::CurrentByte> currentByte;
  // Wave sequence processing.
  Owned<wsp::WaveSequences> waveSequences;
  Owned<wsp::SamplesInputPosition> samplesInputPosition;
  Owned<wsp::ByteEvaluation> byteEvaluation;
  Owned<wsp::FirstByte> firstByte;
  Owned<wsp::DataBlockFetching> dataBlockFetching;
  Owned<wsp::WavesFollowingDataProcessor> wavesFollowingData;
  // Data blocks.
  Owned<dbp::DataFoundShared> dataFoundShared;
  Owned<dbp::BBCDataFound> bbcDataFound;
  Owned<dbp::BBCDataFragmentsFound> bbcDataFragmentsFound;
  Owned<dbp::AtomDataFound> atomDataFound;
  Owned<dbp::AtomChecksum> atomChecksum;
  Owned<dbp::AtomDataBlock> atomDataBlock;
  Owned<dbp::AtomLeadingCarrierTone> atomLeadingCarrierTone;
  Owned<dbp::DataFormats> dataFormats;
  // The driver that walks the recording.
  // The second reading of what the first could not read (none in a trial reading).
  Owned<Recovery_ns::RecoveryReading> recoveryReading;
  Owned<isp::InputSourceProcessing> inputSourceProcessing;
};

Engine::Engine(const EngineSetup& setup) : setup_(setup) {
  if (CurrentSetup() != nullptr) {
    throw std::logic_error("Another engine is alive");
  }
  if (setup_.consoleOut == nullptr || setup_.consoleError == nullptr ||
      setup_.platform == nullptr) {
    throw std::logic_error("Engine setup is incomplete");
  }
  setup_.beepOnErrors = &MainProgramBeepsOnErrors;
  setup_.consoleQuiet = &MainProgramIsQuiet;
  Globals_ns::SetCurrentSetup(&setup_);
  try {
    components_ = std::make_unique<Components>(setup_, false);
  } catch (...) {
    Globals_ns::SetCurrentSetup(nullptr);
    throw;
  }
}

Engine::~Engine() {
  components_.reset();
  Globals_ns::SetCurrentSetup(nullptr);
}

struct TrialEngine::Silence {
  NullBuffer buffer;
  std::ostream stream{&buffer};
};

TrialEngine::TrialEngine(std::optional<Globals_ns::Edition> edition)
    : silence_(std::make_unique<Silence>()), outerSetup_(CurrentSetup()) {
  if (outerSetup_ == nullptr) {
    throw std::logic_error("A trial reading needs an engine");
  }
  setup_ = *outerSetup_;
  if (edition) setup_.edition = *edition;
  setup_.consoleOut = &silence_->stream;
  setup_.consoleError = &silence_->stream;
  Globals_ns::SetCurrentSetup(&setup_);
  try {
    components_ = std::make_unique<Engine::Components>(setup_, true);
  } catch (...) {
    Globals_ns::SetCurrentSetup(outerSetup_);
    throw;
  }
}

TrialEngine::~TrialEngine() {
  components_.reset();
  Globals_ns::SetCurrentSetup(outerSetup_);
}

}  // namespace StartUpAndShutDown_ns
