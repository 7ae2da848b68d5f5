// The command line: arguments split into commands and parameters, names with spaces joined
// again, every option checked and handed to the component that owns it, the help text, the
// creator's signature and the file names derived. Engine frame.
#include "engine/startup/Programoptions.h"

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
#include "engine/results/Pulsewindows.h"
#include "engine/results/Tapefindings.h"
#include "engine/startup/Filenames.h"
#include "engine/startup/Initialisationfinalisation.h"
#include "engine/startup/Mainprogram.h"
#include "engine/waves/Baudrateandphasechanges.h"
#include "engine/waves/Pulsefetching.h"
#include "engine/waves/Wavefetching.h"
#include "engine/waves/Wavesinput.h"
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
// Words that name files.
constexpr const char* kPathNotOptionMessage =
    "A WORD WITH A SECOND / NAMES A FILE, NOT A COMMAND, AND NO SUCH FILE IS THERE";
// The options of a batch of tapes.
constexpr const char* kOutDirMessage = "--OUT-DIR TAKES THE NAME OF A FOLDER THAT IS THERE";
constexpr const char* kJobsMessage = "--JOBS TAKES A NUMBER FROM 1 TO 64";
constexpr const char* kFilesFromMessage = "--FILES-FROM TAKES A FILE NAME, OR - FOR STANDARD INPUT";
// Written on the console only: the LOG is not open yet.
constexpr const char* kSignatureChangedMessage = "Creators signature changed.\n";

