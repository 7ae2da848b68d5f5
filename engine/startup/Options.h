// The options of a run as a value: what the command line asks for, read without touching any
// component, and handed over to the components of a conversion in one place. A trial reading of
// the recording starts from the run's options and adds the entries of the setting it tries.
// Engine frame.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/input/Inputformats.h"
#include "engine/startup/Batch.h"
#include "engine/startup/Filenames.h"

namespace StartUpAndShutDown_ns {

/// An error in the command line: the message as always, and the words at fault, which the main
/// program names on a second line with the way to the help text.
class CommandLineError : public std::runtime_error {
 public:
  CommandLineError(const std::string& message, std::string words)
      : std::runtime_error(message), words_(std::move(words)) {}
  /// The word at fault, with the command it belongs to; empty when a word is missing.
  const std::string& Words() const { return words_; }

 private:
  std::string words_;
};

/// --out-dir, and its fault: the file names of a run are made in that folder.
inline constexpr const char* kLongOutDir = "--out-dir";
inline constexpr const char* kOutDirMessage = "--OUT-DIR TAKES THE NAME OF A FOLDER THAT IS THERE";

/// What the console shows while the command line is read, in the order the words asked for it.
enum class Shown : unsigned char { kHelp, kVersion };

/// What becomes of the creator's signature stored for this user.
enum class SignatureStore : unsigned char { kKeep, kStore, kClear };

/// -s: the wavelength calibration from a file on.
struct Calibration {
  std::int16_t file = 0;
  std::int16_t rate = 0;
  bool operator==(const Calibration&) const = default;
};
/// -w: the phase shift from a sample on.
struct PhaseChange {
  std::int32_t sample = 0;
  std::int16_t degrees = 0;
  bool operator==(const PhaseChange&) const = default;
};
/// -y: the baud rate from a block on.
struct BaudRateFrom {
  std::int16_t block = 0;
  std::int16_t rate = 0;
  bool operator==(const BaudRateFrom&) const = default;
};
/// -z: the data format from a block on.
struct DataFormatFrom {
  std::int16_t block = 0;
  std::string format;
  bool operator==(const DataFormatFrom&) const = default;
};
/// A setting the command line made, as the report lists it.
struct NotedSetting {
  std::string name;
  std::string value;
  bool operator==(const NotedSetting&) const = default;
};

struct Options {
  Globals_ns::Edition edition = Globals_ns::Edition::Standard;
  /// The command line as given, for the LOG header.
  std::vector<std::string> arguments;

  /// Help and version texts asked for, in order; a conversion follows neither.
  std::vector<Shown> shown;
  SignatureStore signatureStore = SignatureStore::kKeep;
  std::string signature;

  // The engine frame: -b and -q.
  bool noBeep = false;
  bool quiet = false;
  // Outputs: -c, -r and -v (standard edition only); -j and -m are in the batch request.
  bool uncompressed = false;
  bool troubleshootingReport = false;
  bool notVerbose = false;
  // The Pellino edition's reading of samples: -d, -l, -p, -t.
  bool fixDCOffsets = false;
  bool measureByPeak = false;
  bool inverted = false;
  bool unsignedRaw = false;
  /// -k: keep the pulses (standard edition) or the recording (Pellino edition).
  bool keepPulses = false;

  /// The entries of -s, -u, -w, -y and -z, in the order given.
  std::vector<Calibration> calibrations;
  std::vector<std::int16_t> atomBlocksWithoutCarrier;
  std::vector<PhaseChange> phaseChanges;
  std::vector<BaudRateFrom> baudRateFormats;
  std::vector<DataFormatFrom> dataFormats;
  /// -f, each one given (the last one counts); -a, given once at most.
  std::vector<std::uint32_t> rawRates;
  std::optional<Input_ns::ChannelChoice> channel;

  /// What a batch of tapes asks for, with -j and -m; its inputs are the input names given.
  BatchRequest batch;
  /// The input name (the first input), the output name as given; the other names once
  /// CompleteFileNames has derived them.
  FileNames fileNames;
  /// The input format the input's extension asks for; none leaves the reader the input source
  /// starts with (the sound card of the Pellino edition).
  std::optional<Input_ns::InputFormatId> reader;
  /// Set by CompleteFileNames; without it (the help, a batch) the run has no names of its own.
  bool namesDerived = false;

  /// What the command line set, in the order it was typed, for the report.
  std::vector<NotedSetting> noted;

  /// The first fault found; what was read before it is kept above.
  std::optional<CommandLineError> error;

  bool HelpShown() const { return !shown.empty(); }
};

/// Reads the command line of the given edition (the program name not included). Pure: no
/// component is touched and nothing is shown; the help, version and signature are asked for in
/// the value, and a fault is returned in it with the message and words as the user sees them.
Options ParseOptions(const std::vector<std::string>& arguments, Globals_ns::Edition edition);

/// Hands the options to the components in force (the engine's own, or a trial reading's fresh
/// set): every setting, the reader and the file names, and the options themselves to the
/// program options of those components. The engine frame (-b, -q) is not among them.
void ApplyOptions(const Options& options);

/// Letters a to z in capitals, as the command line compares its words.
std::string UpperAscii(std::string text);

}  // namespace StartUpAndShutDown_ns
