// Fakes of the components that the program options hand their settings to. Each records the
// calls it receives, in order, as text in one shared transcript, and keeps just enough state to
// answer the "already known?" questions the options ask before adding an entry.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Datablockprocessing.h"
#include "engine/found/Hissdetector.h"
#include "engine/input/Cswfilehandler.h"
#include "engine/input/Dcoffsetfixingfunctions.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/processing/Inputsourceprocessing.h"
#include "engine/startup/Mainprogram.h"
#include "engine/waves/Baudrateandphasechanges.h"
#include "engine/waves/Wavesinput.h"
#include "tests/support/ScopedGlobal.h"

namespace StartupTests {

using Transcript = std::vector<std::string>;

// Builds the text of a call with one number. The 64-bit parameter holds every narrower integer
// passed here without loss, and a bool becomes 0 or 1: Call("PhaseChanges.PairAs", 90) gives
// "PhaseChanges.PairAs(90)".
inline std::string Call(const std::string& name, std::int64_t a) {
  return name + "(" + std::to_string(a) + ")";
}
// The two numbers are joined by a comma without a space, so Call("BaudRateChanges.Add", 2, 1200)
// gives "BaudRateChanges.Add(2,1200)". Expected transcripts must match this exact form.
inline std::string Call(const std::string& name, std::int64_t a, std::int64_t b) {
  return name + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
}

// The getters answer with constants: BeepOnErrors stays true even after SetNoBeep. Whether the
// beep was turned off can be read from the transcript alone.
class FakeMainProgram final : public StartUpAndShutDown_ns::MainProgram {
 public:
  explicit FakeMainProgram(Transcript& t) : t_(t) {}
  std::string Name() const override { return "Fake"; }
  bool BeepOnErrors() const override { return true; }
  void SetNoBeep() override { t_.push_back("MainProgram.SetNoBeep"); }
  StartUpAndShutDown_ns::RunOutcome Run(std::int32_t, void*) override {
    // Throwing makes a test that gets as far as running the engine stop here, instead of going on
    // with an invented outcome.
    throw std::logic_error("not used");
  }

 private:
  // A reference, so that this fake appends to the same list as the others and the order of calls
  // across different receivers is kept. The list must outlive the fake.
  Transcript& t_;
};

// Opening, closing and the two setters go to the transcript, while text written to the log
// collects in `text`. Verbose and Report do not follow their setters. The public members let a
// test read the output and choose the state.
class FakeLog final : public OutputFiles_ns::Log {
 public:
  explicit FakeLog(Transcript& t) : t_(t) {}
  void Open(const std::string& name) override {
    // The name is inserted as it stands, without quotes or escaping.
    t_.push_back("Log.Open(" + name + ")");
    // Opening succeeds whatever `failed` holds; the two flags are independent of each other.
    open = true;
  }
  void Close() override {
    t_.push_back("Log.Close");
    open = false;
  }
  bool Verbose() const override { return true; }
  void SetNotVerbose() override { t_.push_back("Log.SetNotVerbose"); }
  bool Report() const override { return false; }
  void SetReport() override { t_.push_back("Log.SetReport"); }
  // Hands out the same buffer whether the log is open or closed, so text written before Open or
  // after Close is kept as well.
  std::ostream& Stream() override { return text; }
  bool LogFailed() const override { return failed; }
  bool IsOpen() const override { return open; }

  std::ostringstream text;
  // The fake itself does not change this flag. A test sets it to make LogFailed report a failure.
  bool failed = false;
  bool open = false;

 private:
  Transcript& t_;
};

// Chunks go into the public in-memory writer, and the transcript gets only the calls of
// SetUncompressed and WriteToDrive. DataWritten stays false even when the writer has received
// chunks.
class FakeUEF final : public OutputFiles_ns::UEF {
 public:
  explicit FakeUEF(Transcript& t) : t_(t) {}
  void SetUncompressed() override { t_.push_back("UEF.SetUncompressed"); }
  void ClearDataWritten() override {}
  bool DataWritten() const override { return false; }
  // The argument is ignored: both values lead to the one writer, so all chunks end up in a single
  // file in the order they were written.
  UEFFormat_ns::UEFFormatWriting& Writer(bool) override { return writer; }
  void WriteToDrive() override {
    // Recorded before the possible throw, so a failed write still shows up in the transcript.
    t_.push_back("UEF.WriteToDrive");
    if (!writeError.empty()) throw std::runtime_error(writeError);
  }
  std::mutex& WriteLock() override { return lock_; }

  /// A real in-memory UEF file: the chunks written are checked byte for byte.
  UEFFormat_ns::UEFFormatWriting writer;
  // Any text put here makes each later WriteToDrive throw a std::runtime_error carrying it, which
  // lets a test play a failing drive.
  std::string writeError;

