// One way to write an output file of a run (the UEF, the report, the map, the kept CSW, the
// recording corrected in place by -d), and the checks every output of a run passes before
// anything is written, the LOG's included.
//
// A file reaches the drive only complete: the bytes go into a new file beside the target under a
// short name of its own ("Kasprel-Xy3k9Q.part", whatever the target's length), which is put on
// the drive and then renamed over the target in one step, with the owner, group and access
// rights of the file it replaces. A write that fails leaves the old file as it was. A target that
// is a named pipe or a device is written into, never replaced and never read back. A symbolic
// link of the user's own is written through (the file it points to is the one replaced); one that
// another user planted in a folder others may write to is refused, as it would let that user
// choose which file this run replaces. Engine common.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

namespace OutputFile_ns {

/// Why the named file cannot be written as an output, or nothing: a link planted by another
/// user, a folder of that name, a write-protected file, or a folder where no new file can be
/// made (with the system's reason). Looks only: nothing is opened or made.
std::optional<std::string> WhyNotWritable(const std::string& name);

/// A link that another user owns in a folder others may write to.
bool IsPlantedLink(const std::string& name);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Opens where the bytes go: a new file beside the target, or the target itself when it is a
  /// pipe or a device (waiting for a pipe's reader when waitForReader). The reason when it could
  /// not, else nothing.
  std::optional<std::string> Open(const std::string& name, bool waitForReader = true);

  int Descriptor() const { return descriptor_; }
  /// True while the bytes go straight into a pipe or a device.
  bool IntoTarget() const { return temporary_.empty(); }

  /// Writes every byte; goOn as for Platform_ns::WriteAllBytes.
  bool Write(const std::uint8_t* bytes, std::size_t count, bool (*goOn)() = nullptr);

  /// Puts what was written on the drive and closes the file; false when either failed.
  bool Close();

  /// Gives the closed new file the owner and group, or the access rights, of the file it is to
  /// replace, now; false when the system refused. PutInPlace gives them too but goes on without
  /// them; a file that must stay its owner's whatever happens (a recording corrected in place)
  /// is not replaced when they cannot be kept. True when no file is replaced.
  bool TakeTargetsOwner();
  bool TakeTargetsRights();

  /// Puts the closed new file in the target's place with the old file's owner, group and rights,
  /// and puts the rename on the drive. The system's reason when it could not (the new file is
  /// then removed).
  std::error_code PutInPlace();

  /// Closes and removes a new file that will not take the target's place; false when the system
  /// refused the removal.
  bool Discard();

 private:
  int descriptor_ = -1;
  std::string temporary_;
  std::string target_;
  bool replacing_ = false;
};

/// A stream buffer that writes into an open output file in pieces, and remembers a write that
/// failed.
class OutputFileBuffer : public std::streambuf {
 public:
  explicit OutputFileBuffer(OutputFile& file);
  OutputFileBuffer(const OutputFileBuffer&) = delete;
  OutputFileBuffer& operator=(const OutputFileBuffer&) = delete;
  ~OutputFileBuffer() override = default;

  /// True while every byte handed over has been written.
  bool Whole() const { return whole_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool Flush();

  OutputFile& file_;
  std::vector<char> buffer_;
  bool whole_ = true;
};

}  // namespace OutputFile_ns
