// The batch driver: the recordings of a shelf found and named, each converted in a child
// process of this launcher, the children's ends gathered into a line per tape, a closing table,
// and with -j a collection report and an index page. Engine frame.
#include "engine/startup/Batch.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/Globals.h"
#include "engine/common/Interruption.h"
#include "engine/input/Inputformats.h"
#include "engine/results/Jsonreport.h"
#include "engine/results/Jsonstream.h"
#include "engine/startup/Programoptions.h"
#include "engine/startup/Versionnumbers.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace StartUpAndShutDown_ns {

namespace {

using Results_ns::Json;

// Run raises this before it looks for a tape: the name of one output file cannot serve a whole
// batch.
constexpr const char* kOutputNamedMessage =
    "-O NAMES ONE UEF FILE; SEVERAL TAPES TAKE --OUT-DIR INSTEAD";
constexpr const char* kNoRecordingMessage = "No recording found in ";
constexpr const char* kCannotReadListMessage = "Could not read the list of names ";
constexpr const char* kCannotReadFolderMessage = "Could not read the folder ";
constexpr const char* kCannotMakeFolderMessage = "Could not make the folder ";
constexpr const char* kNoOwnProgramMessage = "Could not find this program's own file";
constexpr const char* kSameOutputsMessage = "Two inputs would write the same outputs: ";
constexpr const char* kSameOutputsAdvice = " (rename one of them, or convert them one at a time)";
constexpr const char* kCollectionName = "collection.json";
constexpr const char* kIndexName = "index.html";
// A list given under this name is read from standard input instead of from a file.
constexpr const char* kStandardInputName = "-";
constexpr int kCollectionFormat = 1;
// Statuses of a tape's run, as the README's table gives them.
constexpr int kStatusWhole = 0;
constexpr int kStatusNoEngine = 1;
constexpr int kStatusNoUef = 2;
constexpr int kStatusOutputMissing = 3;
constexpr int kStatusUnexpected = 4;
constexpr int kStatusDamage = 5;
// By the shell convention a process ended by a signal reports 128 plus the signal's number, so 130
// stands for signal 2. Every status from here up is treated as an interruption.
constexpr int kFirstSignalStatus = 128;
// The wait for a child is cut into short steps, so that a signal and the progress line are
// seen to at once.
constexpr int kWaitStepMilliseconds = 200;
// The wait step is 200 ms, so about five waits pass between two drawings of the progress line,
// unless a tape ends in between.
constexpr auto kProgressEvery = std::chrono::seconds(1);
// One less than the usual 80 columns: a line that wrapped could not be erased, since the erase
// sequence clears just the row the cursor is on.
constexpr std::size_t kProgressColumns = 79;
constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3600;

/// One tape of the batch and how far it got.
struct Tape {
  std::string input;
  /// Its folder below the common folder of all inputs ("" or "sub/"), which --out-dir mirrors.
  std::string relativeFolder;
  /// Where its outputs go with --out-dir; empty without.
  std::string outputFolder;
  // The weight of this tape in the estimate of the time left; 0 when the file could not be opened.
  std::uint64_t bytes = 0;
  // A tape whose child could not be started goes from kNotStarted straight to kEnded. After an
  // interruption the tapes not yet reached stay at kNotStarted and are listed that way.
  enum class State : unsigned char { kNotStarted, kRunning, kEnded } state = State::kNotStarted;
  // Means something only once the state is kEnded; before that the 0 does not say that the tape is
  // whole.
  int status = 0;
  // Empty when the run left no readable JSON object; the table then shows dashes rather than
  // zeros.
  std::optional<BatchEntry> entry;
  /// The first line its run wrote on the console when it failed.
  std::string message;
  // Both temporary files are made by Start before the child runs and are removed by End.
  std::string consoleFile;
  std::string entryFile;
};

// Judges by the extension alone, against the formats of the running edition. It is asked for files
// found in a folder; a file that the user names is taken whatever its extension.
bool IsRecording(const std::string& name) {
  return Input_ns::FormatForExtension(Platform_ns::ExtensionPart(name),
                                      Input_ns::CurrentEditionSet()) != nullptr;
}

// Puts a separator at the end unless one is there. The test appends a letter and asks for the
// folder part: "tapes/x" gives back "tapes/", so nothing is added, while "tapesx" does not give
// back "tapes". An empty name stays empty, because a "/" would turn the current folder into the
// root.
std::string Closed(const std::string& folder) {
  if (folder.empty() || Platform_ns::FolderPart(folder + 'x') == folder) return folder;
  return folder + '/';
}

/// The recordings in a folder in the order of their names, those of the folders within it
/// too when asked.
void AddRecordingsOf(const std::string& folder, bool recursive, std::vector<std::string>& names) {
  auto entries = Platform_ns::FolderEntries(folder);
  // One unreadable folder, even a nested one, ends the whole batch; no tape has been started at
  // this point.
  if (!entries) throw std::runtime_error(kCannotReadFolderMessage + folder);
  // Files and folders are sorted together, so the tapes of a folder "b" come between "a.wav" and
  // "c.wav". The order is that of the bytes: "B.wav" comes before "a.wav".
  std::sort(entries->begin(), entries->end());
  for (const auto& [name, isFolder] : *entries) {
    const std::string path = Closed(folder) + name;
    if (isFolder) {
      if (recursive) AddRecordingsOf(path, recursive, names);
    } else if (IsRecording(name)) {
      names.push_back(path);
    }
  }
}

// A name that is not a folder is taken without a check that it exists. A missing file therefore
// becomes a tape of its own, and its child's status reports the failure while the other tapes go
// on.
void AddInput(const std::string& name, bool recursive, std::vector<std::string>& names) {
  if (Platform_ns::KindOf(name) == Platform_ns::FileKind::kDirectory) {
    // The count is compared per folder, so a folder without recordings is refused even when other
    // inputs have already supplied names.
    const std::size_t before = names.size();
    AddRecordingsOf(name, recursive, names);
    if (names.size() == before) throw std::runtime_error(kNoRecordingMessage + name);
  } else {
    names.push_back(name);
  }
}

/// The names of --files-from: one a line (a carriage return before the line end is dropped),
/// or each ended by NUL with --null; empty entries are skipped.
std::vector<std::string> NamesFromList(const std::string& list, bool nullSeparated) {
  // Declared outside the branch because the pointer below may refer to it until the last name is
  // read.
  std::ifstream file;
  std::istream* in = &std::cin;
  if (list != kStandardInputName) {
    // Binary mode hands over the bytes unchanged on every platform, which is why the carriage
    // return is dropped by hand below.
    file.open(list, std::ios::in | std::ios::binary);
    if (!file) throw std::runtime_error(kCannotReadListMessage + list);
    in = &file;
  }
  std::vector<std::string> names;
  for (std::string name; std::getline(*in, name, nullSeparated ? '\0' : '\n');) {
    // With NUL separation a carriage return is part of the name and must stay.
    if (!nullSeparated && !name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

/// The stem of a name as a tape's run derives it: up to the full stop of the extension, or
/// without the last three letters when the name has none.
std::string StemOf(const std::string& fileName) {
  // The full stop stays in the stem: "side1.wav" and "side1.csw" both give "side1." and so count
  // as writing the same outputs. With several full stops the last one decides: "tape.v2.wav" gives
  // "tape.v2.".
  const std::size_t dot = fileName.rfind('.');
  if (dot != std::string::npos) return fileName.substr(0, dot + 1);
  // "tape" gives "t", and a name of three letters or fewer gives an empty stem.
  return fileName.size() > 3 ? fileName.substr(0, fileName.size() - 3) : std::string();
}

// Used for the comparison of output names, never to open a file. The letters a to z are folded by
// hand, so the result does not depend on the locale.
std::string FoldedIfCaseBlind(std::string name) {
  if (!Platform_ns::FileNamesIgnoreCase()) return name;
  for (char& c : name) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return name;
}

// Opens the file at its end, so that the position is the size. A file that cannot be opened, or a
// position of -1, counts as 0.
std::uint64_t SizeOf(const std::string& name) {
  std::ifstream file(name, std::ios::in | std::ios::binary | std::ios::ate);
  const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : 0;
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// Cuts off fractions and treats negative times as 0. 3725.9 seconds become 3725: 1 hour, 62 % 60 =
// 2 minutes, 3725 % 60 = 5 seconds, shown as "1:02:05".
std::string ClockTime(double seconds) {
  const auto whole = static_cast<long long>(seconds < 0 ? 0 : seconds);
  std::ostringstream text;
  text << whole / kSecondsPerHour << ':'
       << (whole / kSecondsPerMinute % kSecondsPerMinute < 10 ? "0" : "")
       << whole / kSecondsPerMinute % kSecondsPerMinute << ':'
       << (whole % kSecondsPerMinute < 10 ? "0" : "") << whole % kSecondsPerMinute;
  return text.str();
}

std::string StatusMeaning(int status) {
  switch (status) {
    case kStatusWhole:
      return "whole";
    case kStatusNoEngine:
      return "engine not loaded";
    case kStatusNoUef:
      return "no UEF written";
    case kStatusOutputMissing:
      return "an output not written";
    case kStatusUnexpected:
      return "unexpected failure";
    case kStatusDamage:
      return "damage found";
    default:
      return status >= kFirstSignalStatus ? "interrupted" : "unknown status";
  }
}

// The numbers of the statuses are not in the order of their gravity: damage (5) ranks just above
// whole (0), and an engine not loaded (1) ranks above a missing output (3). Signals and unknown
// statuses rank highest. A new status needs its place here as well as in StatusMeaning.
int Rank(int status) {
  switch (status) {
    case kStatusWhole:
      return 0;
    case kStatusDamage:
      return 1;
    case kStatusOutputMissing:
      return 2;
    case kStatusNoUef:
      return 3;
    case kStatusNoEngine:
      return 4;
    case kStatusUnexpected:
      return 5;
    default:
      return 6;
  }
}

// Works character by character, so an ampersand it has just written is not escaped again. The
// double quote is covered but the single quote is not: attributes filled with this text must stay
// in double quotes.
std::string HtmlEscaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

/// A relative name as a link: every byte outside the plain letters, digits and "-._~/"
/// percent-encoded, the folder separators of Windows turned into "/".
std::string LinkTo(const std::string& relativeName) {
  constexpr const char* kHexDigits = "0123456789ABCDEF";
  std::string link;
  for (const char c : relativeName) {
    // A plain char may be negative for bytes above 127, and the shift below would then index
    // outside the digits. As an unsigned byte 0xE9 gives digits 14 and 9, that is "%E9".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      link += c;
    } else if (c == '\\') {
      link += '/';
    } else {
      link += '%';
      link += kHexDigits[byte >> 4];
      link += kHexDigits[byte & 0x0F];
    }
  }
  return link;
}

/// What a tape's run found, as its entry and the collection report carry it.
Json SummaryJson(const BatchEntry& entry) {
  // These keys are read back by ReadEntry and looked up by IndexPage, so a renamed key must change
  // in all three places.
  Json summary = Json::object();
  summary["files"] = entry.files;
  summary["good_blocks"] = entry.goodBlocks;
  summary["defective_blocks"] = entry.defectiveBlocks;
  summary["missing_blocks"] = entry.missingBlocks;
  summary["seconds"] = entry.seconds;
  return summary;
}

// Carries one batch from its inputs to its exit status. Run fixes the order of the steps, and the
// lists and counters are filled without being reset, so an object serves for a single call of Run.
class BatchRun {
 public:
  // Keeps a reference to the request, which must outlive this object; RunBatch sees to that by
  // creating and finishing the run within one call.
  BatchRun(const BatchRequest& request, std::string banner)
      : request_(request), banner_(std::move(banner)), console_(Globals_ns::ConsoleError()) {}

  RunOutcome Run() {
    if (request_.outputNamed) throw CommandLineError(kOutputNamedMessage, "-o");
    FindTapes();
    PlaceOutputs();
    // Looked up before the first tape starts, because every child is another run of this same
    // program.
    program_ = Platform_ns::OwnExecutable();
    if (program_.empty()) throw std::runtime_error(kNoOwnProgramMessage);
    RunTapes();
    // Taken before the reports are written, so a report that cannot be written does not change the
    // status of the batch.
    const int status = CollectionStatus();
    WriteTable(status);
    if (request_.report) WriteCollection(status);
    // An interruption takes precedence over the status of the tapes, but the table and the
    // requested reports have been written by then.
    if (signal_ != 0) return InterruptedBy(signal_);
    return static_cast<RunOutcome>(status);
  }

 private:
  void FindTapes() {
    std::vector<std::string> names;
    // The inputs of the command line come first, then those of the list. This order holds for the
    // starting of tapes, the table and the reports.
    for (const std::string& input : request_.inputs) AddInput(input, request_.recursive, names);
    if (request_.filesFromGiven) {
      for (const std::string& name : NamesFromList(request_.filesFrom, request_.nullSeparated)) {
        AddInput(name, request_.recursive, names);
      }
    }
    // A folder without recordings has already been refused by AddInput, so this is reached when
    // neither the command line nor the list gave a name.
    if (names.empty()) throw std::runtime_error(kNoRecordingMessage + request_.filesFrom);
    for (const std::string& name : names) {
      Tape tape;
      tape.input = name;
      tape.bytes = SizeOf(name);
      tapes_.push_back(tape);
    }
  }

  /// The common folder of the inputs, each tape's folder below it and, with --out-dir, its
  /// output folder; then every pair of tapes that would write the same outputs is refused
  /// before a folder is made or a file written.
  void PlaceOutputs() {
    // Made absolute first, since relative and absolute inputs would otherwise have no comparable
    // beginning.
    std::vector<std::string> folders;
    for (const Tape& tape : tapes_) {
      folders.push_back(Platform_ns::AbsoluteFolder(Platform_ns::FolderPart(tape.input)));
    }
    // Shortened folder by folder to the common beginning, then cut back to a whole folder:
    // "/tapes/side1/" and "/tapes/side2/" share "/tapes/side", which FolderPart turns into
    // "/tapes/". Without that cut the tapes' relative folders would begin in the middle of a name.
    std::string base = folders.front();
    for (const std::string& folder : folders) {
      std::size_t same = 0;
      while (same < base.size() && same < folder.size() && base[same] == folder[same]) ++same;
      base = Platform_ns::FolderPart(base.substr(0, same));
    }
    // Without --out-dir the collection report and the index go into the common folder of the
    // inputs. File names are appended directly, hence the closing separator.
    collectionFolder_ = request_.outDir.empty() ? base : Closed(request_.outDir);
    std::map<std::string, std::size_t> outputsOf;
    for (std::size_t i = 0; i < tapes_.size(); ++i) {
      Tape& tape = tapes_[i];
      // The common folder is the beginning of each entry in the list, so cutting off its length
      // leaves the part below it.
      tape.relativeFolder = folders[i].substr(base.size());
      if (!request_.outDir.empty()) tape.outputFolder = collectionFolder_ + tape.relativeFolder;
      const std::string stem = StemOf(Platform_ns::FileNamePart(tape.input));
      // The key is the full path of the outputs without an extension, so tapes of the same stem in
      // different folders do not clash.
      const std::string key = FoldedIfCaseBlind(
          (request_.outDir.empty() ? folders[i] : Platform_ns::AbsoluteFolder(tape.outputFolder)) +
          stem);
      // emplace leaves an existing entry alone, so on a clash it still holds the earlier tape, and
      // the message can name both.
      const auto [earlier, added] = outputsOf.emplace(key, i);
      if (!added) {
        throw std::runtime_error(kSameOutputsMessage + tapes_[earlier->second].input + " and " +
                                 tape.input + kSameOutputsAdvice);
      }
    }
    for (const Tape& tape : tapes_) {
      if (!tape.outputFolder.empty() && !Platform_ns::MakeFolders(tape.outputFolder)) {
        throw std::runtime_error(kCannotMakeFolderMessage + tape.outputFolder);
      }
    }
  }

  void RunTapes() {
    unsigned jobs = request_.jobs;
    // hardware_concurrency may return 0 when the number is unknown. With 0 jobs the loop below
    // would start nothing and end at once, leaving each tape "not started".
    if (jobs == 0) jobs = std::max(1U, std::thread::hardware_concurrency());
    progressShown_ = Platform_ns::StandardErrorIsTerminal();
    started_ = std::chrono::steady_clock::now();
    std::size_t next = 0;
    // Each pass fills the free places, draws the progress and waits one step for an ending. After
    // a signal no tape is added, but the loop goes on until the running children have ended, so
    // their results still count.
    for (;;) {
      // Asked until a signal has been seen, so the children are told of it once.
      if (signal_ == 0) NoticeInterruption();
      while (signal_ == 0 && running_.size() < jobs && next < tapes_.size()) Start(next++);
      // A start that fails ends its tape at once and takes no place here, so the filling above has
      // already moved on to the next tape. Nothing running therefore means that the tapes are used
      // up or the batch was interrupted.
      if (running_.empty()) break;
      ShowProgress();
      // Built anew in the order of running_, so that the index of the ended child also fits
      // running_.
      std::vector<Platform_ns::ChildHandle> handles;
      for (const auto& [tape, handle] : running_) handles.push_back(handle);
      const auto ended = Platform_ns::WaitForChild(handles, kWaitStepMilliseconds);
      if (!ended) continue;
      // Copied out first, because the erase removes the entry that holds it.
      const std::size_t tape = running_[ended->index].first;
      running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(ended->index));
      End(tape, ended->status);
    }
    ClearProgress();
  }

  /// A console control signal stops the batch: no more tapes start, and the running ones are
  /// told (a `kill` reaches the batch alone); they end as an interrupted conversion ends.
  void NoticeInterruption() {
    // The check reports a signal by throwing. It is caught here so that the batch can still
    // collect its children and write its table.
    try {
      Interruption_ns::CheckForInterruption();
    } catch (const Interruption_ns::Interruption& interruption) {
      signal_ = interruption.SignalNumber();
      signalName_ = interruption.Name();
      for (const auto& [tape, handle] : running_) Platform_ns::PassSignalOn(handle, signal_);
    }
  }

  // Gives the child two temporary files, one for its console text and one for its results, and
  // enters it in running_. A child that cannot be started is ended here with its reason as the
  // message, and the batch goes on.
  void Start(std::size_t index) {
    Tape& tape = tapes_[index];
    const std::string temporary = Platform_ns::TemporaryFolder() + "kasprel-";
    tape.consoleFile = TemporaryFile(temporary, ".txt");
    tape.entryFile = TemporaryFile(temporary, ".json");
    Platform_ns::ChildStart start;
    start.program = program_;
    start.arguments.emplace_back("-q");
    if (!tape.outputFolder.empty()) {
      start.arguments.emplace_back("--out-dir");
      start.arguments.push_back(tape.outputFolder);
    }
    start.arguments.insert(start.arguments.end(), request_.childArguments.begin(),
                           request_.childArguments.end());
    start.arguments.emplace_back("-i");
    start.arguments.push_back(tape.input);
    // This variable is how the results come back: WriteBatchEntry in the child finds the file's
    // name in it, and ReadEntry reads that file once the child has ended.
    start.environment.emplace_back(kBatchEntryVariable, tape.entryFile);
    start.consoleFile = tape.consoleFile;
    std::string failure;
    const auto handle = Platform_ns::StartChild(start, failure);
    if (!handle) {
      tape.message = failure;
      // The entry file is still empty at this point, so End finds no counts and the tape shows
      // dashes.
      End(index, kStatusNoEngine);
      return;
    }
    tape.state = Tape::State::kRunning;
    running_.emplace_back(index, *handle);
  }

  // Creates the file instead of just choosing a name, so that tapes running side by side do not
  // get the same one. The descriptor is closed because the file is used by its name from here on.
  static std::string TemporaryFile(const std::string& before, const std::string& after) {
    std::string name;
    const int descriptor = Platform_ns::CreateUniqueFile(before, after, name);
    if (descriptor < 0) throw std::runtime_error(kCannotMakeFolderMessage + before);
    Platform_ns::CloseFile(descriptor);
    return name;
  }

  // Reached from RunTapes when a child has ended and from Start when none could be started. The
  // temporary files must be read before they are removed.
  void End(std::size_t index, int status) {
    Tape& tape = tapes_[index];
    tape.state = Tape::State::kEnded;
    tape.status = status;
    // Read whatever the status, so a run that failed after writing its entry still shows its
    // counts.
    tape.entry = ReadEntry(tape.entryFile);
    // The console of a run that failed says why; that of a run with status 0 or 5 holds its
    // summary, which the line of the tape replaces.
    if (status != kStatusWhole && status != kStatusDamage && !tape.consoleFile.empty()) {
      std::ifstream console(tape.consoleFile, std::ios::in | std::ios::binary);
      std::string line;
      // Stops at the first line with text, as blank lines leave the message empty. A message
      // already set by Start is kept, because the loop then never begins.
      while (tape.message.empty() && std::getline(console, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        tape.message = line;
      }
    }
    Platform_ns::RemoveFile(tape.consoleFile);
    Platform_ns::RemoveFile(tape.entryFile);
    ++ended_;
    if (tape.entry) secondsDone_ += tape.entry->seconds;
    // Failed tapes count too: their bytes leave the remainder in ShowProgress and must appear as
    // done.
    bytesDone_ += tape.bytes;
    // Without this the line of the tape would be written behind the progress text still standing
    // on the row.
    ClearProgress();
    console_ << LineOf(tape) << '\n' << std::flush;
  }

  static std::optional<BatchEntry> ReadEntry(const std::string& name) {
    std::ifstream file(name, std::ios::in | std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The last argument turns exceptions off, so an empty or broken file gives a discarded value.
    // A child that died before writing its entry ends up here, its file being as empty as Start
    // made it.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    BatchEntry entry;
    // A missing key takes the default beside it. The keys must match those that SummaryJson and
    // WriteBatchEntry write.
    entry.files = json.value("files", 0);
    entry.goodBlocks = json.value("good_blocks", 0);
    entry.defectiveBlocks = json.value("defective_blocks", 0);
    entry.missingBlocks = json.value("missing_blocks", 0);
    entry.seconds = json.value("seconds", 0.0);
    entry.uefWritten = json.value("uef_written", false);
    entry.uef = json.value("uef", "");
    entry.log = json.value("log", "");
    entry.report = json.value("report", "");
    entry.map = json.value("map", "");
    entry.keptCsw = json.value("kept_csw", "");
    entry.exitStatus = json.value("exit_status", 0);
    return entry;
  }

  /// "side1.wav: 2 files, 14 good, 1 defective, 0 missing blocks; status 5 (damage found)"
  static std::string LineOf(const Tape& tape) {
    std::ostringstream line;
    line << tape.input << ": ";
    if (tape.entry) {
      line << tape.entry->files << (tape.entry->files == 1 ? " file, " : " files, ")
           << tape.entry->goodBlocks << " good, " << tape.entry->defectiveBlocks << " defective, "
           << tape.entry->missingBlocks << " missing blocks; ";
    }
    line << "status " << tape.status << " (" << StatusMeaning(tape.status) << ")";
    if (tape.status != kStatusWhole && tape.status != kStatusDamage && !tape.message.empty()) {
      line << ": " << tape.message;
    }
    return line.str();
  }

  /// On a terminal only: tapes done of all, the ones running, and the time left at the pace
  /// of the tapes done so far (their length on the drive standing in for their hours).
  void ShowProgress() {
    if (!progressShown_) return;
    const auto now = std::chrono::steady_clock::now();
    // Holds back redrawing just while a line stands; after ClearProgress the next call draws at
    // once.
    if (progressWritten_ && now - lastProgress_ < kProgressEvery) return;
    lastProgress_ = now;
    std::ostringstream text;
    text << "[" << ended_ << "/" << tapes_.size() << " done]";
    if (!running_.empty()) {
      text << " " << Platform_ns::FileNamePart(tapes_[running_.front().first].input);
      if (running_.size() > 1) text << " and " << running_.size() - 1 << " more";
    }
    // A running tape counts with its full size until it ends, so the estimate moves in steps.
    std::uint64_t bytesLeft = 0;
    for (const Tape& tape : tapes_) {
      if (tape.state != Tape::State::kEnded) bytesLeft += tape.bytes;
    }
    // Before a tape with a known size has ended there is no pace to go by, and the division would
    // be by zero.
    if (bytesDone_ > 0) {
      const double elapsed = std::chrono::duration<double>(now - started_).count();
      // With 60 seconds gone, 20 MB done and 40 MB left this gives 60 * 40 / 20 = 120 seconds,
      // shown as "0:02:00". The time is that of the clock, so tapes running side by side are
      // already part of the pace.
      const double left =
          elapsed * static_cast<double>(bytesLeft) / static_cast<double>(bytesDone_);
      text << "; " << ClockTime(secondsDone_) << " of tape done, about " << ClockTime(left)
           << " left";
    }
    std::string shown = text.str();
    if (shown.size() > kProgressColumns) shown.resize(kProgressColumns);
    // Goes back to the start of the row and erases it, so a shorter text leaves nothing of a
    // longer one. No line end follows, which lets the next drawing replace this one.
    console_ << "\r\x1b[K" << shown << std::flush;
    progressWritten_ = true;
  }

  void ClearProgress() {
    // When standard error is not a terminal nothing is ever drawn, so no control characters reach
    // a redirected output from here either.
    if (!progressWritten_) return;
    console_ << "\r\x1b[K" << std::flush;
    progressWritten_ = false;
  }

  // Tapes that never started do not count. Ended tapes with 0, 5 and 3 give 3, since Rank places a
  // missing output above damage.
  int CollectionStatus() const {
    int status = kStatusWhole;
    for (const Tape& tape : tapes_) {
      if (tape.state == Tape::State::kEnded) status = MoreSerious(status, tape.status);
    }
    return status;
  }

  /// The closing table: one row per tape in the order of the inputs, then the totals.
  void WriteTable(int status) {
    console_ << "\nStatus  Files   Good  Defective  Missing  Tape\n";
    // Sorted by status, so the totals come in rising order, as in "3 tapes: 2 with status 0, 1
    // with status 5".
    std::map<int, int> byStatus;
    std::size_t notStarted = 0;
    for (const Tape& tape : tapes_) {
      std::ostringstream row;
      if (tape.state != Tape::State::kEnded) {
        ++notStarted;
        row << "     -      -      -          -        -  " << tape.input << " (not started)";
      } else {
        ++byStatus[tape.status];
        // A width holds for the next output alone and must be set again before each column; 6 is
        // the length of the heading "Status".
        row.width(6);
        row << tape.status;
        const BatchEntry none;
        const BatchEntry& entry = tape.entry ? *tape.entry : none;
        // The widths follow the heading, blanks included: "  Files" is 7, "  Defective" 11 and "
        // Missing" 9. The first pair names its type so that the bare braces after it can take it.
        for (const auto& [width, value] : {std::pair{7, entry.files},
                                           {7, entry.goodBlocks},
                                           {11, entry.defectiveBlocks},
                                           {9, entry.missingBlocks}}) {
          row.width(width);
          if (tape.entry) {
            row << value;
          } else {
            row << "-";
          }
        }
        row << "  " << tape.input;
      }
      console_ << row.str() << '\n';
    }
    console_ << tapes_.size() << (tapes_.size() == 1 ? " tape: " : " tapes: ");
    bool first = true;
    for (const auto& [tapeStatus, count] : byStatus) {
      console_ << (first ? "" : ", ") << count << " with status " << tapeStatus;
      first = false;
    }
    // When no tape has ended, no status stands before this and the comma is left out.
    if (notStarted > 0) console_ << (first ? "" : ", ") << notStarted << " not started";
    console_ << "; collection status " << status << ".\n";
    if (signal_ != 0) console_ << "The batch was interrupted (" << signalName_ << ").\n";
    console_ << std::flush;
  }

  /// A tape's output as the collection names it: below the collection's folder, where the
  /// file is there; null otherwise.
  Json OutputName(const Tape& tape, const std::string& name) const {
    if (name.empty()) return nullptr;
    // The name from the child is cut to its last part and looked for where the collection expects
    // it, whatever path the child wrote.
    const std::string inFolder = collectionFolder_ + tape.relativeFolder;
    const std::string fileName = Platform_ns::FileNamePart(name);
    if (Platform_ns::KindOf(inFolder + fileName) == Platform_ns::FileKind::kMissing) {
      return nullptr;
    }
    // Relative to the collection's folder, where the index page lies too, so its links still work
    // when the whole folder is moved.
    return tape.relativeFolder + fileName;
  }

  Json TapeJson(const Tape& tape) const {
    Json json = Json::object();
    json["input"] = tape.input;
    const bool ended = tape.state == Tape::State::kEnded;
    // Tells how far the run got, not how well it went: a run that failed by itself also counts as
    // "converted", and exit_status gives the outcome.
    json["state"] = !ended                              ? "not-started"
                    : tape.status >= kFirstSignalStatus ? "interrupted"
                                                        : "converted";
    // Null rather than 0, which would read as whole. IndexPage recognises a tape that never
    // started by this null.
    json["exit_status"] = ended ? Json(tape.status) : Json(nullptr);
    Json outputs = Json::object();
    const BatchEntry none;
    const BatchEntry& entry = tape.entry ? *tape.entry : none;
    // The flag is asked as well as the disk, so that a UEF left there by an earlier run is not
    // listed as an output of this one.
    outputs["uef"] = entry.uefWritten ? OutputName(tape, entry.uef) : Json(nullptr);
    outputs["log"] = OutputName(tape, entry.log);
    outputs["report"] = OutputName(tape, entry.report);
    outputs["map"] = OutputName(tape, entry.map);
    outputs["kept_csw"] = OutputName(tape, entry.keptCsw);
    json["outputs"] = outputs;
    json["summary"] = tape.entry ? SummaryJson(entry) : Json(nullptr);
    json["message"] = tape.message.empty() ? Json(nullptr) : Json(tape.message);
    return json;
  }

  // Builds one JSON document, writes it and makes the index page from the same document, so that
  // the two agree. If one file cannot be written the reason is shown and the other is still tried.
  void WriteCollection(int status) {
    Json collection = Json::object();
    collection["collection_format"] = kCollectionFormat;
    Json program = Json::object();
    const bool pellino = Globals_ns::IsPellino();
    program["name"] = pellino ? "KasprelPe" : "Kasprel";
    program["edition"] = pellino ? "pellino" : "standard";
    program["banner"] = banner_;
    program["version"] = std::to_string(kMajorVersion) + "." + std::to_string(kMinorVersion);
    collection["program"] = program;
    collection["status"] = status;
    if (signal_ != 0) {
      Json interruption = Json::object();
      interruption["signal"] = signal_;
      interruption["name"] = signalName_;
      collection["interruption"] = interruption;
    } else {
      collection["interruption"] = nullptr;
    }
    Json tapes = Json::array();
    for (const Tape& tape : tapes_) tapes.push_back(TapeJson(tape));
    collection["tapes"] = tapes;
    const std::string collectionName = collectionFolder_ + kCollectionName;
    // A returned value is the text of the failure; an empty one means that the file was written.
    if (const auto failure =
            Results_ns::WriteReportFile(collectionName, collection.dump(2) + "\n")) {
      console_ << *failure << ".\n" << std::flush;
    } else {
      console_ << "Collection report: " << collectionName << "\n";
    }
    const std::string indexName = collectionFolder_ + kIndexName;
    if (const auto failure = Results_ns::WriteReportFile(indexName, IndexPage(collection))) {
      console_ << *failure << ".\n" << std::flush;
    } else {
      console_ << "Index page: " << indexName << "\n";
    }
    console_ << std::flush;
  }

  /// The index: one row per tape with its status, its counts and links to its outputs.
  std::string IndexPage(const Json& collection) const {
    std::ostringstream page;
    // The look-ups on a constant Json do not create missing keys but require them to exist.
    // WriteCollection and TapeJson therefore set every key used here, with null where there is no
    // value.
    const Json& tapes = collection["tapes"];
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<title>" << HtmlEscaped(banner_) << ": " << tapes.size() << " tapes</title>\n"
         << "<style>\nbody{font-family:sans-serif;margin:1.5em}"
         << "table{border-collapse:collapse}td,th{padding:.2em .6em;text-align:left}"
         << "tr:nth-child(even){background:#f2f2f2}td.number{text-align:right}"
         << ".status-0 .status{color:#1a7f37}.status-5 .status{color:#b35900}"
         << ".failed .status{color:#c00;font-weight:bold}\n</style>\n</head>\n<body>\n"
         << "<h1>" << tapes.size() << " tapes</h1>\n<p id=\"collection-status\">Collection status "
         << collection["status"].get<int>() << " ("
         << HtmlEscaped(StatusMeaning(collection["status"].get<int>())) << ")"
         << (collection["interruption"].is_null() ? "" : "; the batch was interrupted")
         << ".</p>\n<table id=\"tapes\">\n<thead><tr><th>Tape</th><th>Status</th><th>Files</th>"
         << "<th>Good</th><th>Defective</th><th>Missing</th><th>Outputs</th></tr></thead>\n"
         << "<tbody>\n";
    for (const Json& tape : tapes) {
      const bool ended = !tape["exit_status"].is_null();
      // The -1 does not reach the page: each use below asks first whether the tape ended.
      const int status = ended ? tape["exit_status"].get<int>() : -1;
      // Damage has its own colour and does not count as failed, while a signal status such as 130
      // does.
      const bool failed = ended && status != kStatusWhole && status != kStatusDamage;
      page << "<tr class=\"" << (ended ? "status-" + std::to_string(status) : "not-started")
           << (failed ? " failed" : "") << "\" data-status=\""
           << (ended ? std::to_string(status) : "") << "\">";
      page << "<td class=\"tape\">" << HtmlEscaped(tape["input"].get<std::string>()) << "</td>";
      page << "<td class=\"status\">"
           << (ended ? std::to_string(status) + " " + HtmlEscaped(StatusMeaning(status))
                     : std::string("not started"))
           << "</td>";
      const Json& summary = tape["summary"];
      // The keys of SummaryJson in the order of the column headings; a tape without a summary gets
      // dashes.
      for (const char* count : {"files", "good_blocks", "defective_blocks", "missing_blocks"}) {
        page << "<td class=\"number\">"
             << (summary.is_null() ? std::string("-") : std::to_string(summary[count].get<int>()))
             << "</td>";
      }
      page << "<td class=\"outputs\">";
      for (const auto& [key, label] :
           {std::pair{"map", "map"}, {"report", "report"}, {"log", "LOG"}, {"uef", "UEF"}}) {
        const Json& name = tape["outputs"][key];
        // An output that was not written or not found gets no link.
        if (name.is_null()) continue;
        page << "<a class=\"" << key << "\" href=\"" << HtmlEscaped(LinkTo(name.get<std::string>()))
             << "\">" << label << "</a> ";
      }
      if (!tape["message"].is_null()) {
        page << "<span class=\"message\">" << HtmlEscaped(tape["message"].get<std::string>())
             << "</span>";
      }
      page << "</td></tr>\n";
    }
    page << "</tbody>\n</table>\n</body>\n</html>\n";
    return page.str();
  }

  // Held by reference, not copied.
  const BatchRequest& request_;
  std::string banner_;
  // Progress, tape lines and table share this stream, so ClearProgress can remove the progress
  // line before other text follows.
  std::ostream& console_;
  std::string program_;
  std::vector<Tape> tapes_;
  std::string collectionFolder_;
  /// The tapes running now, with their child processes.
  std::vector<std::pair<std::size_t, Platform_ns::ChildHandle>> running_;
  std::size_t ended_ = 0;
  // Playing time of the recordings as their entries give it, not the time the conversion took.
  double secondsDone_ = 0.0;
  std::uint64_t bytesDone_ = 0;
  // 0 while no signal has been noticed. Once set it stops further starts and decides what Run
  // returns.
  int signal_ = 0;
  std::string signalName_;
  bool progressShown_ = false;
  bool progressWritten_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastProgress_;
};

}  // namespace

// On equal rank the first is kept. Among signals this matters: 130 followed by 143 stays 130, so
// the earlier tape in the list decides.
int MoreSerious(int first, int second) {
  return Rank(second) > Rank(first) ? second : first;
}

RunOutcome RunBatch(const BatchRequest& request, const std::string& banner) {
  BatchRun run(request, banner);
  return run.Run();
}

// The child's side of the exchange with ReadEntry. A new field needs a line in both, otherwise the
// batch shows its default.
void WriteBatchEntry(const BatchEntry& entry) {
  const char* name = std::getenv(kBatchEntryVariable);
  // Unset or empty means that the conversion was not started by a batch, and nothing is written.
  if (name == nullptr || *name == '\0') return;
  Json json = SummaryJson(entry);
  json["uef_written"] = entry.uefWritten;
  json["uef"] = entry.uef;
  json["log"] = entry.log;
  json["report"] = entry.report;
  json["map"] = entry.map;
  json["kept_csw"] = entry.keptCsw;
  json["exit_status"] = entry.exitStatus;
  // The file already exists, created empty by the batch, and is overwritten in place.
  std::ofstream file(name, std::ios::out | std::ios::trunc | std::ios::binary);
  file << json.dump() << '\n';
}

}  // namespace StartUpAndShutDown_ns
