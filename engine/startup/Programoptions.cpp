// The command line: arguments split into commands and parameters, names with spaces joined
// again and every option checked into an Options value; the help text, and the run's own
// evaluation that shows what was asked for and stores the creator's signature. Engine frame.
#include "engine/startup/Programoptions.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/datablocks/Atomdatafound.h"
#include "engine/datablocks/Blockform.h"
#include "engine/datablocks/Datablockprocessing.h"
#include "engine/input/Dcoffsetfixingfunctions.h"
#include "engine/input/Inputformats.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/processing/Inputsourceprocessing.h"
#include "engine/results/Tapefindings.h"
#include "engine/startup/Mainprogram.h"
#include "engine/startup/Options.h"
#include "platform/Files.h"
#include "platform/Platform.h"

namespace StartUpAndShutDown_ns {

ProgramOptions* gProgramOptions = nullptr;

namespace {

// Syntax errors.
constexpr const char* kWrongSymbolMessage = "COMMAND DOES NOT START WITH THE CORRECT SYMBOL";
constexpr const char* kPrefixAloneMessage = "SWITCH PREFIX ALONE ERROR";
constexpr const char* kTooManyCharactersMessage =
    "A COMMAND WITHOUT A PARAMETER HAS TOO MANY CHARACTERS";
constexpr const char* kUnusedLetterMessage = "UNUSED COMMAND LETTER";
// Value errors, one per command.
constexpr const char* kFileNumberSwitchMessage = "-S SWITCH ERROR";
constexpr const char* kAtomBlockSwitchMessage = "-U SWITCH ERROR";
constexpr const char* kPhaseChangeSwitchMessage = "-W SWITCH ERROR";
constexpr const char* kBaudRateFormatSwitchMessage = "-Y SWITCH ERROR";
constexpr const char* kDataFormatSwitchMessage = "-Z SWITCH ERROR";
constexpr const char* kRAWRateSwitchMessage = "-F SWITCH ERROR";
constexpr const char* kChannelSwitchMessage = "-A SWITCH ERROR";
// Words that name files.
constexpr const char* kPathNotOptionMessage =
    "A WORD WITH A SECOND / NAMES A FILE, NOT A COMMAND, AND NO SUCH FILE IS THERE";
// The options of a batch of tapes.
constexpr const char* kJobsMessage = "--JOBS TAKES A NUMBER FROM 1 TO 64";
constexpr const char* kFilesFromMessage = "--FILES-FROM TAKES A FILE NAME, OR - FOR STANDARD INPUT";
// Written on the console only: the LOG is not open yet.
constexpr const char* kSignatureChangedMessage = "Creators signature changed.\n";

// The long forms that newcomers type first.
constexpr const char* kLongHelp = "--help";
constexpr const char* kLongVersion = "--version";
constexpr const char* kLongQuiet = "--quiet";
// The options of a batch of tapes, in the spellings of the usual tools (find, xargs, tar).
constexpr const char* kLongJobs = "--jobs";
constexpr const char* kLongFilesFrom = "--files-from";
constexpr const char* kLongNull = "--null";
constexpr const char* kShortNull = "-0";
constexpr const char* kLongRecursive = "--recursive";
constexpr std::uint32_t kMostJobs = 64;

constexpr char kDashPrefix = '-';
constexpr char kSlashPrefix = '/';
// The one argument that clears the stored signature when it ends the command line as the
// parameter of the command before it (e.g. -o -G).
constexpr const char* kClearSignatureDash = "-G";
constexpr const char* kClearSignatureSlash = "/G";

// Limits of the values. File numbers, block numbers, baud rates and degrees travel as 16-bit
// values, sample numbers and frequencies as 32-bit values.
constexpr std::uint32_t kMaxFileOrBlockNumber = 32767;
constexpr std::uint32_t kMaxBaudRate = 32767;
constexpr std::uint32_t kMaxSampleNumber = 2147483647;
constexpr std::uint32_t kNoPhaseShiftDegrees = 0;
constexpr std::uint32_t kHalfWavePhaseShiftDegrees = 180;
// A RAW file below 22050 samples/s has too few samples per 2400 Hz half wave to be read.
constexpr std::uint32_t kMinRAWRateHz = 22050;
constexpr std::uint32_t kMaxRAWRateHz = 2147483647;

/// Option -y takes the two baud rates of Acorn tapes only.
bool IsAcornBaudRate(std::uint32_t rate) {
  return rate == static_cast<std::uint32_t>(InputSourceProcessing_ns::kBaudRate300) ||
         rate == static_cast<std::uint32_t>(InputSourceProcessing_ns::kBaudRate1200);
}

const std::vector<std::string> kStandardHelpLines = {
    "[-i <input file name>] [-w <|sample number| |phase shift degrees|>] [-o <output file name>]",
    "[-h] [-b] [-c] [-g <signature>] [-s <|file number| |baud rate|>] [-r] [-u <|block number|>]",
    "[-v] [-y <|block number| |baud rate format|>] [-z <|block number| format>]",
    "",
    "Converts a sound file to a UEF tape image.",
    "",
    "-i The input file name with extension: a CSW file or an audio file.",
    "-w Sets a change of phase shift from this sample on; it takes effect in the next gap.",
    "-o The output file name, used as given.  It defaults to the input's stem + hq.uef.",
    "-h Show this message.",
    "-b Do not beep on data errors (the bell rings only on a terminal).",
    "-c Do not compress the UEF file.",
    "-g Write given signature to this and all later files.",
    "-s Change wavelength calibration from the file number.",
    "-r Report where the reading of each block stopped: pulse number and time.",
    "-u Sets Atom format blocks without a leading carrier tone.",
    "-v No verbose messages.",
    "-j Write a JSON report of the tape found beside the LOG (stem + json).",
    "-m Write an HTML map of the tape found beside the LOG (stem + html).",
    "-y Sets the baud rate format to use from specified block.  Only 300 or 1200.",
    "-z Sets data format to use from specified block.  E.g. 19 8E1 means use from",
    "   block 19, 8 data bits, even parity, 1 stop bit.",
    "-a Reads this channel of an audio file: left, right or mix.  Chosen by itself.",
    "-k Keeps the pulses read from an audio file as a CSW file beside the UEF file.",
    "-q Quiet: only the summary and errors on the console; the LOG file stays whole.",
    "--out-dir DIR writes every output into DIR (several inputs: their folders mirrored).",
    "--jobs N converts N tapes at a time, 1 to 64 (default: one per processor).",
    "--recursive also takes the recordings in the folders within a folder given.",
    "--files-from FILE reads input names from FILE (- for standard input), one a line;",
    "   --null or -0: each name ends with NUL instead, as find -print0 writes them.",
    "",
    "Kasprel accepts / in place of -.",
    "Kasprel works with or without spaces between options and parameters.",
    "Kasprel works with spaces in directory and/or file names.",
    "On Linux names must match the letter case of the files and folders; Windows ignores the",
    "case of folders.",
    "Kasprel TAPE.CSW -b is read as -i TAPE.CSW -b: a first word without - or / names the input.",
    "Several inputs, a folder or --files-from convert each recording as a tape of its own;",
    "two inputs that would write the same outputs are refused, naming both.",
    "A word that names a file that is there is an input wherever it stands.",
    "--help shows this message, --version the program's name and version.",
    "A summary goes to standard error; exit status 5: the tape shows damage (bad, missing or",
    "lost blocks, or none at all).",
    "",
    "CSW sound files are supported.",
    "Audio files are supported: WAV, W64, RF64, AIFF, CAF, FLAC, Ogg Vorbis, Opus, MP3."};

const std::vector<std::string> kPellinoHelpLines = {
    "[-i <input file name>] [-p] [-o <output file name>] [-h] [-b] [-c] [-g <signature>]",
    "[-s <|file number| |baud rate|>] [-l] [-d] [-f <|input frequency|>] [-t]",
    "",
    "Converts a sound file, or what the sound card records, to a UEF tape image.",
    "",
    "-i The input file name with extension: a CSW, WAV, RAW or audio file.",
    "-p Expect a phase shift of +180 (or +270 with -l).",
    "-o The output file name, used as given.  It defaults to the input's stem + uef.",
    "-h Show this message.",
    "-b Do not beep on data errors (the bell rings only on a terminal).",
    "-c Do not compress the UEF file.",
    "-g Write given signature to this and all later files.",
    "-s Change wavelength calibration from the file number.",
    "-j Write a JSON report of the tape found beside the LOG (stem + json).",
    "-m Write an HTML map of the tape found beside the LOG (stem + html).",
    "",
    "The switches for sound sample files and sound card input:",
    "-l Sets the wavelength measuring method to peak.  It is by sign by default.  The",
    "   phase shift expected will be +90 (or +270 with -p).",
    "",
    "The switches for sound sample files:",
    "-d Fix DC offsets in the input file.",
    "-f Sets the sampling rate of a RAW sound file, a decimal number (default is 44100).",
    "-t Sets the data type for RAW sound files to unsigned instead of signed.",
    "-a Reads this channel of an audio file: left, right or mix.  Chosen by itself.",
    "-q Quiet: only the summary and errors on the console; the LOG file stays whole.",
    "--out-dir DIR writes every output into DIR (several inputs: their folders mirrored).",
    "--jobs N converts N tapes at a time, 1 to 64 (default: one per processor).",
    "--recursive also takes the recordings in the folders within a folder given.",
    "--files-from FILE reads input names from FILE (- for standard input), one a line;",
    "   --null or -0: each name ends with NUL instead, as find -print0 writes them.",
    "",
    "The switch for sound card input:",
    "-k Keeps the recording as a FLAC file beside the UEF file (<output name>.flac).",
    "   It is always kept: a second reading of it at the end may read more blocks, and",
    "   a bad reading can be tried again without playing the tape again.",
    "",
    "Kasprel accepts / in place of -.",
    "Kasprel works with or without spaces between options and parameters.",
    "Kasprel works with spaces in directory and/or file names.",
    "On Linux names must match the letter case of the files and folders; Windows ignores the",
    "case of folders.",
    "KasprelPe TAPE.WAV -b is read as -i TAPE.WAV -b: a first word without - or / names the input.",
    "Several inputs, a folder or --files-from convert each recording as a tape of its own;",
    "two inputs that would write the same outputs are refused, naming both.",
    "A word that names a file that is there is an input wherever it stands.",
    "--help shows this message, --version the program's name and version.",
    "A summary goes to standard error; exit status 5: the tape shows damage (bad, missing or",
    "lost blocks, or none at all).",
    "",
    "Without an input file, -o names the recording: the sound card (ALSA on Linux, wave",
    "input on Windows) is read until Esc or Q is pressed.",
    "CSW (recommended), WAV and RAW sound files are supported.",
    "Audio files are supported: WAV, W64, RF64, AIFF, CAF, FLAC, Ogg Vorbis, Opus, MP3."};

enum class CommandKind : unsigned char { kWithoutParameter, kWithParameter, kNone };

/// Both editions know the same letters without a parameter; a letter the edition does not use
/// is accepted and does nothing.
CommandKind KindOf(char letter, bool pellino) {
  switch (letter) {
    case 'B':
    case 'C':
    case 'H':
    case 'J':
    case 'M':
    case 'D':
    case 'L':
    case 'P':
    case 'T':
    case 'R':
    case 'V':
    case 'Q':
    case 'K':
      return CommandKind::kWithoutParameter;
    case 'A':
      return CommandKind::kWithParameter;
    case 'G':
    case 'I':
    case 'O':
    case 'S':
      return CommandKind::kWithParameter;
    case 'U':
    case 'W':
    case 'Y':
    case 'Z':
      return pellino ? CommandKind::kNone : CommandKind::kWithParameter;
    case 'F':
      return pellino ? CommandKind::kWithParameter : CommandKind::kNone;
    default:
      return CommandKind::kNone;
  }
}

char UpperAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string LowerAscii(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// An unsigned 32-bit decimal number: leading white space and one sign allowed, a value too
/// large for 32 bits reads as the largest one, every character must be used, and an empty text
/// reads as 0. No hexadecimal. Nothing when the text is not such a number, and nothing for a
/// negative one (every number of an option is 0 or more; -0 is 0): taken modulo 2^32, as it once
/// was, -4294967116 would have read as 180.
std::optional<std::uint32_t> ReadNumber(const std::string& text) {
  constexpr std::uint64_t kLargest = 0xFFFF'FFFFu;
  if (text.empty()) return 0u;
  std::size_t at = 0;
  while (at < text.size() && IsWhiteSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const std::size_t firstDigit = at;
  std::uint64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
    if (value > kLargest) value = kLargest + 1;  // saturated: stays too large
  }
  if (at == firstDigit || at != text.size()) return std::nullopt;
  if (value > kLargest) return static_cast<std::uint32_t>(kLargest);
  if (negative && value != 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

/// The number if it reads and lies within [low, high].
std::optional<std::uint32_t> ReadNumberWithin(const std::string& text, std::uint32_t low,
                                              std::uint32_t high) {
  const std::optional<std::uint32_t> value = ReadNumber(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

/// Reads one command line into an Options value, word by word, as the launchers pass them.
class CommandLineReader {
 public:
  CommandLineReader(const std::vector<std::string>& arguments, Globals_ns::Edition edition) {
    options_.arguments = arguments;
    options_.edition = edition;
    pellino_ = edition == Globals_ns::Edition::Pellino;
  }

  Options Read() {
    try {
      ReadWords();
    } catch (const CommandLineError& error) {
      options_.error = error;
    }
    return std::move(options_);
  }

 private:
  /// What a word of the command line is to a batch: an input, part of the output name or the
  /// signature, an option of the batch itself, or a word that every tape's run takes over.
  enum class WordRole : unsigned char { kTaken, kInput, kOutput, kSignature, kBatch };

  const std::vector<std::string>& Arguments() const { return options_.arguments; }

  void ReadWords() {
    const std::vector<std::string>& arguments = Arguments();
    nextArgument_ = 0;
    roles_.assign(arguments.size(), WordRole::kTaken);
    int skip = 0;
    // A first word that is no command names the input, as if -i stood before it: the LOG
    // header still shows the command line as typed.
    if (!arguments.empty() && !arguments[0].empty() && arguments[0][0] != kDashPrefix &&
        arguments[0][0] != kSlashPrefix) {
      commandLetter_ = 'I';
      commandRole_ = WordRole::kInput;
      expectingCommand_ = false;
    }
    while (nextArgument_ < arguments.size()) {
      const std::string& argument = arguments[nextArgument_];
      ++nextArgument_;
      if (skip > 0) {
        --skip;  // already taken as the second value of the command before
      } else {
        skip = Tokenise(argument);
      }
    }
    if (!pendingLongOption_.empty()) throw Fault(LongOptionMessage(pendingLongOption_));
    CompleteBatchRequest();
    NoteSignature();
  }

  /// One argument; returns how many following arguments to skip.
  int Tokenise(const std::string& argument) {
    const std::size_t word = nextArgument_ - 1;
    if (!pendingLongOption_.empty()) {
      roles_[word] = WordRole::kBatch;
      faultWords_ += ' ' + argument;
      SetLongOption(pendingLongOption_, argument);
      pendingLongOption_.clear();
      return 0;
    }
    if (!expectingCommand_) {
      roles_[word] = commandRole_;
      faultWords_ += (faultWords_.empty() ? "" : " ") + argument;
      parameter_ = argument;
      return EvaluateCommand();
    }
    faultWords_ = argument;
    if (argument.empty() || (argument[0] != kDashPrefix && argument[0] != kSlashPrefix)) {
      TakePlainWord(argument);
      return 0;
    }
    if (argument.size() == 1) throw Fault(kPrefixAloneMessage);
    if (argument[0] == kSlashPrefix && NamesAFile(argument)) {
      TakeWordWithSlash(argument);
      return 0;
    }
    if (argument == kLongHelp) {
      inputContinues_ = outputContinues_ = signatureContinues_ = false;
      options_.shown.push_back(Shown::kHelp);
      return 0;
    }
    if (argument == kLongVersion) {
      inputContinues_ = outputContinues_ = signatureContinues_ = false;
      options_.shown.push_back(Shown::kVersion);
      return 0;
    }
    if (TakeLongOption(argument)) {
      inputContinues_ = outputContinues_ = signatureContinues_ = false;
      roles_[word] = WordRole::kBatch;
      return 0;
    }

    inputContinues_ = outputContinues_ = signatureContinues_ = false;
    commandLetter_ = UpperAsciiLetter(argument[1]);
    commandRole_ = RoleOf(commandLetter_);
    roles_[word] = commandRole_;
    switch (KindOf(commandLetter_, pellino_)) {
      case CommandKind::kWithoutParameter:
        if (argument.size() > 2) throw Fault(kTooManyCharactersMessage);
        CarryOutCommand();
        return 0;
      case CommandKind::kWithParameter:
        expectingCommand_ = false;
        if (argument.size() == 2) return 0;  // the parameter is the next argument
        parameter_ = argument.substr(2);
        return EvaluateCommand();
      case CommandKind::kNone:
        break;
    }
    throw Fault(kUnusedLetterMessage);
  }

  /// Where a command is expected, a word that names a file or a folder on the drive is an
  /// input (`Kasprel -b side1.wav`, and every word of `Kasprel *.wav`), unless it is the next
  /// word of an input name with spaces that names a file as a whole. Any other word goes on a
  /// name or signature that the launcher split at its spaces.
  void TakePlainWord(const std::string& word) {
    const bool continuesAName =
        inputContinues_ && !inputs_.empty() && Exists(inputs_.back() + ' ' + word);
    if (!continuesAName && !word.empty() && Exists(word)) {
      AddInput(word);
      return;
    }
    ContinueName(word);
  }

  /// A word that starts with / and names a file, or holds a second /, is a path and never a
  /// command (`/g` would otherwise take `/games/out.uef` for a signature): the input when it
  /// is there or when no input was named yet, else an error that says what it is.
  void TakeWordWithSlash(const std::string& word) {
    inputContinues_ = outputContinues_ = signatureContinues_ = false;
    if (!Exists(word) && !inputs_.empty()) throw Fault(kPathNotOptionMessage);
    AddInput(word);
  }

  static bool NamesAFile(const std::string& word) {
    return Exists(word) || word.find(kSlashPrefix, 1) != std::string::npos;
  }

  static bool Exists(const std::string& name) {
    return Platform_ns::KindOf(name) != Platform_ns::FileKind::kMissing;
  }

  void AddInput(const std::string& word) {
    roles_[nextArgument_ - 1] = WordRole::kInput;
    inputs_.push_back(word);
    inputContinues_ = true;
  }

  static WordRole RoleOf(char letter) {
    switch (letter) {
      case 'I':
        return WordRole::kInput;
      case 'O':
        return WordRole::kOutput;
      case 'G':
        return WordRole::kSignature;
      case 'Q':
        return WordRole::kBatch;
      default:
        return WordRole::kTaken;
    }
  }

  /// The options of a batch and --quiet, with the value attached (--jobs=2) or in the next
  /// word. False for a word that is none of them.
  bool TakeLongOption(const std::string& argument) {
    BatchRequest& batch = options_.batch;
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (name == kLongQuiet && equals == std::string::npos) {
      options_.quiet = true;
    } else if ((name == kLongNull || name == kShortNull) && equals == std::string::npos) {
      batch.nullSeparated = true;
    } else if (name == kLongRecursive && equals == std::string::npos) {
      batch.recursive = true;
    } else if (name == kLongOutDir || name == kLongJobs || name == kLongFilesFrom) {
      if (equals == std::string::npos) {
        pendingLongOption_ = name;
      } else {
        SetLongOption(name, argument.substr(equals + 1));
      }
    } else {
      return false;
    }
    return true;
  }

  static const char* LongOptionMessage(const std::string& name) {
    if (name == kLongOutDir) return kOutDirMessage;
    if (name == kLongJobs) return kJobsMessage;
    return kFilesFromMessage;
  }

  void SetLongOption(const std::string& name, const std::string& value) {
    BatchRequest& batch = options_.batch;
    if (value.empty()) throw Fault(LongOptionMessage(name));
    if (name == kLongOutDir) {
      batch.outDir = value;
    } else if (name == kLongJobs) {
      const auto jobs = ReadNumberWithin(value, 1, kMostJobs);
      if (!jobs) throw Fault(kJobsMessage);
      batch.jobs = *jobs;
    } else {
      batch.filesFrom = value;
      batch.filesFromGiven = true;
    }
  }

  /// The inputs, and the words every tape of a batch takes over.
  void CompleteBatchRequest() {
    BatchRequest& batch = options_.batch;
    const std::vector<std::string>& arguments = Arguments();
    batch.inputs = inputs_;
    batch.outputNamed = !options_.fileNames.outputName.empty();
    batch.childArguments.clear();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (roles_[i] == WordRole::kTaken) batch.childArguments.push_back(arguments[i]);
    }
    batch.folderNamed = false;
    for (const std::string& input : inputs_) {
      if (Platform_ns::KindOf(input) == Platform_ns::FileKind::kDirectory) {
        batch.folderNamed = true;
      }
    }
    options_.fileNames.inputName = inputs_.empty() ? std::string() : inputs_.front();
  }

  /// An error of the command line, naming the words at fault.
  CommandLineError Fault(const char* message) const { return {message, faultWords_}; }

  /// A plain word: the next word of a name or signature with spaces, split by the launcher.
  void ContinueName(const std::string& word) {
    if (inputContinues_ && !inputs_.empty()) {
      roles_[nextArgument_ - 1] = WordRole::kInput;
      inputs_.back() += ' ' + word;
    } else if (outputContinues_) {
      roles_[nextArgument_ - 1] = WordRole::kOutput;
      options_.fileNames.outputName += ' ' + word;
    } else if (signatureContinues_) {
      roles_[nextArgument_ - 1] = WordRole::kSignature;
      signature_ += ' ' + word;
    } else {
      throw Fault(kWrongSymbolMessage);
    }
  }

  /// A command without a parameter. A letter of the other edition is accepted and does
  /// nothing.
  void CarryOutCommand() {
    const bool pellino = pellino_;
    switch (commandLetter_) {
      case 'B':
        options_.noBeep = true;
        Note("no beep on errors", "on");
        break;
      case 'C':
        options_.uncompressed = true;
        Note(Results_ns::kUncompressedSetting, "on");
        break;
      case 'H':
        options_.shown.push_back(Shown::kHelp);
        break;
      case 'J':
        options_.batch.report = true;
        Note("JSON report", "on");
        break;
      case 'M':
        options_.batch.map = true;
        Note("HTML map", "on");
        break;
      case 'R':
        if (!pellino) options_.troubleshootingReport = true;
        if (!pellino) Note("troubleshooting report", "on");
        break;
      case 'V':
        if (!pellino) options_.notVerbose = true;
        if (!pellino) Note("no verbose messages", "on");
        break;
      case 'D':
        if (pellino) options_.fixDCOffsets = true;
        if (pellino) Note("fix DC offsets", "on");
        break;
      case 'L':
        if (pellino) {
          options_.measureByPeak = true;
          Note("wavelength measured by", "peak");
        }
        break;
      case 'P':
        if (pellino) options_.inverted = true;
        if (pellino) Note("expected phase shift", "+180");
        break;
      case 'T':
        if (pellino) options_.unsignedRaw = true;
        if (pellino) Note(Results_ns::kUnsignedRawSetting, "on");
        break;
      case 'K':
        options_.keepPulses = true;
        if (pellino) Note("recording kept", "on");
        break;
      case 'Q':
        options_.quiet = true;
        break;
      default:
        break;
    }
  }

  /// A command with its parameter; returns 1 when it took the following argument as its second
  /// value, else 0.
  int EvaluateCommand() {
    expectingCommand_ = true;
    switch (commandLetter_) {
      case 'G':
        signature_ += parameter_;
        signatureContinues_ = true;
        return 0;
      case 'I':
        // A second -i goes on the name of the first, as it always has.
        if (inputs_.empty()) inputs_.emplace_back();
        inputs_.back() += parameter_;
        inputContinues_ = true;
        return 0;
      case 'O':
        options_.fileNames.outputName += parameter_;
        outputContinues_ = true;
        return 0;
      case 'S':
        return AddCalibration();
      case 'U':
        AddAtomBlockWithoutLeadingCarrier();
        return 0;
      case 'W':
        return AddPhaseChange();
      case 'Y':
        return AddBaudRateFormat();
      case 'Z':
        return AddDataFormat();
      case 'F':
        SetRAWRate();
        return 0;
      case 'A':
        SetChannel();
        return 0;
      default:
        return 0;
    }
  }

  /// The argument after the parameter, if there is one.
  std::optional<std::string> SecondValue() {
    if (nextArgument_ >= Arguments().size()) return std::nullopt;
    faultWords_ += ' ' + Arguments()[nextArgument_];
    return Arguments()[nextArgument_];
  }

  /// -s file rate: the wavelength calibration from that file on, once for each file.
  int AddCalibration() {
    const auto file = ReadNumberWithin(parameter_, 1, kMaxFileOrBlockNumber);
    const auto sameFile = [&file](const Calibration& entry) {
      return entry.file == static_cast<std::int16_t>(*file);
    };
    if (!file || std::ranges::any_of(options_.calibrations, sameFile)) {
      throw Fault(kFileNumberSwitchMessage);
    }
    const std::optional<std::string> second = SecondValue();
    const auto rate = second ? ReadNumberWithin(*second, 0, kMaxBaudRate) : std::nullopt;
    if (!rate) throw Fault(kFileNumberSwitchMessage);
    options_.calibrations.push_back(
        {static_cast<std::int16_t>(*file), static_cast<std::int16_t>(*rate)});
    Note("calibration from file " + std::to_string(*file), std::to_string(*rate));
    return 1;
  }

  /// -u block: an Atom block read without its leading carrier tone, once for each block.
  void AddAtomBlockWithoutLeadingCarrier() {
    const auto block = ReadNumberWithin(parameter_, 1, kMaxFileOrBlockNumber);
    std::vector<std::int16_t>& blocks = options_.atomBlocksWithoutCarrier;
    if (!block || std::ranges::find(blocks, static_cast<std::int16_t>(*block)) != blocks.end()) {
      throw Fault(kAtomBlockSwitchMessage);
    }
    blocks.push_back(static_cast<std::int16_t>(*block));
    Note("Atom block without leading carrier tone", std::to_string(*block));
  }

  /// -w sample degrees: the phase shift from that sample on, once for each sample.
  int AddPhaseChange() {
    const auto sample = ReadNumberWithin(parameter_, 0, kMaxSampleNumber);
    const std::optional<std::string> second = SecondValue();
    const auto degrees = second ? ReadNumber(*second) : std::nullopt;
    const auto sameSample = [&sample](const PhaseChange& entry) {
      return entry.sample == static_cast<std::int32_t>(*sample);
    };
    if (!sample || !degrees ||
        (*degrees != kNoPhaseShiftDegrees && *degrees != kHalfWavePhaseShiftDegrees) ||
        std::ranges::any_of(options_.phaseChanges, sameSample)) {
      throw Fault(kPhaseChangeSwitchMessage);
    }
    options_.phaseChanges.push_back(
        {static_cast<std::int32_t>(*sample), static_cast<std::int16_t>(*degrees)});
    Note("phase shift from sample " + std::to_string(*sample), std::to_string(*degrees));
    return 1;
  }

  /// -y block rate: the baud rate (300 or 1200) from that block on, once for each block.
  int AddBaudRateFormat() {
    const auto block = ReadNumberWithin(parameter_, 1, kMaxFileOrBlockNumber);
    const std::optional<std::string> second = SecondValue();
    const auto rate = second ? ReadNumber(*second) : std::nullopt;
    const auto sameBlock = [&block](const BaudRateFrom& entry) {
      return entry.block == static_cast<std::int16_t>(*block);
    };
    if (!block || !rate || !IsAcornBaudRate(*rate) ||
        std::ranges::any_of(options_.baudRateFormats, sameBlock)) {
      throw Fault(kBaudRateFormatSwitchMessage);
    }
    options_.baudRateFormats.push_back(
        {static_cast<std::int16_t>(*block), static_cast<std::int16_t>(*rate)});
    Note("baud rate from block " + std::to_string(*block), std::to_string(*rate));
    return 1;
  }

  /// -z block format: the data format (e.g. 8E1, BBC, ATM) from that block on, once for each
  /// block.
  int AddDataFormat() {
    const auto block = ReadNumberWithin(parameter_, 1, kMaxFileOrBlockNumber);
    const std::optional<std::string> second = SecondValue();
    const std::string format = second ? UpperAscii(*second) : std::string();
    const auto sameBlock = [&block](const DataFormatFrom& entry) {
      return entry.block == static_cast<std::int16_t>(*block);
    };
    if (!block || !second || !IsValidFormat(format) ||
        std::ranges::any_of(options_.dataFormats, sameBlock)) {
      throw Fault(kDataFormatSwitchMessage);
    }
    options_.dataFormats.push_back({static_cast<std::int16_t>(*block), format});
    Note("data format from block " + std::to_string(*block), format);
    return 1;
  }

  /// The names of the data formats are those a block form knows; one made for the question
  /// leaves the engine's own untouched.
  static bool IsValidFormat(const std::string& format) {
    return InputSourceProcessing_ns::CreateBlockForm()->IsValidFormat(format);
  }

  /// -f rate: the sampling rate of a RAW file, decimal only although the help offers 0x.
  void SetRAWRate() {
    const auto rate = ReadNumberWithin(parameter_, kMinRAWRateHz, kMaxRAWRateHz);
    if (!rate) throw Fault(kRAWRateSwitchMessage);
    options_.rawRates.push_back(*rate);
    Note("RAW sampling rate", std::to_string(*rate));
  }

  /// -a channel: left, right or mix (any case), once.
  void SetChannel() {
    const std::string channel = UpperAscii(parameter_);
    Input_ns::ChannelChoice choice{};
    if (channel == "LEFT") {
      choice = Input_ns::ChannelChoice::Left;
    } else if (channel == "RIGHT") {
      choice = Input_ns::ChannelChoice::Right;
    } else if (channel == "MIX") {
      choice = Input_ns::ChannelChoice::Mix;
    } else {
      throw Fault(kChannelSwitchMessage);
    }
    if (options_.channel) throw Fault(kChannelSwitchMessage);
    options_.channel = choice;
    Note(Results_ns::kChannelSetting, LowerAscii(channel));
  }

  /// What the command line set, for the report.
  void Note(const std::string& name, const std::string& value) {
    options_.noted.push_back({name, value});
  }

  /// The signature of -g goes to the per-user store, also when the help was shown. A final
  /// bare -g (its parameter still pending) clears the stored signature, as does the command
  /// line whose last argument -G or /G was taken as the parameter of the command before it.
  void NoteSignature() {
    const std::vector<std::string>& arguments = Arguments();
    const bool finalBareG = !expectingCommand_ && commandLetter_ == 'G';
    const bool finalParameterG =
        expectingCommand_ && !arguments.empty() &&
        (arguments.back() == kClearSignatureDash || arguments.back() == kClearSignatureSlash);
    if (finalBareG || finalParameterG) {
      options_.signatureStore = SignatureStore::kClear;
    } else if (!signature_.empty()) {
      options_.signatureStore = SignatureStore::kStore;
    }
    options_.signature = signature_;
  }

  Options options_;
  bool pellino_ = false;
  std::string signature_;
  std::vector<std::string> inputs_;
  std::vector<WordRole> roles_;
  WordRole commandRole_ = WordRole::kTaken;
  /// The word being read, with its command when it is a parameter, for the error's second line.
  std::string faultWords_;
  /// A long option whose value is the next word.
  std::string pendingLongOption_;
  std::string parameter_;
  /// Always one past the argument being examined: a command's second value is found there.
  std::size_t nextArgument_ = 0;
  char commandLetter_ = '\0';
  bool expectingCommand_ = true;
  bool inputContinues_ = false;
  bool outputContinues_ = false;
  bool signatureContinues_ = false;
};

class ProgramOptionsImplementation final : public ProgramOptions {
 public:
  void Evaluate(const std::vector<std::string>& arguments, const std::string& banner) override {
    banner_ = banner;
    Options options = ParseOptions(arguments, Globals_ns::CurrentSetup()->edition);
    arguments_ = options.arguments;
    batch_ = options.batch;
    for (const Shown shown : options.shown) Show(shown);
    // The engine frame takes -b and -q as they are read: an error later on the line is shown
    // and rung as they ask.
    if (options.noBeep) gMainProgram->SetNoBeep();
    if (options.quiet) gMainProgram->SetQuiet();
    if (options.error) throw *options.error;
    StoreSignature(options);
    if (arguments.empty()) Show(Shown::kHelp);
    if (!helpShown_ && !batch_.Wanted()) CompleteFileNames(options);
    ApplyOptions(options);
  }

  const std::vector<std::string>& Arguments() const override { return arguments_; }
  bool HelpShown() const override { return helpShown_; }
  const BatchRequest& Batch() const override { return batch_; }

 private:
  /// The help of the edition, or the banner for --version; like the help, no conversion
  /// follows the version.
  void Show(Shown shown) {
    if (shown == Shown::kHelp) {
      Globals_ns::Platform().ShowHelp(
          banner_, Globals_ns::IsPellino() ? kPellinoHelpLines : kStandardHelpLines);
    } else {
      Globals_ns::ConsoleOut() << banner_ << "\n" << std::flush;
    }
    helpShown_ = true;
  }

  static void StoreSignature(const Options& options) {
    if (options.signatureStore == SignatureStore::kClear) {
      WriteSignature(std::string());
    } else if (options.signatureStore == SignatureStore::kStore) {
      WriteSignature(options.signature);
    }
  }

  /// A store that cannot be written is no error.
  static void WriteSignature(const std::string& signature) {
    if (Globals_ns::Platform().WriteSignature(signature)) {
      Globals_ns::ConsoleOut() << kSignatureChangedMessage << std::flush;
    }
  }

  std::vector<std::string> arguments_;
  BatchRequest batch_;
  std::string banner_;
  bool helpShown_ = false;
};

}  // namespace

std::string UpperAscii(std::string text) {
  for (char& c : text) c = UpperAsciiLetter(c);
  return text;
}

Options ParseOptions(const std::vector<std::string>& arguments, Globals_ns::Edition edition) {
  return CommandLineReader(arguments, edition).Read();
}

std::unique_ptr<ProgramOptions> CreateProgramOptions() {
  return std::make_unique<ProgramOptionsImplementation>();
}

}  // namespace StartUpAndShutDown_ns
