// The start and end of a conversion: the input checked and opened, the LOG header, the origin
// chunks and the decoder's starting state; at the end the UEF written and the LOG closed.
// Engine frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/Noncopyable.h"
#include "engine/startup/Filenames.h"

namespace InputSourceProcessing_ns {
class PellinoPhaseLook;
}

namespace StartUpAndShutDown_ns {

class ProgramInitialisation : Common_ns::noncopyable {
 public:
  /// Takes the file names of the run from the option evaluation, replacing any earlier ones.
  void TakeFileNames(std::unique_ptr<FileNames> names);
  /// The file names of the run; all empty before the options handed them over.
  const FileNames& Names() const { return *fileNames_; }
  /// Finds and opens the input, opens the LOG and writes its header, opens the in-memory UEF
  /// with its origin chunks and brings the decoder into its starting state. Throws "Could not
  /// find " + name, "Wrong case of letter in input file name" and the input's own errors
  /// before the LOG is opened.
  void Initialise(const std::string& banner);
  /// A trial reading's start (its own components): opens the input as Initialise does and an
  /// in-memory UEF file that is never written; no LOG, no chunk.
  void OpenForTrial() const;
  /// A recording from the sound card read again from its kept file, in a trial engine of the
  /// standard edition: opens it as OpenForTrial does, starts the UEF with the origin chunks of
  /// the live reading's UEF, notes what the input is, and chooses phase and baud rate as for
  /// any file.
  void StartReadingAgain(const std::vector<std::uint8_t>& liveUef);
  /// At the end of a run (complete or interrupted): the baud rates the converter chose while
  /// reading, for the closing summary and the report.
  void NoteChoicesMadeWhileReading() const;

 private:
  /// Recording from the sound card: the meter on a terminal, the kept FLAC file, the count of
  /// blocks the meter shows.
  void PrepareRecording() const;
  /// Pellino edition: hands a WAV file that is not plain 8-bit mono PCM to the audio reader.
  void SelectTheReader() const;
  void OpenTheInput() const;
  /// What the input is, for the closing summary and the report.
  void NoteInputFacts(bool soundCard) const;
  /// Pellino edition, a pulse source: pulse pairs, starting on the half the polarity expects.
  void AlignPulsePairs() const;
  /// Tells the recovery reading whether the options set how the first reading reads.
  static void NoteWhetherOptionsFixReading(bool pellino);
  /// Pellino edition: +180 where the look is in doubt and +180 reads better.
  void ChoosePellinoPhase(InputSourceProcessing_ns::PellinoPhaseLook& look);
  /// The decoder's starting state: buffer, handler, formats of block 1, phase, calibration.
  void StartStandardDecoder();
  void StartPellinoDecoder() const;
  void StartWithAutomaticChoice();
  /// The settings the converter chose for itself, and the channel read from an audio file,
  /// for the closing summary and the report.
  void NoteAutomaticChoices(bool phaseLeftToChoice, const std::string& phaseChoice) const;
  void NoteExpectedPhase() const;
  static void NoteMeanRate();
  void NoteChannel() const;
  /// Banner, command line, creator's signature (when a store exists) and date, each group
  /// flushed.
  void WriteLogHeader(const std::optional<std::string>& signature) const;
  /// Banner, signature (when not empty) and input format, each a text with its zero byte.
  /// The audio file's kind, format, channels and rate, the channel read and why, and a
  /// warning when lossy coding smeared the waveform.
  void WriteAudioFileHeader() const;
  void WriteOriginChunks(const std::optional<std::string>& signature) const;

  /// Pellino edition: +180 was chosen automatically (neither -p nor -l given).
  bool invertedByChoice_ = false;
  /// Pellino edition: the expected phase was chosen by trial readings.
  bool expectedPhaseByChoice_ = false;
  /// Standard edition: no -y entry was given, so the baud rates are the converter's choice.
  bool baudRateLeftToChoice_ = false;
  std::unique_ptr<FileNames> fileNames_ = std::make_unique<FileNames>();
  std::string banner_;
};
extern ProgramInitialisation* gProgramInitialisation;

class ProgramFinalisation : Common_ns::noncopyable {
 public:
  /// Writes the UEF file to the drive, keeps the pulses (-k), adds the hiss note (standard
  /// edition) and closes the LOG. A failed UEF write throws before the note; the main program
  /// then closes the LOG. A kept CSW file that cannot be written is said on the console and in
  /// the LOG and the run goes on: the UEF is on the drive by then. A recording from the sound
  /// card is ended first (EndRecording).
  void Finalise();
  /// Recording from the sound card: ends the recording (the meter's line, the kept FLAC file),
  /// reads the kept file again as a file is read and leaves in the UEF, the closing summary and
  /// the report the reading with more good blocks; the LOG ends with which and why.
  void EndRecording();
  /// After an interruption: the kept file is ended so that it is whole up to there. Never
  /// throws; a failure to end it is in the summary lines.
  void EndRecordingAfterInterruption();
  /// What the closing summary says of a recording from the sound card: the kept file, the
  /// clipped stretches, the final reading.
  const std::vector<std::string>& RecordingLines() const { return recordingLines_; }

  /// True once the UEF file is on the drive.
  bool UEFOnDrive() const { return uefOnDrive_; }
  /// The kept CSW file's name once it is on the drive; empty otherwise.
  const std::string& PulsesKept() const { return pulsesKept_; }
  /// True when the kept CSW file was asked for and could not be written.
  bool PulsesKeptFailed() const { return pulsesFailed_; }

 private:
  void NoteRecordingLevel();
  void ChooseTheBetterReading(const std::string& keptName);

  std::vector<std::string> recordingLines_;
  bool uefOnDrive_ = false;
  bool pulsesFailed_ = false;
  std::string pulsesKept_;
};
extern ProgramFinalisation* gProgramFinalisation;

}  // namespace StartUpAndShutDown_ns
