// A fresh engine per test, and the parts fixtures compose with it.
#include "tests/support/EngineFixture.h"

#include <algorithm>
#include <utility>

#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"

namespace TestSupport {

namespace {

// The UEF version the in-memory files of the unit tests declare: 0.10.
constexpr std::uint8_t kUefMinorVersion = 10;
constexpr std::uint8_t kUefMajorVersion = 0;

}  // namespace

// The engine is given the addresses of console, consoleError and services, so these must outlive
// it. They are declared before engine_ in the class, which means they are built before this body
// runs and destroyed after the engine.
TestEngine::TestEngine(Globals_ns::Edition edition) {
  StartUpAndShutDown_ns::EngineSetup setup;
  setup.edition = edition;
  setup.consoleOut = &console;
  setup.consoleError = &consoleError;
  setup.platform = &services;
  engine_ = std::make_unique<StartUpAndShutDown_ns::Engine>(setup);
}

TestEngine::~TestEngine() = default;

long EngineFixture::Bells() const {
  // str() returns a fresh string on each call, so one named copy supplies both iterators; begin
  // and end from two calls would belong to different strings.
  const std::string console = engine.console.str();
  return static_cast<long>(std::count(console.begin(), console.end(), '\a'));
}

void FolderOutputParts::OpenReports() const {
  OutputFiles_ns::gLog->Open(folder.File("test.log").string());
}

void FolderOutputParts::OpenUefInMemory() const {
  OutputFiles_ns::gUEF->Writer(false).OpenInMemory(folder.File("test.uef").string(),
                                                   kUefMinorVersion, kUefMajorVersion);
}

std::vector<UefChunk> FolderOutputParts::Chunks() const {
  return ParseUef(OutputFiles_ns::gUEF->Writer(false).Data()).chunks;
}

void FakeInputParts::UsePulses(std::vector<std::uint32_t> pulses, std::uint32_t samplesPerSecond,
                               Input_ns::PulsesInputLayer::InitialLevel level) {
  // The source is loaded first because SetNominal takes no rate of its own: the nominal
  // wavelengths are to follow the rate just set here.
  input.UsePulses(std::move(pulses), samplesPerSecond, level);
  WavesInput_ns::gWaveMean->SetNominal();
}

}  // namespace TestSupport
