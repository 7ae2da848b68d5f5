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
#include "engine/datablocks/Datablockprocessing.h"
#include "engine/input/Audiofilehandler.h"
#include "engine/input/Dcoffsetfixingfunctions.h"
#include "engine/output/Outputfiles.h"
#include "engine/output/Uef.h"
#include "engine/processing/Blockform.h"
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
constexpr const char* kKeepPulsesOverUEFMessage =
    "-K WOULD WRITE THE CSW FILE OVER THE UEF FILE; CHOOSE ANOTHER NAME WITH -O";
// File-name errors.
constexpr const char* kNoInputNameMessage = "NO INPUT FILE NAME SPECIFIED";
constexpr const char* kNoOutputNameMessage = "NO OUTPUT FILE NAME SPECIFIED";
constexpr const char* kShortInputNameMessage =
    "INPUT FILE NAME AND EXTENTION NOT GREATER THAN 4 CHARACTERS";
constexpr const char* kNotCSWMessage =
    "EXTENTION NOT CSW, WAV, W64, RF64, AIF, AIFF, AIFC, CAF, FLAC, OGG, OGA, OPUS OR MP3";
constexpr const char* kNotCSWRAWOrWAVMessage =
    "EXTENTION NOT CSW, RAW, WAV, W64, RF64, AIF, AIFF, AIFC, CAF, FLAC, OGG, OGA, OPUS OR MP3";
// Written on the console only: the LOG is not open yet.
constexpr const char* kSignatureChangedMessage = "Creators signature changed.\n";

