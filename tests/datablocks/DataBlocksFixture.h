// A fresh engine with fake outputs, for the tests of the data-block handlers: blocks are put
// into the data queue as bytes, and the LOG text, the console and the chunks are examined.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/datablocks/Datafound.h"
#include "engine/startup/Mainprogram.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RowName.h"

namespace DataBlocksTesting {

using Bytes = std::vector<std::uint8_t>;

/// A main program that only answers BeepOnErrors, as option -b leaves it.
class MainProgramWithoutBeep : public StartUpAndShutDown_ns::MainProgram {
 public:
  std::string Name() const override { return "Kasprel test"; }
  bool BeepOnErrors() const override { return false; }
  void SetNoBeep() override {}
  StartUpAndShutDown_ns::RunOutcome Run(std::int32_t, void*) override {
    return StartUpAndShutDown_ns::RunOutcome::kCompleted;
  }
};

template <class EngineFixture>
class DataBlocksFixture : public EngineFixture, protected TestSupport::FakeOutputParts {
 protected:
  static void Queue(const Bytes& bytes) {
    DataBlockProcessing_ns::DataQueue().assign(bytes.begin(), bytes.end());
  }
};

using StandardDataBlocksTest = DataBlocksFixture<TestSupport::EngineTest>;
using PellinoDataBlocksTest = DataBlocksFixture<TestSupport::PellinoEngineTest>;

}  // namespace DataBlocksTesting
