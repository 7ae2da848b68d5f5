// Writing an output file completely or not at all, and the checks before it. Engine common.
#include "engine/common/Outputfile.h"

#include <cerrno>
#include <cstring>

#include "platform/Files.h"

namespace OutputFile_ns {

namespace {

constexpr const char* kPlantedLink =
    "it is a link that another user owns in a shared folder; it is not followed: remove it";
constexpr const char* kFolderOfThatName = "a folder has that name";
constexpr const char* kWriteProtected = "it is write-protected";
constexpr const char* kTemporaryPrefix = "Kasprel-";
constexpr const char* kTemporaryEnding = ".part";
constexpr std::size_t kPiece = std::size_t{1} << 16;

}  // namespace

bool IsPlantedLink(const std::string& name) {
  return Platform_ns::IsForeignLink(name);
}

std::optional<std::string> WhyNotWritable(const std::string& name) {
  if (IsPlantedLink(name)) return kPlantedLink;
  // What a link of the user's own points to is the file replaced, in that file's folder.
  const std::string target = Platform_ns::FileBehind(name);
  switch (Platform_ns::KindOf(target)) {
    case Platform_ns::FileKind::kDirectory:
      return kFolderOfThatName;
    case Platform_ns::FileKind::kOther:
      // A pipe or a device is written into: no new file is made.
      return std::nullopt;
    case Platform_ns::FileKind::kRegular:
      if (!Platform_ns::MayWrite(target)) return kWriteProtected;
      break;
    case Platform_ns::FileKind::kMissing:
      break;
  }
  const std::error_code folder = Platform_ns::WhyNoNewFileIn(Platform_ns::FolderPart(target));
  if (folder) return folder.message();
  return std::nullopt;
}

std::optional<std::string> OutputFile::Open(const std::string& name, bool waitForReader) {
  Discard();
  if (name.empty()) return std::strerror(ENOENT);
  if (IsPlantedLink(name)) return kPlantedLink;
  target_ = Platform_ns::FileBehind(name);
  replacing_ = false;
  switch (Platform_ns::KindOf(target_)) {
    case Platform_ns::FileKind::kMissing:
      break;
    case Platform_ns::FileKind::kDirectory:
      return kFolderOfThatName;
    case Platform_ns::FileKind::kOther:
      descriptor_ = Platform_ns::OpenForWriting(target_, waitForReader);
      if (descriptor_ < 0) return std::strerror(errno);
      return std::nullopt;
    case Platform_ns::FileKind::kRegular:
      if (!Platform_ns::MayWrite(target_)) return kWriteProtected;
      replacing_ = true;
      break;
  }
  // The new file's name does not grow with the target's, so a target named as long as the
  // system allows still has one.
  descriptor_ = Platform_ns::CreateUniqueFile(Platform_ns::FolderPart(target_) + kTemporaryPrefix,
                                              kTemporaryEnding, temporary_);
  if (descriptor_ < 0) {
    const int error = errno;
    temporary_.clear();
    return std::strerror(error);
  }
  return std::nullopt;
}

bool OutputFile::Write(const std::uint8_t* bytes, std::size_t count, bool (*goOn)()) {
  return descriptor_ >= 0 && Platform_ns::WriteAllBytes(descriptor_, bytes, count, goOn);
}

bool OutputFile::Close() {
  if (descriptor_ < 0) return false;
  // A pipe or a device has nothing to put on the drive.
  bool closed = IntoTarget() || Platform_ns::SyncToDrive(descriptor_);
  if (!Platform_ns::CloseFile(descriptor_)) closed = false;
  descriptor_ = -1;
  return closed;
}

bool OutputFile::TakeTargetsOwner() {
  return temporary_.empty() || !replacing_ || Platform_ns::CopyOwner(target_, temporary_);
}

bool OutputFile::TakeTargetsRights() {
  return temporary_.empty() || !replacing_ || Platform_ns::CopyAccessRights(target_, temporary_);
}

std::error_code OutputFile::PutInPlace() {
  if (temporary_.empty()) return {};
  if (replacing_) {
    // Owner first: giving a file away clears its set-user and set-group bits.
    Platform_ns::CopyOwner(target_, temporary_);
    Platform_ns::CopyAccessRights(target_, temporary_);
  }
  const std::error_code error = Platform_ns::RenameOver(temporary_, target_);
  if (error) {
    Platform_ns::RemoveFile(temporary_);
  } else {
    // The rename is only safe from a power cut once the folder's list of names is written.
    Platform_ns::SyncFolder(Platform_ns::FolderPart(target_));
  }
  temporary_.clear();
  return error;
}

bool OutputFile::Discard() {
  if (descriptor_ >= 0) {
    Platform_ns::CloseFile(descriptor_);
    descriptor_ = -1;
  }
  if (temporary_.empty()) return true;
  const std::error_code error = Platform_ns::RemoveFile(temporary_);
  temporary_.clear();
  return error != std::errc::permission_denied && error != std::errc::operation_not_permitted;
}

OutputFileBuffer::OutputFileBuffer(OutputFile& file) : file_(file), buffer_(kPiece) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

OutputFileBuffer::int_type OutputFileBuffer::overflow(int_type c) {
  if (!Flush()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int OutputFileBuffer::sync() {
  return Flush() ? 0 : -1;
}

bool OutputFileBuffer::Flush() {
  const auto count = static_cast<std::size_t>(pptr() - pbase());
  if (count > 0 && whole_) {
    whole_ = file_.Write(reinterpret_cast<const std::uint8_t*>(pbase()), count);
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return whole_;
}

}  // namespace OutputFile_ns