 private:
  Transcript& t_;
  // A real mutex, because WriteLock returns a reference that callers can lock. It lives as long as
  // the fake.
  std::mutex lock_;
};

// Remembers only which files have an entry, to answer Contains; the rate itself goes to the
// transcript and is not stored.
class FakeBaudRateChanges final : public WavesInput_ns::BaudRateChanges {
 public:
  std::int16_t MeasuredMeanRate() override {
    // This query is recorded too, so a test can tell whether the measured rate was asked for and
    // at what point.
    t_.push_back("BaudRateChanges.MeasuredMeanRate");
    // A fixed answer that does not depend on the entries added.
    return 1200;
  }
  void ReportMeasurement() const override {}
  explicit FakeBaudRateChanges(Transcript& t) : t_(t) {}
  void Add(std::int16_t file, std::int16_t rate) override {
    // Recorded before the set is touched, so a second Add for the same file appears twice in the
    // transcript although the set holds the file once.
    t_.push_back(Call("BaudRateChanges.Add", file, rate));
    files_.insert(file);
  }
  void MeasureMeanRate() override {}
  bool Contains(std::int16_t file) const override { return files_.count(file) != 0; }
  bool PendingForCurrentFile() const override { return false; }
  std::int16_t RateForCurrentFile() const override { return 0; }
  void MarkApplied() override {}

 private:
  Transcript& t_;
  std::set<std::int16_t> files_;
};

// Entries are keyed by sample position alone. Adding sample 5000 with 90 degrees makes
// Contains(5000) true, and the 90 survives only as text in "PhaseChanges.Add(5000,90)".
class FakePhaseChanges final : public WavesInput_ns::PhaseChanges {
 public:
  bool HasEntries() const override { return !samples_.empty(); }
  std::int16_t StartPhase() const override { return 0; }
  void PairAs(std::int16_t degrees) override { t_.push_back(Call("PhaseChanges.PairAs", degrees)); }
  explicit FakePhaseChanges(Transcript& t) : t_(t) {}
  void Add(std::int32_t sample, std::int16_t degrees) override {
    t_.push_back(Call("PhaseChanges.Add", sample, degrees));
    samples_.insert(sample);
  }
  bool Contains(std::int32_t sample) const override { return samples_.count(sample) != 0; }
  bool ChangeDue() const override { return false; }
  void ApplyInitial() override {}
  void ApplyInitialAndWrite() override {}
  void ApplyNext() override {}

 private:
  Transcript& t_;
  std::set<std::int32_t> samples_;
};

// HasEntries and HasBaudRateFormat follow the blocks added through AddBaudRateFormat. Plans handed
// to FollowPlan are dropped without a record and do not count as entries.
class FakeBaudRateFormats final : public InputSourceProcessing_ns::BaudRateFormats {
 public:
  bool HasEntries() const override { return !blocks_.empty(); }
  void FollowPlan(std::vector<InputSourceProcessing_ns::BaudRatePlanEntry>,
                  std::uint64_t) override {}
  std::string AutomaticChoiceText() const override { return {}; }
  explicit FakeBaudRateFormats(Transcript& t) : t_(t) {}
  bool HasBaudRateFormat(std::int16_t block) const override { return blocks_.count(block) != 0; }
  void AddBaudRateFormat(std::int16_t block, std::int16_t rate) override {
    // The recorded name is the short "BaudRateFormats.Add", not the method's full name; expected
    // transcripts must use the short one.
    t_.push_back(Call("BaudRateFormats.Add", block, rate));
    blocks_.insert(block);
  }
  void ApplyBaudRateFormat() override {}

 private:
  Transcript& t_;
  std::set<std::int16_t> blocks_;
};

class FakeDataFormats final : public DataBlockProcessing_ns::DataFormats {
 public:
  explicit FakeDataFormats(Transcript& t) : t_(t) {}
  bool HasDataFormat(std::int16_t block) const override { return blocks_.count(block) != 0; }
  void AddDataFormat(std::int16_t block, const std::string& name) override {
    // Put together by hand because Call takes only numbers. Block 3 with the name "8N1" gives
    // "DataFormats.Add(3,8N1)".
    t_.push_back("DataFormats.Add(" + std::to_string(block) + "," + name + ")");
    blocks_.insert(block);
  }
  void ApplyForNextBlock(bool) override {}
  void ApplyIfChanged() override {}
  void ApplyDataFormat(std::int16_t) override {}
  bool HasEntries() const override { return !blocks_.empty(); }
  void FollowPlan(std::vector<DataBlockProcessing_ns::DataFormatPlanEntry>,
                  std::uint64_t) override {}
  std::string AutomaticChoiceText() const override { return {}; }