// The long forms that newcomers type first.
constexpr const char* kLongHelp = "--help";
constexpr const char* kLongVersion = "--version";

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
constexpr const char* kCSWExtension = ".CSW";
constexpr const char* kWAVExtension = ".WAV";
constexpr const char* kRAWExtension = ".RAW";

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
    "",
    "Kasprel accepts / in place of -.",
    "Kasprel works with or without spaces between options and parameters.",
    "Kasprel works with spaces in directory and/or file names.",
    "On Linux names must match the letter case of the files and folders; Windows ignores the",
    "case of folders.",
    "Kasprel TAPE.CSW -b is read as -i TAPE.CSW -b: a first word without - or / names the input.",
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
    "",
    "Kasprel accepts / in place of -.",
    "Kasprel works with or without spaces between options and parameters.",
    "Kasprel works with spaces in directory and/or file names.",
    "On Linux names must match the letter case of the files and folders; Windows ignores the",
    "case of folders.",
    "KasprelPe TAPE.WAV -b is read as -i TAPE.WAV -b: a first word without - or / names the input.",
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
      return CommandKind::kWithoutParameter;
    case 'K':
      return pellino ? CommandKind::kNone : CommandKind::kWithoutParameter;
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
    int skip = 0;
    // A first word that is no command names the input, as if -i stood before it: the LOG
    // header still shows the command line as typed.
    if (!arguments_.empty() && !arguments_[0].empty() && arguments_[0][0] != kDashPrefix &&
        arguments_[0][0] != kSlashPrefix) {
      commandLetter_ = 'I';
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
    if (settingsOnly_) {
      CompleteFileNames();
      gProgramInitialisation->TakeFileNames(std::make_unique<FileNames>(fileNames_));
      return;
    }
    StoreSignature();
    if (arguments_.empty()) ShowHelp();
    if (helpShown_) return;
    CompleteFileNames();
    gProgramInitialisation->TakeFileNames(std::make_unique<FileNames>(fileNames_));
  }

  void EvaluateSettings(const std::vector<std::string>& arguments) override {
    settingsOnly_ = true;
    Evaluate(arguments, banner_);
  }

  const std::vector<std::string>& Arguments() const override { return arguments_; }
  bool HelpShown() const override { return helpShown_; }

 private:
  /// One argument; returns how many following arguments to skip.
  int Tokenise(const std::string& argument) {
    if (!expectingCommand_) {
      parameter_ = argument;
      return EvaluateCommand();
    }
    if (argument.empty() || (argument[0] != kDashPrefix && argument[0] != kSlashPrefix)) {
      ContinueName(argument);
      return 0;
    }
    if (argument.size() == 1) throw std::runtime_error(kPrefixAloneMessage);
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

    inputContinues_ = outputContinues_ = signatureContinues_ = false;
    commandLetter_ = UpperAscii(argument[1]);
    switch (KindOf(commandLetter_, Globals_ns::IsPellino())) {
      case CommandKind::kWithoutParameter:
        if (argument.size() > 2) throw std::runtime_error(kTooManyCharactersMessage);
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
    throw std::runtime_error(kUnusedLetterMessage);
  }

  /// A plain word: the next word of a name or signature with spaces, split by the launcher.
  void ContinueName(const std::string& word) {
    if (inputContinues_) {
      fileNames_.inputName += ' ' + word;
    } else if (outputContinues_) {
      fileNames_.outputName += ' ' + word;
    } else if (signatureContinues_) {
      signature_ += ' ' + word;
    } else {
      throw std::runtime_error(kWrongSymbolMessage);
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
        if (Results_ns::gTapeFindings != nullptr) Results_ns::gTapeFindings->RequestReport();
        RecordSetting("JSON report", "on");
        break;
      case 'M':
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
        fileNames_.inputName += parameter_;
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
  std::optional<std::string> SecondValue() const {
    if (nextArgument_ >= arguments_.size()) return std::nullopt;
    return arguments_[nextArgument_];
  }

  /// -s file rate: the wavelength calibration from that file on.
  int AddBaudRateChange() {
    const auto file = ReadNumberWithin(parameter_, 1, kMaxFileOrBlockNumber);
    if (!file || WavesInput_ns::gBaudRateChanges->Contains(static_cast<std::int16_t>(*file))) {
      throw std::runtime_error(kFileNumberSwitchMessage);
    }
    const std::optional<std::string> second = SecondValue();
    const auto rate = second ? ReadNumberWithin(*second, 0, kMaxBaudRate) : std::nullopt;
    if (!rate) throw std::runtime_error(kFileNumberSwitchMessage);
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
      throw std::runtime_error(kAtomBlockSwitchMessage);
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
      throw std::runtime_error(kPhaseChangeSwitchMessage);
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
      throw std::runtime_error(kBaudRateFormatSwitchMessage);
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
      throw std::runtime_error(kDataFormatSwitchMessage);
    }
    formats->AddDataFormat(static_cast<std::int16_t>(*block), format);
    RecordSetting("data format from block " + std::to_string(*block), format);
    return 1;
  }

  /// -f rate: the sampling rate of a RAW file, decimal only although the help offers 0x.
  void SetRAWRate() {
    const auto rate = ReadNumberWithin(parameter_, kMinRAWRateHz, kMaxRAWRateHz);
    if (!rate) throw std::runtime_error(kRAWRateSwitchMessage);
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
      throw std::runtime_error(kChannelSwitchMessage);
    }
    if (channelGiven_) throw std::runtime_error(kChannelSwitchMessage);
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
    if (input.empty()) {
      if (!pellino) throw std::runtime_error(kNoInputNameMessage);
      // No input file: the Pellino edition records from the sound card.
      if (output.empty()) throw std::runtime_error(kNoOutputNameMessage);
      fileNames_.logName = output + kSoundCardLogEnding;
      output += kSoundCardOutputEnding;
      return;
    }
    if (input.size() < kShortestInputName) throw std::runtime_error(kShortInputNameMessage);
    // The stem runs to the full stop of the extension: "TAPE.CSW" and "TAPE.flac" both give
    // "TAPE.". A name whose last part has no full stop keeps the last three letters out, and
    // its extension is then read by no edition.
    const std::size_t lastDot = input.find_last_of('.');
    const std::size_t lastSeparator = input.find_last_of("/\\:");
    const bool hasExtension = lastDot != std::string::npos &&
                              (lastSeparator == std::string::npos || lastDot > lastSeparator);
    const std::string stem = hasExtension ? input.substr(0, lastDot + 1)
                                          : input.substr(0, input.size() - kExtensionLetters);
    if (output.empty()) output = stem + (pellino ? kPellinoOutputEnding : kStandardOutputEnding);
    fileNames_.logName = stem + kLogEnding;

    const std::string extension = hasExtension ? UpperAscii(input.substr(lastDot)) : std::string();
    const bool audio = hasExtension && unspecified_ns::IsAudioFileExtension(extension);
    if (!pellino) {
      if (extension == kCSWExtension) {
        if (keepPulses_) throw std::runtime_error(kKeepPulsesOfCSWMessage);
      } else if (audio) {
        WavesInput_ns::gInputSource->SelectAudio();
        if (keepPulses_) {
          fileNames_.pulsesName = stem + kKeptPulsesEnding;
          if (UpperAscii(fileNames_.pulsesName) == UpperAscii(output)) {
            throw std::runtime_error(kKeepPulsesOverUEFMessage);
          }
        }
      } else {
        throw std::runtime_error(kNotCSWMessage);
      }
    } else if (extension == kCSWExtension) {
      WavesInput_ns::gInputSource->SelectCSW();
    } else if (extension == kWAVExtension) {
      // An 8-bit mono PCM WAV goes to the WAV reader; the start of the run looks at the file
      // and hands any other WAV to the audio reader.
      WavesInput_ns::gInputSource->SelectWAV();
    } else if (extension == kRAWExtension) {
      WavesInput_ns::gInputSource->SelectRAW();
    } else if (audio) {
      WavesInput_ns::gInputSource->SelectAudio();
    } else {
      throw std::runtime_error(kNotCSWRAWOrWAVMessage);
    }
  }

  std::string signature_;
  FileNames fileNames_;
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
