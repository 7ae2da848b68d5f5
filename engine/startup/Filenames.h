// The file names of a run (input, UEF output, LOG, and the files beside them), derived from the
// command line, and the search for the input file. Engine frame.
#pragma once

#include <ostream>
#include <string>

namespace StartUpAndShutDown_ns {

struct Options;

struct FileNames {
  /// As given with -i (continuation words joined by single spaces); empty for the sound card.
  std::string inputName;
  std::string outputName;
  std::string logName;
  /// Standard edition, option -k: the CSW file that keeps the pulses cut from an audio file;
  /// empty without -k.
  std::string pulsesName;
  /// Pellino edition, recording from the sound card: the FLAC file that keeps the recording.
  std::string recordingName;
  /// Option -j: the JSON report; option -m: the map. Empty when not asked for.
  std::string reportName;
  std::string mapName;
};

/// Derives the names of a run from the names the command line gave (options.fileNames: the
/// input, and the output when given) into options.fileNames, and the reader the input's
/// extension asks for into options.reader. The UEF and the LOG take the input's stem (in the
/// folder of --out-dir when given); a Pellino run without an input records from the sound card
/// under the output's name. Throws a CommandLineError naming the input for a missing, short or
/// unknown name, and a plain error for -k with a file in the Pellino edition.
void CompleteFileNames(Options& options);

/// Checks that the input file is there under exactly this name. Throws "Could not find " + name
/// when it is missing or not a file, and "Wrong case of letter in input file name" when only a
/// name differing in letter case is there.
void LookUpInputFile(const std::string& inputName);

/// Checks, before anything is written, that the UEF output will not overwrite the recording or
/// the LOG of the run: compared as files on the drive (a link, "./x.csw" and a hard link all
/// count), not as names. Throws "The output file is the input file ..." or "The output file is
/// the LOG file ..."; for the LOG itself, "The LOG file is the input file ...". The report, the
/// map and the kept CSW file are held to the same, and to each other. Every output but the LOG
/// must be writable where it is named (its folder there and open to this user, no planted link,
/// no write protection, no folder of that name), else the run ends before anything is written,
/// saying why; the LOG must not be a link that another user planted (a LOG that cannot be made
/// otherwise leaves the run going, reported on the console). A report never replaces a JSON
/// file that is not a report.
void CheckOutputNames(const FileNames& names);

/// When the LOG about to be replaced was written for another input file (a recording of the
/// same name with another extension), says so on the stream before the LOG is replaced.
void WarnOfLogOfAnotherInput(const FileNames& names, std::ostream& consoleError);

}  // namespace StartUpAndShutDown_ns
