// Test support: stand-ins for the two output components, for tests of the stages that report
// and write chunks. The fake Log keeps the LOG text apart from the console (where the BEL
// characters go); the fake UEF file keeps its chunks in memory with the real chunk writer and
// remembers which of them were written as tape data. Swap them in with ScopedGlobal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "tests/support/ScopedGlobal.h"
#include "tests/support/UefReader.h"

namespace TestSupport {

/// A Log whose report stream is a string stream set up like the real one: fill '0', upper-case
/// hexadecimal, 7 significant digits.
class FakeLog : public OutputFiles_ns::Log {
 public:
  FakeLog() {
    stream_.fill('0');
    stream_ << std::uppercase << std::setprecision(7);
  }
  void Open(const std::string&) override {}
  void Close() override {}
  bool Verbose() const override { return verbose; }
  void SetNotVerbose() override { verbose = false; }
  bool Report() const override { return report; }
  void SetReport() override { report = true; }
  std::ostream& Stream() override { return stream_; }
  bool LogFailed() const override { return false; }
  bool IsOpen() const override { return true; }

  /// Everything reported so far.
  std::string Text() const { return stream_.str(); }

  bool verbose = true;
  bool report = false;

 private:
  std::ostringstream stream_;
};

/// A UEF file that stays in memory: the real chunk writer, opened at once, and a note of the
/// data flag of every Writer() request.
class FakeUEF : public OutputFiles_ns::UEF {
 public:
  FakeUEF() { writer_.OpenInMemory("fake.uef", kMinorVersion, kMajorVersion); }
  void SetUncompressed() override {}
  void ClearDataWritten() override { dataWritten_ = false; }
  bool DataWritten() const override { return dataWritten_; }
  UEFFormat_ns::UEFFormatWriting& Writer(bool marksData) override {
    requests_.push_back({writer_.Data().size(), marksData});
    dataWritten_ = dataWritten_ || marksData;
    return writer_;
  }
  void WriteToDrive() override {}
  std::mutex& WriteLock() override { return lock_; }

  /// The chunks written so far, in order.
  std::vector<UefChunk> Chunks() const { return ParseUef(writer_.Data()).chunks; }
  /// Whether the Writer() request that wrote this chunk marked it as tape data.
  bool MarkedAsData(const UefChunk& chunk) const {
    bool marked = false;
    for (const Request& request : requests_) {
      if (request.position <= chunk.offset) marked = request.marksData;
    }
    return marked;
  }

 private:
  static constexpr std::uint8_t kMinorVersion = 10;
  static constexpr std::uint8_t kMajorVersion = 0;
  struct Request {
    std::size_t position;
    bool marksData;
  };
  UEFFormat_ns::UEFFormatWriting writer_;
  std::vector<Request> requests_;
  std::mutex lock_;
  bool dataWritten_ = false;
};

/// Both fakes swapped in for the lifetime of the object.
class FakeOutputs {
 public:
  FakeLog log;
  FakeUEF uef;

 private:
  ScopedGlobal<OutputFiles_ns::Log> logSwap_{OutputFiles_ns::gLog, &log};
  ScopedGlobal<OutputFiles_ns::UEF> uefSwap_{OutputFiles_ns::gUEF, &uef};
};

}  // namespace TestSupport
