// Other processes: the batch driver converts each recording of a shelf in a child process of
// this same program, and so needs the program's own file, a way to start a child with its
// console going into a file, and a way to wait for whichever child ends first. Linux starts
// children with posix_spawn and waits with waitpid; Windows with CreateProcess and
// WaitForMultipleObjects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Platform_ns {

/// The file of the program this process runs (the launcher); empty when it cannot be named.
std::string OwnExecutable();

/// A started child: the process number on Linux, the process handle on Windows.
using ChildHandle = std::intptr_t;

struct ChildStart {
  std::string program;
  /// The arguments after the program's name, each handed over as one word.
  std::vector<std::string> arguments;
  /// Variables set on top of this process's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  /// The child's standard output and standard error both go into this file (created or
  /// emptied); its standard input reads nothing.
  std::string consoleFile;
};

/// Starts the child. Nothing when it could not be started; `failure` then says why.
std::optional<ChildHandle> StartChild(const ChildStart& start, std::string& failure);

struct ChildEnd {
  /// The child's place in the list given to WaitForChild.
  std::size_t index = 0;
  /// Its exit status; on Linux 128 + the signal's number when a signal ended it.
  int status = 0;
};

/// Waits up to `milliseconds` for one of the children to end and collects it; nothing when
/// none ended in that time (or a signal broke the wait off).
std::optional<ChildEnd> WaitForChild(const std::vector<ChildHandle>& children, int milliseconds);

/// Passes a console control signal on to a child that may not have had it: on Linux the signal
/// itself (a `kill` reaches the batch alone, Ctrl+C the whole foreground group); on Windows
/// nothing, since every child shares the batch's console and has the event from it already.
void PassSignalOn(ChildHandle child, int signalNumber);

/// Whether standard error is a terminal (progress lines are for a person watching).
bool StandardErrorIsTerminal();

/// Whether the drive tells file names apart only by more than letter case (Windows does not).
bool FileNamesIgnoreCase();

/// Makes the folder and every folder above it that is missing. False when that failed.
bool MakeFolders(const std::string& path);

/// The names in a folder (no "." and ".."), each with a flag set when it is a folder itself;
/// links are followed. Nothing when the folder cannot be read.
std::optional<std::vector<std::pair<std::string, bool>>> FolderEntries(const std::string& path);

/// The folder name made absolute and free of "." and ".." parts, with '/' between its parts
/// on Linux; with a closing separator.
std::string AbsoluteFolder(const std::string& path);

/// A folder for files that live only as long as the run (the system's temporary folder), with
/// a closing separator.
std::string TemporaryFolder();

}  // namespace Platform_ns
