// The few services that differ between operating systems, behind one small interface so that
// the engine stays portable and tests can replace them: the message box, the help window, the
// creator's signature store, the system beep and the local clock. Beside them, two plain
// functions tests need not replace: the input file lookup and the lookup of a module's export.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace Platform_ns {

/// The longest signature read back from the store: the launcher passes a signature of up to
/// 255 characters per word, and a few words make a name and an address.
constexpr std::size_t kLongestSignatureBytes = 512;

class Services {
 public:
  virtual ~Services() = default;

  /// Shows an error text to the user (Linux: the text on standard error; the caller has
  /// already appended the full stop).
  virtual void ShowMessage(const std::string& text) = 0;

  /// Shows the help text: caption (the banner), then the lines. Returns when it was closed.
  virtual void ShowHelp(const std::string& banner, const std::vector<std::string>& lines) = 0;

  /// The system's default beep.
  virtual void Beep() = 0;

  /// The local date and time now.
  virtual std::tm LocalTime() = 0;

  /// The creator's signature store, per user and shared by both editions.
  /// True when the store exists (the key exists), whether or not a signature is in it.
  virtual bool SignatureKeyExists() = 0;
  /// The stored signature; empty when the key exists without a value. Nothing when no key.
  /// A value that is not plain text of at most kLongestSignatureBytes (a link, a device, a
  /// pipe, a large file) is ignored with a warning on standard error and reads as empty.
  virtual std::optional<std::string> ReadSignature() = 0;
  /// Creates the key when missing and stores the signature. False when that failed.
  virtual bool WriteSignature(const std::string& signature) = 0;
};

/// The services of the platform this engine was built for.
Services& SystemServices();

/// What the search for the input file found.
enum class InputFileLookup : unsigned char {
  kFound,      // the name is a regular file
  kWrongCase,  // only a name differing in letter case is there
  kNotFound,   // nothing, or a folder
  kPipe,       // a named pipe (FIFO): what it carries can be read only once
  kDevice      // a device or a socket, not a file of the drive
};

/// Searches for the input file by its exact name. On Linux: no wildcard matching; the folder
/// part must match exactly; the file-name part (after the last '/') may be found in the wrong
/// letter case, which is told apart so that the user learns why the file was not taken.
InputFileLookup LookUpInputFile(const std::string& name);

/// The address of a function that a loaded module exports; null when the module is null or does
/// not export it.
void* LookUpExport(void* module, const char* name);

}  // namespace Platform_ns
