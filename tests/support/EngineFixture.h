// A fresh engine for one test: string streams for the console, fake platform services, and the
// edition of the test's choosing, and the parts a fixture composes with it (fake outputs, the
// real outputs in a private folder, a fake input and block form). Nothing survives the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/processing/Inputsourceprocessing.h"
#include "engine/startup/Engine.h"
#include "engine/waves/Wavesinput.h"
#include "platform/Platform.h"
#include "tests/support/FakeBlockForm.h"
#include "tests/support/FakeOutputs.h"
#include "tests/support/FakePulseSource.h"
#include "tests/support/ScopedGlobal.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace TestSupport {

/// Platform services that record what the engine asked of them.
class FakeServices : public Platform_ns::Services {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowHelp(const std::string& banner, const std::vector<std::string>& lines) override {
    helpBanners.push_back(banner);
    helpLines = lines;
  }
  void Beep() override { ++beeps; }
  std::tm LocalTime() override { return now; }
  bool SignatureKeyExists() override { return signature.has_value(); }
  std::optional<std::string> ReadSignature() override { return signature; }
  bool WriteSignature(const std::string& text) override {
    if (!signatureWritable) return false;
    signature = text;
    return true;
  }

  std::vector<std::string> messages;
  std::vector<std::string> helpBanners;
  std::vector<std::string> helpLines;
  int beeps = 0;
  std::tm now{};
  std::optional<std::string> signature;
  bool signatureWritable = true;
};

/// Owns one engine built on string streams and fake services.
class TestEngine {
 public:
  explicit TestEngine(Globals_ns::Edition edition = Globals_ns::Edition::Standard);
  ~TestEngine();

  std::ostringstream console;
  std::ostringstream consoleError;
  FakeServices services;

 private:
  std::unique_ptr<StartUpAndShutDown_ns::Engine> engine_;
};

/// A GoogleTest fixture with a fresh engine of the edition given at construction. The folder
/// fixtures compose it with the parts below, each a further base that swaps the engine's
/// global pointers for its fakes while the fixture lives (bases are built after the engine and
/// gone before it).
class EngineFixture : public ::testing::Test {
 protected:
  explicit EngineFixture(Globals_ns::Edition edition) : engine(edition) {}

  /// What the engine reported on its console.
  std::string Reports() const { return engine.console.str(); }
  /// The number of BEL characters the engine wrote to the console.
  long Bells() const;

  TestEngine engine;
};

/// A fixture with a fresh standard-edition engine.
class EngineTest : public EngineFixture {
 protected:
  EngineTest() : EngineFixture(Globals_ns::Edition::Standard) {}
};

/// A fixture with a fresh Pellino-edition engine.
class PellinoEngineTest : public EngineFixture {
 protected:
  PellinoEngineTest() : EngineFixture(Globals_ns::Edition::Pellino) {}
};

/// The fixture with a Pellino-edition engine, for fixtures that take the edition in their
/// constructor.
template <class Fixture>
class PellinoOf : public Fixture {
 protected:
  PellinoOf() : Fixture(Globals_ns::Edition::Pellino) {}
};

/// Part: the LOG and the UEF file replaced by in-memory fakes.
class FakeOutputParts {
 protected:
  std::string Log() const { return outputs.log.Text(); }
  std::vector<UefChunk> Chunks() const { return outputs.uef.Chunks(); }

  FakeOutputs outputs;
};

/// Part: the real LOG and UEF file of the engine, opened on request in a private folder.
class FolderOutputParts {
 protected:
  /// Reports reach the console and a LOG file in the folder from here on.
  void OpenReports() const;
  /// The UEF file kept in memory (nothing reaches the drive); Chunks reads it back.
  void OpenUefInMemory() const;
  std::vector<UefChunk> Chunks() const;

  TempDir folder;
};

/// Part: the input source replaced by pulses or samples from memory, and the block form by one
/// whose baud rate and file number the test sets.
class FakeInputParts {
 protected:
  /// Makes the pulses the input, and the nominal wavelengths those of their rate.
  void UsePulses(std::vector<std::uint32_t> pulses, std::uint32_t samplesPerSecond = 44100,
                 Input_ns::PulsesInputLayer::InitialLevel level =
                     Input_ns::PulsesInputLayer::InitialLevel::High);

  FakeInputSource input;
  FakeBlockForm blockForm;

 private:
  ScopedGlobal<WavesInput_ns::InputSource> inputGuard_{WavesInput_ns::gInputSource, &input};
  ScopedGlobal<InputSourceProcessing_ns::BlockForm> blockFormGuard_{
      InputSourceProcessing_ns::gBlockForm, &blockForm};
};

}  // namespace TestSupport
