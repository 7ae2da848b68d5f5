// A fresh engine for one test: string streams for the console, fake platform services, and the
// edition of the test's choosing. Nothing survives the test.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/startup/Engine.h"
#include "platform/Platform.h"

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

/// A GoogleTest fixture with a fresh standard-edition engine.
class EngineTest : public ::testing::Test {
 protected:
  TestEngine engine{Globals_ns::Edition::Standard};
};

/// A GoogleTest fixture with a fresh Pellino-edition engine.
class PellinoEngineTest : public ::testing::Test {
 protected:
  TestEngine engine{Globals_ns::Edition::Pellino};
};

}  // namespace TestSupport
