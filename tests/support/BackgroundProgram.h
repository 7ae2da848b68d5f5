// Test support for runs that take a while: a long tape made by repeating one rendered file,
// and a program started in the background, so that a test can watch its progress in its files,
// signal it and wait for its end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace TestSupport {

/// A long tape: one BBC file rendered once, its pulses repeated. Every repetition is a whole
/// file of the same blocks, so what the converter found is a prefix of the repeated blocks.
struct LongTape {
  std::vector<std::uint8_t> csw;
  std::vector<std::vector<std::uint8_t>> blocksOfOneFile;
  double seconds = 0.0;
};

/// A Z-RLE CSW file of the file rendered at 44100 samples per second, repeated.
LongTape MakeLongTape(int repetitions);

/// How a background program is started: in its folder, its standard output and error going to
/// console.txt and error.txt there, its input from a file or pipe (opened before the program
/// starts, so a named pipe must already have a writer), with changes to this process's
/// environment (a value sets the variable, nothing removes it).
struct Launch {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path folder;
  std::filesystem::path standardInput = "/dev/null";
  EnvironmentChanges environment{};
};

/// A program started in the background; killed when the object goes while it still runs.
class BackgroundProgram {
 public:
  struct End {
    bool exited = false;
    int exitStatus = -1;
    int signal = 0;
  };

  explicit BackgroundProgram(const Launch& launch);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool Running();
  /// Signals the program while it runs; a program already reaped is not signalled (its process
  /// number may be another process's by now, and -1 would mean every process).
  void Signal(int signalNumber) const;
  /// The program's end, or nothing when it did not end in time.
  std::optional<End> Wait(std::chrono::milliseconds timeout);

 private:
  void Reaped(int status);

  pid_t pid_ = -1;
  End end_;
};

/// The file's text, or empty when it cannot be read (not there yet).
std::string ReadText(const std::filesystem::path& file);

/// Waits until the condition holds, as long as the program runs and the time lasts.
bool WaitUntil(BackgroundProgram& program, const std::function<bool()>& condition,
               std::chrono::milliseconds timeout);

/// Waits until the file holds the text, as long as the program runs and the time lasts.
bool WaitForText(BackgroundProgram& program, const std::filesystem::path& file,
                 const std::string& text, std::chrono::milliseconds timeout);

}  // namespace TestSupport
