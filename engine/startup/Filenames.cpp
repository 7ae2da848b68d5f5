// The search for the input file at the start of a run: before the LOG is opened, so a missing
// or misspelt input leaves no file behind. Engine frame.
#include "engine/startup/Filenames.h"

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/common/Outputfile.h"
#include "engine/input/Inputformats.h"
#include "engine/results/Jsonreport.h"
#include "engine/startup/Options.h"

#include "platform/Files.h"
#include "platform/Platform.h"

namespace StartUpAndShutDown_ns {

namespace {
// File names: "TAPE.CSW" has the stem "TAPE." and the extension ".CSW".
constexpr std::size_t kExtensionLetters = 3;
constexpr std::size_t kShortestInputName = 5;
constexpr const char* kStandardOutputEnding = "hq.uef";
constexpr const char* kKeptPulsesEnding = "hq.csw";
constexpr const char* kPellinoOutputEnding = "uef";
constexpr const char* kLogEnding = "log";
constexpr const char* kSoundCardOutputEnding = ".uef";
constexpr const char* kSoundCardLogEnding = ".log";
constexpr const char* kKeptRecordingEnding = ".flac";

constexpr const char* kKeepPulsesOfCSWMessage =
    "-K KEEPS THE PULSES OF AN AUDIO FILE AS A CSW FILE; THE INPUT IS A CSW FILE ALREADY";
constexpr const char* kKeepRecordingOfFileMessage =
    "-K KEEPS A RECORDING FROM THE SOUND CARD AS A FLAC FILE; THE INPUT IS A FILE ALREADY";
constexpr const char* kKeepPulsesOverUEFMessage =
    "-K WOULD WRITE THE CSW FILE OVER THE UEF FILE; CHOOSE ANOTHER NAME WITH -O";
// File-name errors.
constexpr const char* kNoInputNameMessage = "NO INPUT FILE NAME SPECIFIED";
constexpr const char* kNoOutputNameMessage = "NO OUTPUT FILE NAME SPECIFIED";
constexpr const char* kShortInputNameMessage =
    "INPUT FILE NAME AND EXTENTION NOT GREATER THAN 4 CHARACTERS";
// Followed by every extension the edition reads.
constexpr const char* kNotReadExtension = "EXTENTION NOT ";
constexpr const char* kNotFoundMessage = "Could not find ";
constexpr const char* kWrongCaseMessage = "Wrong case of letter in input file name";
// The recording is read more than once (the level, the automatic choices, the decoding), which
// a pipe or a device cannot give.
constexpr const char* kPipeMessage =
    " is a named pipe (FIFO), not a file: a recording is read more than once, so save what the "
    "pipe carries to a file first (cat ";
constexpr const char* kPipeMessageEnd = " > tape.wav) and convert that file";
constexpr const char* kDeviceMessage =
    " is a device, not a file: a recording is read more than once, so copy the recording to a "
    "file first and convert that file";
constexpr const char* kOutputIsInput =
    "The output file is the input file: give another output name with -o";
constexpr const char* kOutputIsLog =
    "The output file is the LOG file: give another output name with -o";
constexpr const char* kForeignOutputLink =
    "The output file is a link that another user owns in a shared folder; it is not followed: "
    "remove it or give another output name with -o";
constexpr const char* kLogIsInput = "The LOG file is the input file: rename the input file";
constexpr const char* kRenameInput = ": rename the input file";
constexpr const char* kAnotherOutputName = ": give another output name with -o";
constexpr const char* kNotAReport =
    " is a JSON file that is not a report of this program; it is not replaced: move it away";
constexpr const char* kCommandLineHeading = "Command line:";
constexpr const char* kLogOfAnotherInput =
    " was written for another input file; it is replaced "
    "now. To keep both runs' files apart, convert this "
    "recording under another name, or give -o.";
// The LOG's first lines are read, up to this many bytes, for the command line of its run.
constexpr std::size_t kLogHeadBytes = 4096;

struct Output {
  const char* what;
  const std::string& name;
};

/// Every output of the run that has a name, the UEF file first and the LOG second.
std::vector<Output> OutputsOf(const FileNames& names) {
  std::vector<Output> outputs = {{"UEF file", names.outputName}, {"LOG file", names.logName}};
  if (!names.reportName.empty()) outputs.push_back({"report", names.reportName});
  if (!names.mapName.empty()) outputs.push_back({"map", names.mapName});
  if (!names.pulsesName.empty()) outputs.push_back({"kept CSW file", names.pulsesName});
  return outputs;
}

std::string Named(const Output& output) {
  return std::string("The ") + output.what + " " + output.name;
}

/// The two outputs lead to one file: the later one would replace the first.
void CheckApart(const Output& first, const Output& second) {
  if (!Platform_ns::SameFile(first.name, second.name)) return;
  if (std::string(first.what) == "UEF file") {
    throw std::runtime_error(std::string("The output file is the ") + second.what +
                             kAnotherOutputName);
  }
  throw std::runtime_error(Named(first) + " is the " + second.what + " " + second.name +
                           kAnotherOutputName);
}

/// --out-dir: the stem in that folder instead of the input's own.
std::string InOutputFolder(const Options& options, const std::string& stem) {
  const std::string& folder = options.batch.outDir;
  if (folder.empty()) return stem;
  if (Platform_ns::KindOf(folder) != Platform_ns::FileKind::kDirectory) {
    throw CommandLineError(kOutDirMessage, std::string(kLongOutDir) + ' ' + folder);
  }
  // A folder name that ends with its separator already ("out/", "C:") takes the name as is.
  const bool closed = Platform_ns::FolderPart(folder + 'x') == folder;
  return folder + (closed ? "" : "/") + Platform_ns::FileNamePart(stem);
}

}  // namespace

void CompleteFileNames(Options& options) {
  FileNames& names = options.fileNames;
  std::string& input = names.inputName;
  std::string& output = names.outputName;
  const bool pellino = options.edition == Globals_ns::Edition::Pellino;
  const auto fault = [&input](const char* message) { return CommandLineError(message, input); };
  if (input.empty()) {
    if (!pellino) throw fault(kNoInputNameMessage);
    // No input file: the Pellino edition records from the sound card.
    if (output.empty()) throw fault(kNoOutputNameMessage);
    names.logName = output + kSoundCardLogEnding;
    names.recordingName = output + kKeptRecordingEnding;
    output += kSoundCardOutputEnding;
    options.namesDerived = true;
    return;
  }
  if (input.size() < kShortestInputName) throw fault(kShortInputNameMessage);
  // The stem runs to the full stop of the extension: "TAPE.CSW" and "TAPE.flac" both give
  // "TAPE.". A name whose last part has no full stop keeps the last three letters out, and
  // its extension is then read by no edition.
  const std::size_t lastDot = input.find_last_of('.');
  const std::size_t lastSeparator = input.find_last_of("/\\:");
  const bool hasExtension = lastDot != std::string::npos &&
                            (lastSeparator == std::string::npos || lastDot > lastSeparator);
  const std::string stem =
      InOutputFolder(options, hasExtension ? input.substr(0, lastDot + 1)
                                           : input.substr(0, input.size() - kExtensionLetters));
  if (output.empty()) output = stem + (pellino ? kPellinoOutputEnding : kStandardOutputEnding);
  names.logName = stem + kLogEnding;

  const std::string extension = hasExtension ? UpperAscii(input.substr(lastDot)) : std::string();
  const std::uint8_t editions = pellino ? Input_ns::kPellinoEdition : Input_ns::kStandardEdition;
  const Input_ns::InputFormat* format =
      hasExtension ? Input_ns::FormatForExtension(extension, editions) : nullptr;
  // The Pellino edition keeps a recording from the sound card only.
  if (pellino && options.keepPulses) throw std::runtime_error(kKeepRecordingOfFileMessage);
  if (format == nullptr)
    throw fault((kNotReadExtension + Input_ns::NamedExtensions(editions)).c_str());
  options.reader = format->id;
  if (options.keepPulses) {
    // The standard edition keeps the pulses it cut from an audio file.
    if (!format->audioFile) throw fault(kKeepPulsesOfCSWMessage);
    names.pulsesName = stem + kKeptPulsesEnding;
    if (UpperAscii(names.pulsesName) == UpperAscii(output)) throw fault(kKeepPulsesOverUEFMessage);
  }
  options.namesDerived = true;
}

void LookUpInputFile(const std::string& inputName) {
  switch (Platform_ns::LookUpInputFile(inputName)) {
    case Platform_ns::InputFileLookup::kFound:
      return;
    case Platform_ns::InputFileLookup::kWrongCase:
      throw std::runtime_error(kWrongCaseMessage);
    case Platform_ns::InputFileLookup::kPipe:
      throw std::runtime_error(inputName + kPipeMessage + inputName + kPipeMessageEnd);
    case Platform_ns::InputFileLookup::kDevice:
      throw std::runtime_error(inputName + kDeviceMessage);
    case Platform_ns::InputFileLookup::kNotFound:
      break;
  }
  throw std::runtime_error(kNotFoundMessage + inputName);
}

void CheckOutputNames(const FileNames& names) {
  // The sound card has no file to lose, and the names derived for it never meet.
  if (!names.inputName.empty() && Platform_ns::SameFile(names.outputName, names.inputName)) {
    throw std::runtime_error(kOutputIsInput);
  }
  if (Platform_ns::IsForeignLink(names.outputName)) throw std::runtime_error(kForeignOutputLink);
  if (Platform_ns::SameFile(names.outputName, names.logName)) {
    throw std::runtime_error(kOutputIsLog);
  }
  if (!names.inputName.empty() && Platform_ns::SameFile(names.logName, names.inputName)) {
    throw std::runtime_error(kLogIsInput);
  }
  const std::vector<Output> outputs = OutputsOf(names);
  // The outputs after the UEF file and the LOG, against the recording and everything before.
  for (std::size_t later = 2; later < outputs.size(); ++later) {
    if (!names.inputName.empty() && Platform_ns::SameFile(outputs[later].name, names.inputName)) {
      throw std::runtime_error(Named(outputs[later]) + " is the input file" + kRenameInput);
    }
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      CheckApart(outputs[earlier], outputs[later]);
    }
  }
  for (const Output& output : outputs) {
    const bool log = &output.name == &names.logName;
    if (log && !OutputFile_ns::IsPlantedLink(output.name)) continue;
    if (const std::optional<std::string> why = OutputFile_ns::WhyNotWritable(output.name)) {
      throw std::runtime_error(std::string("Cannot write the ") + output.what + " " + output.name +
                               ": " + *why);
    }
  }
  if (!names.reportName.empty() && !Results_ns::MayReplaceAsReport(names.reportName)) {
    throw std::runtime_error("The report " + names.reportName + kNotAReport);
  }
}

void WarnOfLogOfAnotherInput(const FileNames& names, std::ostream& consoleError) {
  // Only an ordinary file is read back: a pipe or a device is never read.
  if (names.inputName.empty() || OutputFile_ns::IsPlantedLink(names.logName) ||
      Platform_ns::KindOf(Platform_ns::FileBehind(names.logName)) !=
          Platform_ns::FileKind::kRegular) {
    return;
  }
  std::ifstream log(names.logName, std::ios::binary);
  std::string head(kLogHeadBytes, '\0');
  log.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(log.gcount()));
  // The line after the heading holds the run's words, the input file's name among them.
  const std::size_t heading = head.find(std::string(kCommandLineHeading) + '\n');
  if (heading == std::string::npos) return;
  const std::size_t from = heading + std::char_traits<char>::length(kCommandLineHeading) + 1;
  const std::size_t end = head.find('\n', from);
  if (end == std::string::npos) return;
  const std::string commandLine = head.substr(from, end - from);
  if (commandLine.find(Platform_ns::FileNamePart(names.inputName)) != std::string::npos) return;
  consoleError << "The LOG file " << names.logName << kLogOfAnotherInput << '\n' << std::flush;
}

}  // namespace StartUpAndShutDown_ns