 private:
  Transcript& t_;
  std::set<std::int16_t> blocks_;
};

// Keeps the added block numbers for the two entry queries. HasLeadingCarrierTone does not consult
// them and stays true for every block.
class FakeAtomLeadingCarrierTone final : public DataBlockProcessing_ns::AtomLeadingCarrierTone {
 public:
  explicit FakeAtomLeadingCarrierTone(Transcript& t) : t_(t) {}
  bool HasLeadingCarrierEntry(std::int16_t block) const override {
    return blocks_.count(block) != 0;
  }
  void AddBlockWithoutLeadingCarrier(std::int16_t block) override {
    t_.push_back(Call("AtomLeadingCarrierTone.Add", block));
    blocks_.insert(block);
  }
  bool HasLeadingCarrierTone() const override { return true; }
  bool HasEntries() const override { return !blocks_.empty(); }
  void ReadEveryBlockAtOnce() override {}
  void FollowPlan(std::vector<std::uint64_t>, std::uint64_t) override {}
  void FollowPlanHere() override {}
  // Returns a list separate from the blocks added above; it stays empty after
  // AddBlockWithoutLeadingCarrier. It is a member because the interface returns a reference.
  const std::vector<std::int16_t>& ChosenBlocks() const override { return chosen_; }

 private:
  Transcript& t_;
  std::set<std::int16_t> blocks_;
  std::vector<std::int16_t> chosen_;
};

// Records the chosen settings and offers one real layer, the CSW reader. The starting format
// depends on the edition at the moment of construction, so a test must set the edition before it
// creates this object.
class FakeInputSource final : public WavesInput_ns::InputSource {
 public:
  explicit FakeInputSource(Transcript& t) : t_(t) {}
  // Sound and Pulses return the same object through two of its interfaces, so what is done through
  // one is seen through the other.
  Input_ns::SoundInterface& Sound() override { return csw; }
  Input_ns::PulsesInputInterface& Pulses() override { return csw; }
  // There is no samples layer to refer to, so asking for one throws instead of returning a
  // reference to something unsuitable.
  Input_ns::SamplesInputInterface& Samples() override { throw NoLayer(); }
  Input_ns::SamplesInputWithCloningInterface& SamplesWithCloning() override { throw NoLayer(); }
  // Already at the end from the start, so a loop that reads until the end stops at once.
  bool AtEnd() const override { return true; }
  std::string InputFormatName() const override { return "CSW"; }
  bool FirstPulseHigh() const override { return false; }
  bool FirstPulseLow() const override { return false; }
  void Select(const Input_ns::InputFormat& format) override {
    t_.push_back(std::string("InputSource.Select(") + format.name + ")");
    // Stores the address, not a copy, so the format passed in must live at least as long as this
    // fake uses it.
    format_ = &format;
  }
  // The pointer is never null: it starts at a known format, and Select can only replace it with
  // the address of a referenced one.
  const Input_ns::InputFormat& Format() const override { return *format_; }
  void SetRAWRate(std::uint32_t rate) override {
    t_.push_back(Call("InputSource.SetRAWRate", rate));
  }
  void SetRAWSignedness(bool isSigned) override {
    // The bool is written as a number: signed samples give "InputSource.SetRAWSignedness(1)",
    // unsigned ones 0.
    t_.push_back(Call("InputSource.SetRAWSignedness", isSigned));
  }
  void SetChannelChoice(Input_ns::ChannelChoice choice) override {
    // Recorded as the enumerator's number, so reordering the enumeration changes the expected
    // text.
    t_.push_back(Call("InputSource.SetChannelChoice", static_cast<int>(choice)));
  }
  void RemoveDCOffsetInMemory() override {}
  Input_ns::InputFacts Facts() const override { return {}; }

 private:
  // The format each edition starts with, as the real input source.
  const Input_ns::InputFormat* format_ = &Input_ns::Format(
      Globals_ns::IsPellino() ? Input_ns::InputFormatId::SoundCard : Input_ns::InputFormatId::CSW);
  // Only builds the exception; the callers throw it themselves, which spares them a return value.
  static std::logic_error NoLayer() { return std::logic_error("no input layer in this fake"); }
  Transcript& t_;

 public:
  /// The one layer of this fake: the real CSW reader.
  Input_ns::CSWSound csw;
};

class FakePolarity final : public WavesInput_ns::Polarity {
 public:
  explicit FakePolarity(Transcript& t) : t_(t) {}
  bool FirstHalfPositive() const override { return true; }
  void SetInverted() override { t_.push_back("Polarity.SetInverted"); }

