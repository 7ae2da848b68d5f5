// Test support for the recording tests: an environment variable, standard input and an ALSA
// capture device set up for one scope and given back after it, and counts of what the process
// holds open, so a test can see that nothing was left behind.
//
// The capture device needs no sound hardware: ALSA's file plugin over its null device delivers
// the bytes of a file as if they were recorded, as fast as they are asked for, and writes
// nothing into the buffer once the file has run dry.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "tests/support/TempDir.h"

namespace PlatformTest {

/// Sets (or, with nothing, removes) an environment variable until the scope ends.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = ::getenv(name)) saved_ = old;
    Apply(value);
  }
  ~ScopedEnvironment() { Apply(saved_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> saved_;
};

/// Puts a descriptor in the place of standard input until the scope ends.
class ScopedStandardInput {
 public:
  explicit ScopedStandardInput(int descriptor) : saved_(::dup(STDIN_FILENO)) {
    if (::dup2(descriptor, STDIN_FILENO) < 0) throw std::runtime_error("dup2 failed");
  }
  ~ScopedStandardInput() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDIN_FILENO);
      ::close(saved_);
    } else {
      ::close(STDIN_FILENO);
    }
  }
  ScopedStandardInput(const ScopedStandardInput&) = delete;
  ScopedStandardInput& operator=(const ScopedStandardInput&) = delete;

 private:
  int saved_;
};

/// A pipe whose read end is standard input until the scope ends: what the test writes arrives
/// as typed keys, and closing the write end ends the input.
class KeyPipe {
 public:
  KeyPipe() : ends_(MakePipe()), input_(ends_.read) { ::close(ends_.read); }
  ~KeyPipe() { CloseWriter(); }
  KeyPipe(const KeyPipe&) = delete;
  KeyPipe& operator=(const KeyPipe&) = delete;

  void Type(const std::string& keys) {
    if (::write(ends_.write, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      throw std::runtime_error("writing keys failed");
    }
  }
  void CloseWriter() {
    if (ends_.write >= 0) ::close(ends_.write);
    ends_.write = -1;
  }

 private:
  struct Ends {
    int read;
    int write;
  };
  static Ends MakePipe() {
    int descriptors[2];
    if (::pipe(descriptors) != 0) throw std::runtime_error("pipe failed");
    return {descriptors[0], descriptors[1]};
  }
  Ends ends_;
  ScopedStandardInput input_;
};

/// A pseudo-terminal: the terminal end is standard input until the scope ends, the other end
/// is the keyboard.
class PseudoTerminal {
 public:
  PseudoTerminal() : keyboard_(OpenKeyboard()), terminal_(OpenTerminal(keyboard_)) {
    input_.emplace(terminal_);
  }
  ~PseudoTerminal() {
    input_.reset();
    ::close(terminal_);
    ::close(keyboard_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int Terminal() const { return terminal_; }
  int Keyboard() const { return keyboard_; }

 private:
  static int OpenKeyboard() {
    const int keyboard = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (keyboard < 0 || ::grantpt(keyboard) != 0 || ::unlockpt(keyboard) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    return keyboard;
  }
  static int OpenTerminal(int keyboard) {
    const int terminal = ::open(::ptsname(keyboard), O_RDWR | O_NOCTTY);
    if (terminal < 0) throw std::runtime_error("pseudo-terminal cannot be opened");
    return terminal;
  }
  int keyboard_;
  int terminal_;
  std::optional<ScopedStandardInput> input_;
};

/// An ALSA configuration whose default capture device plays the given bytes, in force (through
/// ALSA_CONFIG_PATH) until the scope ends; KASPREL_CAPTURE_DEVICE is unset meanwhile. Further
/// devices can be added as configuration text.
class FileCaptureDevice {
 public:
  FileCaptureDevice(const TestSupport::TempDir& folder, std::span<const std::uint8_t> recording,
                    const std::string& moreDevices = {})
      : configuration_(folder.WriteText(
            "asound.conf",
            "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"/dev/null\"\n"
            "  infile \"" +
                folder.Write("recording.raw", recording).string() + "\"\n  format \"raw\"\n}\n" +
                moreDevices)),
        configPath_("ALSA_CONFIG_PATH", configuration_.string()),
        deviceName_("KASPREL_CAPTURE_DEVICE", std::nullopt) {}

 private:
  std::filesystem::path configuration_;
  ScopedEnvironment configPath_;
  ScopedEnvironment deviceName_;
};

/// How many descriptors the process has open and how many threads it runs.
inline std::size_t CountEntries(const char* folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}
inline std::size_t OpenDescriptors() {
  return CountEntries("/proc/self/fd");
}
inline std::size_t RunningThreads() {
  return CountEntries("/proc/self/task");
}

}  // namespace PlatformTest