// The long forms that newcomers type first.
constexpr const char* kLongHelp = "--help";
constexpr const char* kLongVersion = "--version";
constexpr const char* kLongQuiet = "--quiet";
// The options of a batch of tapes, in the spellings of the usual tools (find, xargs, tar).
constexpr const char* kLongOutDir = "--out-dir";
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

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperAscii(std::string text) {
  for (char& c : text) c = UpperAscii(c);
  return text;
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

class ProgramOptionsImplementation final : public ProgramOptions {
 public:
  void Evaluate(const std::vector<std::string>& arguments, const std::string& banner) override {
    arguments_ = arguments;
    banner_ = banner;
    nextArgument_ = 0;
    roles_.assign(arguments_.size(), WordRole::kTaken);
    int skip = 0;
    // A first word that is no command names the input, as if -i stood before it: the LOG
    // header still shows the command line as typed.
    if (!arguments_.empty() && !arguments_[0].empty() && arguments_[0][0] != kDashPrefix &&
        arguments_[0][0] != kSlashPrefix) {
      commandLetter_ = 'I';
      commandRole_ = WordRole::kInput;
      expectingCommand_ = false;
    }
    while (nextArgument_ < arguments_.size()) {
      const std::string& argument = arguments_[nextArgument_];
      ++nextArgument_;
      if (skip > 0) {
        --skip;  // already taken as the second value of the command before
      } else {
        skip = Tokenise(argument);
      }
    }
    if (!pendingLongOption_.empty()) throw Fault(LongOptionMessage(pendingLongOption_));
    CompleteBatchRequest();
    if (settingsOnly_) {
      CompleteFileNames();
      gProgramInitialisation->TakeFileNames(std::make_unique<FileNames>(fileNames_));
      return;
    }
    StoreSignature();
    if (arguments_.empty()) ShowHelp();
    if (helpShown_) return;
    if (batch_.Wanted()) return;
    CompleteFileNames();
    gProgramInitialisation->TakeFileNames(std::make_unique<FileNames>(fileNames_));
  }

  void EvaluateSettings(const std::vector<std::string>& arguments) override {
    settingsOnly_ = true;
    Evaluate(arguments, banner_);
  }

  const std::vector<std::string>& Arguments() const override { return arguments_; }
  bool HelpShown() const override { return helpShown_; }
  const BatchRequest& Batch() const override { return batch_; }

 private:
  /// What a word of the command line is to a batch: an input, part of the output name or the
  /// signature, an option of the batch itself, or a word that every tape's run takes over.
  enum class WordRole : unsigned char { kTaken, kInput, kOutput, kSignature, kBatch };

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
      ShowHelp();
      return 0;
    }
    if (argument == kLongVersion) {
      inputContinues_ = outputContinues_ = signatureContinues_ = false;
      ShowVersion();
      return 0;
    }
    if (TakeLongOption(argument)) {
      inputContinues_ = outputContinues_ = signatureContinues_ = false;
      roles_[word] = WordRole::kBatch;
      return 0;
    }

    inputContinues_ = outputContinues_ = signatureContinues_ = false;
    commandLetter_ = UpperAscii(argument[1]);
    commandRole_ = RoleOf(commandLetter_);
    roles_[word] = commandRole_;
    switch (KindOf(commandLetter_, Globals_ns::IsPellino())) {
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
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (name == kLongQuiet && equals == std::string::npos) {
      gMainProgram->SetQuiet();
    } else if ((name == kLongNull || name == kShortNull) && equals == std::string::npos) {
      batch_.nullSeparated = true;
    } else if (name == kLongRecursive && equals == std::string::npos) {
      batch_.recursive = true;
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
    if (value.empty()) throw Fault(LongOptionMessage(name));
    if (name == kLongOutDir) {
      batch_.outDir = value;
    } else if (name == kLongJobs) {
      const auto jobs = ReadNumberWithin(value, 1, kMostJobs);
      if (!jobs) throw Fault(kJobsMessage);
      batch_.jobs = *jobs;
    } else {
      batch_.filesFrom = value;
      batch_.filesFromGiven = true;
    }
  }

  /// The inputs, and the words every tape of a batch takes over.
  void CompleteBatchRequest() {
    batch_.inputs = inputs_;
    batch_.outputNamed = !fileNames_.outputName.empty();
    batch_.childArguments.clear();
    for (std::size_t i = 0; i < arguments_.size(); ++i) {
      if (roles_[i] == WordRole::kTaken) batch_.childArguments.push_back(arguments_[i]);
    }
    batch_.folderNamed = false;
    for (const std::string& input : inputs_) {
      if (Platform_ns::KindOf(input) == Platform_ns::FileKind::kDirectory) {
        batch_.folderNamed = true;
      }
    }
    fileNames_.inputName = inputs_.empty() ? std::string() : inputs_.front();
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
      fileNames_.outputName += ' ' + word;
    } else if (signatureContinues_) {
      roles_[nextArgument_ - 1] = WordRole::kSignature;
      signature_ += ' ' + word;
    } else {
      throw Fault(kWrongSymbolMessage);
    }
  }

  /// A command without a parameter, carried out at once.
  void CarryOutCommand() {
    const bool pellino = Globals_ns::IsPellino();
    switch (commandLetter_) {
      case 'B':
        gMainProgram->SetNoBeep();
        RecordSetting("no beep on errors", "on");
        break;
      case 'C':
        OutputFiles_ns::gUEF->SetUncompressed();
        RecordSetting(Results_ns::kUncompressedSetting, "on");
        break;
      case 'H':
        ShowHelp();
        break;
      case 'J':
        batch_.report = true;
        if (Results_ns::gTapeFindings != nullptr) Results_ns::gTapeFindings->RequestReport();
        RecordSetting("JSON report", "on");
        break;
      case 'M':
        batch_.map = true;
        if (Results_ns::gPulseWindows != nullptr) Results_ns::gPulseWindows->Enable();
        RecordSetting("HTML map", "on");
        break;
      case 'R':
        if (!pellino) OutputFiles_ns::gLog->SetReport();
        if (!pellino) RecordSetting("troubleshooting report", "on");
        break;
      case 'V':
        if (!pellino) OutputFiles_ns::gLog->SetNotVerbose();
        if (!pellino) RecordSetting("no verbose messages", "on");
        break;
      case 'D':
        if (pellino) unspecified_ns::gDCOffsetFixer->EnableFixing();
        if (pellino) RecordSetting("fix DC offsets", "on");
        break;
      case 'L':
        if (pellino) {
          WavesInput_ns::gWaveFetching->SelectByPeak();
          WavesInput_ns::gPulseFetching->SelectNoPulses();
          RecordSetting("wavelength measured by", "peak");
        }
        break;
      case 'P':
        if (pellino) WavesInput_ns::gPolarity->SetInverted();
        if (pellino) RecordSetting("expected phase shift", "+180");
        break;
      case 'T':
        if (pellino) WavesInput_ns::gInputSource->SetRAWSignedness(false);
        if (pellino) RecordSetting(Results_ns::kUnsignedRawSetting, "on");
        break;
      case 'K':
        keepPulses_ = true;
        if (pellino) RecordSetting("recording kept", "on");
        break;
      case 'Q':
        gMainProgram->SetQuiet();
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
        fileNames_.outputName += parameter_;
        outputContinues_ = true;
        return 0;
      case 'S':
        return AddBaudRateChange();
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
    if (nextArgument_ >= arguments_.size()) return std::nullopt;
    faultWords_ += ' ' + arguments_[nextArgument_];
    return arguments_[nextArgument_];
  }

  /// -s file rate: the wavelength calibration from that file on.
  int AddBaudRateChange() {
    const auto file = ReadNumberWithin(parameter_, 1, kMaxFileOrBlockNumber);
    if (!file || WavesInput_ns::gBaudRateChanges->Contains(static_cast<std::int16_t>(*file))) {
      throw Fault(kFileNumberSwitchMessage);
    }
    const std::optional<std::string> second = SecondValue();
    const auto rate = second ? ReadNumberWithin(*second, 0, kMaxBaudRate) : std::nullopt;
    if (!rate) throw Fault(kFileNumberSwitchMessage);
    WavesInput_ns::gBaudRateChanges->Add(static_cast<std::int16_t>(*file),
                                         static_cast<std::int16_t>(*rate));
    RecordSetting("calibration from file " + std::to_string(*file), std::to_string(*rate));
    return 1;
  }

  /// -u block: an Atom block read without its leading carrier tone.
  void AddAtomBlockWithoutLeadingCarrier() {
    const auto block = ReadNumberWithin(parameter_, 1, kMaxFileOrBlockNumber);
    auto* atomBlocks = DataBlockProcessing_ns::gAtomLeadingCarrierTone;
    if (!block || atomBlocks->HasLeadingCarrierEntry(static_cast<std::int16_t>(*block))) {
      throw Fault(kAtomBlockSwitchMessage);
    }
    atomBlocks->AddBlockWithoutLeadingCarrier(static_cast<std::int16_t>(*block));
    RecordSetting("Atom block without leading carrier tone", std::to_string(*block));
  }

  /// -w sample degrees: the phase shift from that sample on.
  int AddPhaseChange() {
    const auto sample = ReadNumberWithin(parameter_, 0, kMaxSampleNumber);
    const std::optional<std::string> second = SecondValue();
    const auto degrees = second ? ReadNumber(*second) : std::nullopt;
    if (!sample || !degrees ||
        (*degrees != kNoPhaseShiftDegrees && *degrees != kHalfWavePhaseShiftDegrees) ||
        WavesInput_ns::gPhaseChanges->Contains(static_cast<std::int32_t>(*sample))) {
      throw Fault(kPhaseChangeSwitchMessage);
    }
    WavesInput_ns::gPhaseChanges->Add(static_cast<std::int32_t>(*sample),
                                      static_cast<std::int16_t>(*degrees));
    RecordSetting("phase shift from sample " + std::to_string(*sample), std::to_string(*degrees));
    return 1;
  }

  /// -y block rate: the baud rate (300 or 1200) from that block on.
  int AddBaudRateFormat() {
    const auto block = ReadNumberWithin(parameter_, 1, kMaxFileOrBlockNumber);
    const std::optional<std::string> second = SecondValue();
    const auto rate = second ? ReadNumber(*second) : std::nullopt;
    auto* formats = InputSourceProcessing_ns::gBaudRateFormats;
    if (!block || !rate || !IsAcornBaudRate(*rate) ||
        formats->HasBaudRateFormat(static_cast<std::int16_t>(*block))) {
      throw Fault(kBaudRateFormatSwitchMessage);
    }
    formats->AddBaudRateFormat(static_cast<std::int16_t>(*block), static_cast<std::int16_t>(*rate));
    RecordSetting("baud rate from block " + std::to_string(*block), std::to_string(*rate));
    return 1;
  }

  /// -z block format: the data format (e.g. 8E1, BBC, ATM) from that block on.
  int AddDataFormat() {
    const auto block = ReadNumberWithin(parameter_, 1, kMaxFileOrBlockNumber);
    const std::optional<std::string> second = SecondValue();
    const std::string format = second ? UpperAscii(*second) : std::string();
    auto* formats = DataBlockProcessing_ns::gDataFormats;
    if (!block || !second || !InputSourceProcessing_ns::gBlockForm->IsValidFormat(format) ||
        formats->HasDataFormat(static_cast<std::int16_t>(*block))) {
      throw Fault(kDataFormatSwitchMessage);
    }
    formats->AddDataFormat(static_cast<std::int16_t>(*block), format);
    RecordSetting("data format from block " + std::to_string(*block), format);
    return 1;
  }

  /// -f rate: the sampling rate of a RAW file, decimal only although the help offers 0x.
  void SetRAWRate() {
    const auto rate = ReadNumberWithin(parameter_, kMinRAWRateHz, kMaxRAWRateHz);
    if (!rate) throw Fault(kRAWRateSwitchMessage);
    WavesInput_ns::gInputSource->SetRAWRate(*rate);
    RecordSetting("RAW sampling rate", std::to_string(*rate));
  }

  /// What the command line set, for the report; nothing in unit tests without findings.
  static void RecordSetting(const std::string& name, const std::string& value) {
    if (Results_ns::gTapeFindings != nullptr) {
      Results_ns::gTapeFindings->AddSetting({name, value, "option"});
    }
  }

  /// --version: the banner on the console; like the help, no conversion follows.
  void ShowVersion() {
    Globals_ns::ConsoleOut() << banner_ << "\n" << std::flush;
    helpShown_ = true;
  }

  /// -a channel: left, right or mix (any case), once.
  void SetChannel() {
    const std::string channel = UpperAscii(parameter_);
    unspecified_ns::ChannelChoice choice{};
    if (channel == "LEFT") {
      choice = unspecified_ns::ChannelChoice::Left;
    } else if (channel == "RIGHT") {
      choice = unspecified_ns::ChannelChoice::Right;
    } else if (channel == "MIX") {
      choice = unspecified_ns::ChannelChoice::Mix;
    } else {
      throw Fault(kChannelSwitchMessage);
    }
    if (channelGiven_) throw Fault(kChannelSwitchMessage);
    channelGiven_ = true;
    WavesInput_ns::gInputSource->SetChannelChoice(choice);
    RecordSetting(Results_ns::kChannelSetting, LowerAscii(channel));
  }

  void ShowHelp() {
    Globals_ns::Platform().ShowHelp(
        banner_, Globals_ns::IsPellino() ? kPellinoHelpLines : kStandardHelpLines);
    helpShown_ = true;
  }

  /// The signature of -g goes to the per-user store, also when the help was shown. A final
  /// bare -g (its parameter still pending) clears the stored signature, as does the command
  /// line whose last argument -G or /G was taken as the parameter of the command before it.
  void StoreSignature() {
    const bool finalBareG = !expectingCommand_ && commandLetter_ == 'G';
    const bool finalParameterG =
        expectingCommand_ && !arguments_.empty() &&
        (arguments_.back() == kClearSignatureDash || arguments_.back() == kClearSignatureSlash);
    if (finalBareG || finalParameterG) {
      WriteSignature(std::string());
    } else if (!signature_.empty()) {
      WriteSignature(signature_);
    }
  }

  /// A store that cannot be written is no error.
  static void WriteSignature(const std::string& signature) {
    if (Globals_ns::Platform().WriteSignature(signature)) {
      Globals_ns::ConsoleOut() << kSignatureChangedMessage << std::flush;
    }
  }

  void CompleteFileNames() {
    std::string& input = fileNames_.inputName;
    std::string& output = fileNames_.outputName;
    const bool pellino = Globals_ns::IsPellino();
    faultWords_ = input;
    if (input.empty()) {
      if (!pellino) throw Fault(kNoInputNameMessage);
      // No input file: the Pellino edition records from the sound card.
      if (output.empty()) throw Fault(kNoOutputNameMessage);
      fileNames_.logName = output + kSoundCardLogEnding;
      fileNames_.recordingName = output + kKeptRecordingEnding;
      output += kSoundCardOutputEnding;
      return;
    }
    if (input.size() < kShortestInputName) throw Fault(kShortInputNameMessage);
    // The stem runs to the full stop of the extension: "TAPE.CSW" and "TAPE.flac" both give
    // "TAPE.". A name whose last part has no full stop keeps the last three letters out, and
    // its extension is then read by no edition.
    const std::size_t lastDot = input.find_last_of('.');
    const std::size_t lastSeparator = input.find_last_of("/\\:");
    const bool hasExtension = lastDot != std::string::npos &&
                              (lastSeparator == std::string::npos || lastDot > lastSeparator);
    const std::string stem =
        InOutputFolder(hasExtension ? input.substr(0, lastDot + 1)
                                    : input.substr(0, input.size() - kExtensionLetters));
    if (output.empty()) output = stem + (pellino ? kPellinoOutputEnding : kStandardOutputEnding);
    fileNames_.logName = stem + kLogEnding;

    const std::string extension = hasExtension ? UpperAscii(input.substr(lastDot)) : std::string();
    const std::uint8_t edition = Input_ns::CurrentEditionSet();
    const Input_ns::InputFormat* format =
        hasExtension ? Input_ns::FormatForExtension(extension, edition) : nullptr;
    // The Pellino edition keeps a recording from the sound card only.
    if (pellino && keepPulses_) throw std::runtime_error(kKeepRecordingOfFileMessage);
    if (format == nullptr) {
      const std::string message = kNotReadExtension + Input_ns::NamedExtensions(edition);
      throw Fault(message.c_str());
    }
    if (keepPulses_) {
      // The standard edition keeps the pulses it cut from an audio file.
      if (!format->audioFile) throw Fault(kKeepPulsesOfCSWMessage);
      fileNames_.pulsesName = stem + kKeptPulsesEnding;
      if (UpperAscii(fileNames_.pulsesName) == UpperAscii(output)) {
        throw Fault(kKeepPulsesOverUEFMessage);
      }
    }
    // The reader the edition starts with stays when it is of the format chosen. A Pellino
    // edition's WAV file that is not 8-bit mono PCM is handed on to the audio-file reader when
    // the run starts and looks at the file.
    if (&WavesInput_ns::gInputSource->Format() != format) {
      WavesInput_ns::gInputSource->Select(*format);
    }
  }

  /// --out-dir: the stem in that folder instead of the input's own.
  std::string InOutputFolder(const std::string& stem) {
    if (batch_.outDir.empty()) return stem;
    faultWords_ = std::string(kLongOutDir) + ' ' + batch_.outDir;
    if (Platform_ns::KindOf(batch_.outDir) != Platform_ns::FileKind::kDirectory) {
      throw Fault(kOutDirMessage);
    }
    faultWords_ = fileNames_.inputName;
    const std::string& folder = batch_.outDir;
    // A folder name that ends with its separator already ("out/", "C:") takes the name as is.
    const bool closed = Platform_ns::FolderPart(folder + 'x') == folder;
    return folder + (closed ? "" : "/") + Platform_ns::FileNamePart(stem);
  }

  std::string signature_;
  FileNames fileNames_;
  std::vector<std::string> inputs_;
  std::vector<WordRole> roles_;
  WordRole commandRole_ = WordRole::kTaken;
  /// The word being read, with its command when it is a parameter, for the error's second line.
  std::string faultWords_;
  /// A long option whose value is the next word.
  std::string pendingLongOption_;
  BatchRequest batch_;
  std::vector<std::string> arguments_;
  std::string banner_;
  std::string parameter_;
  /// Always one past the argument being examined: a command's second value is found there.
  std::size_t nextArgument_ = 0;
  char commandLetter_ = '\0';
  bool expectingCommand_ = true;
  bool helpShown_ = false;
  bool settingsOnly_ = false;  // a trial reading's evaluation: no signature, no help
  bool inputContinues_ = false;
  bool outputContinues_ = false;
  bool signatureContinues_ = false;
  bool channelGiven_ = false;
  bool keepPulses_ = false;
};

}  // namespace

std::unique_ptr<ProgramOptions> CreateProgramOptions() {
  return std::make_unique<ProgramOptionsImplementation>();
}

}  // namespace StartUpAndShutDown_ns