 private:
  Transcript& t_;
};

// FixingEnabled stays false even after EnableFixing, so the request is visible only in the
// transcript.
class FakeDCOffsetFixer final : public Input_ns::DCOffsetFixer {
 public:
  explicit FakeDCOffsetFixer(Transcript& t) : t_(t) {}
  void EnableFixing() override { t_.push_back("DCOffsetFixer.EnableFixing"); }
  bool FixingEnabled() const override { return false; }
  void FixDCOffsets(const std::string&, Input_ns::SamplesInputWithCloningInterface&,
                    std::ostream&) override {}

 private:
  Transcript& t_;
};

// The one fake without a transcript: it records nothing and answers with the flag that the test
// sets.
class FakeHiss final : public FoundSequences_ns::Hiss {
 public:
  bool PossibleHiss() const override { return possible; }
  void NoteCarrierOrBlock() override {}
  void NoteGap() override {}
  void NoteSecurityWaves() override {}
  bool possible = false;
};

/// The processing driver: records that it was asked to walk the recording.
class FakeInputSourceProcessing final : public InputSourceProcessing_ns::InputSourceProcessing {
 public:
  explicit FakeInputSourceProcessing(Transcript& t) : t_(t) {}
  void Process() override { t_.push_back("InputSourceProcessing.Process"); }

 private:
  Transcript& t_;
};

/// Every receiver replaced by its fake for the life of this object; the calls land in
/// `transcript`.
class FakeReceivers {
 public:
  FakeReceivers() = default;
  // Copying is ruled out because the fakes hold references to this object's transcript and the
  // globals point at its members; a copy would still refer to the original.
  FakeReceivers(const FakeReceivers&) = delete;
  FakeReceivers& operator=(const FakeReceivers&) = delete;

  // Declared before the fakes that refer to it. Members are destroyed in reverse order, so it
  // outlives them all.
  Transcript transcript;
  FakeMainProgram mainProgram{transcript};
  FakeLog log{transcript};
  FakeUEF uef{transcript};
  FakeBaudRateChanges baudRateChanges{transcript};
  FakePhaseChanges phaseChanges{transcript};
  FakeBaudRateFormats baudRateFormats{transcript};
  FakeDataFormats dataFormats{transcript};
  FakeAtomLeadingCarrierTone atomLeadingCarrierTone{transcript};
  FakeInputSource inputSource{transcript};
  FakePolarity polarity{transcript};
  FakeDCOffsetFixer dcOffsetFixer{transcript};
  FakeHiss hiss;
  FakeInputSourceProcessing processing{transcript};

 private:
  // The Scoped members must stay below the fakes: they are built last, when each fake is complete,
  // and destroyed first, while the fakes still exist. Interface names the base class, to match the
  // type of the global, not that of the fake.
  template <class Interface>
  using Scoped = TestSupport::ScopedGlobal<Interface>;
  Scoped<StartUpAndShutDown_ns::MainProgram> mainProgramGlobal_{StartUpAndShutDown_ns::gMainProgram,
                                                                &mainProgram};
  Scoped<OutputFiles_ns::Log> logGlobal_{OutputFiles_ns::gLog, &log};
  Scoped<OutputFiles_ns::UEF> uefGlobal_{OutputFiles_ns::gUEF, &uef};
  Scoped<WavesInput_ns::BaudRateChanges> baudRateChangesGlobal_{WavesInput_ns::gBaudRateChanges,
                                                                &baudRateChanges};
  Scoped<WavesInput_ns::PhaseChanges> phaseChangesGlobal_{WavesInput_ns::gPhaseChanges,
                                                          &phaseChanges};
  Scoped<InputSourceProcessing_ns::BaudRateFormats> baudRateFormatsGlobal_{
      InputSourceProcessing_ns::gBaudRateFormats, &baudRateFormats};
  Scoped<DataBlockProcessing_ns::DataFormats> dataFormatsGlobal_{
      DataBlockProcessing_ns::gDataFormats, &dataFormats};
  Scoped<DataBlockProcessing_ns::AtomLeadingCarrierTone> atomGlobal_{
      DataBlockProcessing_ns::gAtomLeadingCarrierTone, &atomLeadingCarrierTone};
  Scoped<WavesInput_ns::InputSource> inputSourceGlobal_{WavesInput_ns::gInputSource, &inputSource};
  Scoped<WavesInput_ns::Polarity> polarityGlobal_{WavesInput_ns::gPolarity, &polarity};
  Scoped<Input_ns::DCOffsetFixer> dcOffsetFixerGlobal_{Input_ns::gDCOffsetFixer, &dcOffsetFixer};
  Scoped<FoundSequences_ns::Hiss> hissGlobal_{FoundSequences_ns::gHiss, &hiss};
  Scoped<InputSourceProcessing_ns::InputSourceProcessing> processingGlobal_{
      InputSourceProcessing_ns::gInputSourceProcessing, &processing};
};

}  // namespace StartupTests
