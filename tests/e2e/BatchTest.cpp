// A shelf of tapes in one command, run as a user runs it: a folder of recordings converted with
// one command (each tape's status, the collection's status, the collection report against its
// documentation), outputs that do not depend on the number of jobs and equal those of single
// conversions, inputs that would write the same outputs refused before anything is written,
// and a batch stopped by a signal. Beside them, the words that become inputs.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/BackgroundProgram.h"
#include "tests/support/LauncherRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/UefReader.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using TestSupport::Edition;

// Runs the built launcher as a separate process against recordings copied into a temporary folder,
// then judges it by exit status, console text and the files it leaves behind. The helpers at the
// top prepare folders, start the program and read results back as maps from relative name to
// bytes, so that whole output trees can be compared. The collection report is checked against
// field tables parsed out of the Markdown documentation, which ties that page's headings and table
// layout to these tests. Table-driven cases cover clashing outputs and the words taken as inputs,
// while the remaining tests compare runs with each other or interrupt one midway.
const fs::path kDataDir = KASPREL_TEST_DATA_DIR;
const fs::path kTapesynthDir = kDataDir / "tapesynth";
// Two steps up from the data folder: /src/tests/data gives /src/docs. A trailing slash in the
// macro would use up one of the steps and give /src/tests/docs instead.
const fs::path kDocsDir = kDataDir.parent_path().parent_path() / "docs";

/// A recording of the test data copied into the folder under a name of the test's choosing.
void Place(const fs::path& folder, const std::string& name, const std::string& recording) {
  // The name may itself hold a folder, as "csw/atom.csw" does, and copy_file creates none. It also
  // throws when the target exists, so a test can place each name only once.
  fs::create_directories((folder / name).parent_path());
  fs::copy_file(kTapesynthDir / recording, folder / name);
}

// Runs the launcher to its end with the temporary folder as working directory, so tests can pass
// relative paths and find them unchanged in messages and reports. Settings are pointed into the
// same folder to keep the user's own out of the result; tests that list the whole folder would
// therefore count any file written there too.
TestSupport::RunResult RunIn(const TestSupport::TempDir& folder,
                             const std::vector<std::string>& arguments,
                             Edition edition = Edition::kStandard, const std::string& input = "") {
  TestSupport::RunOptions options;
  options.workingDirectory = folder.Path();
  options.environment = {TestSupport::SettingsIn(folder.Path() / "settings")};
  options.standardInput = input;
  // Five minutes for the whole run, which may be a batch of a dozen tapes.
  options.timeout = std::chrono::milliseconds(300000);
  return TestSupport::RunProgram(TestSupport::LauncherPath(edition), arguments, options);
}

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

/// Every file below the folder, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      // Keys are relative to the folder given, so the maps of two output folders can be looked up
      // in each other by name.
      files[fs::relative(entry.path(), folder).string()] = ReadText(entry.path());
    }
  }
  return files;
}

/// A LOG without the lines that name the run rather than the tape: the command line and the
/// date, which the clock sets.
std::string WithoutCommandLineAndDate(const std::string& log) {
  // Each value stands on the line below its heading, so a line is dropped when the one before it
  // is a heading; the headings themselves stay and are still compared. The look back is into the
  // unfiltered lines, and i > 0 keeps it from reaching before the first.
  std::vector<std::string> lines = TestSupport::Lines(log);
  std::string kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && (lines[i - 1] == "Command line:" || lines[i - 1] == "Date (D/M/Y) and time:")) {
      continue;
    }
    kept += lines[i] + '\n';
  }
  return kept;
}

/// The tables of the collection report's part of docs/report-format.md: per object, the
/// fields and their types.
std::map<std::string, std::map<std::string, std::string>> CollectionFields() {
  // If the page cannot be opened the loop does not run and the map comes back empty, which
  // CheckCollection reports through its count of tables.
  std::ifstream doc(kDocsDir / "report-format.md");
  std::map<std::string, std::map<std::string, std::string>> objects;
  std::string object;
  bool inCollection = false;
  for (std::string line; std::getline(doc, line);) {
    // Decided again at each second-level heading, so the section ends where the next one begins. A
    // "### " line does not match here, because its third character is not a space.
    if (line.starts_with("## ")) inCollection = line == "## The collection report";
    if (!inCollection) continue;
    if (line.starts_with("### ")) {
      // Backticks are stripped so that the key equals the plain name passed to check, such as
      // "tapes[].outputs". Rewording a heading in the documentation breaks that match.
      object = line.substr(4);
      object.erase(std::remove(object.begin(), object.end(), '`'), object.end());
    } else if (!object.empty() && line.starts_with("| `")) {
      // Only rows whose first cell opens with a backtick get here, which leaves out the header and
      // separator rows. For "| `status` | integer |" the name runs from 3 to the backtick at 9,
      // the type starts at 13, after the bar at 11, and ends at 20, giving "status" and "integer".
      const std::size_t nameEnd = line.find('`', 3);
      const std::size_t typeStart = line.find("| ", nameEnd) + 2;
      const std::size_t typeEnd = line.find(" |", typeStart);
      objects[object][line.substr(3, nameEnd - 3)] = line.substr(typeStart, typeEnd - typeStart);
    }
  }
  return objects;
}

// Null passes only when the documented type ends in " or null"; for other values that suffix is
// cut off, so "integer or null" is tested as "integer". A type word outside these five fails for a
// value that is not null, so a new word in the documentation needs a line here.
bool HasType(const std::string& type, const Json& value) {
  if (value.is_null()) return type.ends_with(" or null");
  const std::string base = type.substr(0, type.find(" or null"));
  if (base == "integer") return value.is_number_integer();
  if (base == "number") return value.is_number();
  if (base == "string") return value.is_string();
  if (base == "object") return value.is_object();
  if (base == "array") return value.is_array();
  return false;
}

/// Every object of the collection report has exactly the documented fields, of their types.
std::string CheckCollection(const Json& collection) {
  // Returns an empty string when all agrees, otherwise the faults joined in one message, so a
  // single run shows them together. The six tables are the six names passed to check below;
  // documenting another object means changing the count and adding a call.
  const auto documented = CollectionFields();
  if (documented.size() != 6) return "the documentation's collection tables were not found";
  std::ostringstream failure;
  // Compares in both directions: fields the report has but the page lacks, then fields the page
  // lists but the report lacks or gives another type. A renamed field therefore shows up twice. A
  // name without a table makes at() throw.
  auto check = [&](const std::string& name, const Json& object) {
    const auto& fields = documented.at(name);
    for (const auto& [key, value] : object.items()) {
      if (!fields.contains(key)) failure << name << "." << key << " is not documented; ";
    }
    for (const auto& [key, type] : fields) {
      // Presence has to be tested first, because operator[] on a const Json object must not be
      // given a key that is absent.
      if (!object.contains(key)) {
        failure << name << "." << key << " is missing; ";
      } else if (!HasType(type, object[key])) {
        failure << name << "." << key << " is " << object[key].type_name() << ", not " << type
                << "; ";
      }
    }
  };
  check("(collection top level)", collection);
  check("program", collection["program"]);
  // A null here has no fields to compare. Whether null is allowed at all was already decided by
  // the field's type in the top-level table; the same goes for each tape's summary.
  if (!collection["interruption"].is_null()) check("interruption", collection["interruption"]);
  for (const Json& tape : collection["tapes"]) {
    check("tapes[]", tape);
    check("tapes[].outputs", tape["outputs"]);
    if (!tape["summary"].is_null()) check("tapes[].summary", tape["summary"]);
  }
  return failure.str();
}

// The name is the path below the shelf folder, the recording a path below the tapesynth data, and
// the status the exit status expected for that tape. An empty recording stands for a text file
// written in its place.
struct ShelfTape {
  std::string name;
  std::string recording;
  int status;
};

// Twelve recordings in two folders: CSW and WAV files from the tapesynth suites, one with a
// dropout in two blocks, one that is no audio at all.
const std::vector<ShelfTape> kShelf = {
    {"csw/atom.csw", "atom/atom.csw", 0},
    {"csw/bbc_clean.csw", "bbc_clean/bbc_clean.csw", 0},
    {"csw/bbc_fast.csw", "bbc_fast/bbc_fast.csw", 0},
    {"csw/bbc_slow.csw", "bbc_slow/bbc_slow.csw", 0},
    {"csw/bbc_wow_jitter.csw", "bbc_wow_jitter/bbc_wow_jitter.csw", 0},
    {"csw/dropout.csw", "dropout/dropout.csw", 5},
    {"csw/long_carrier.csw", "long_carrier/long_carrier.csw", 0},
    {"csw/zrle.csw", "csw_variants/csw_variants_zrle_high.csw", 0},
    {"wav/dc_square.wav", "wav_22k_dc_square/wav_22k_dc_square.wav", 0},
    {"wav/inverted.wav", "wav_inverted/wav_inverted.wav", 0},
    {"wav/noise.wav", "wav_44k_noise/wav_44k_noise.wav", 0},
    {"wav/not_audio.wav", "", 2},
};

// The worst status is not the largest number: the shelf yields both 5 and 2, and the collection
// must report 2.
TEST(Batch, AFolderOfTwelveRecordingsGivesEachTapeItsStatusAndTheCollectionTheWorst) {
  const TestSupport::TempDir folder;
  for (const ShelfTape& tape : kShelf) {
    if (tape.recording.empty()) {
      folder.WriteText("shelf/" + tape.name, "This is a shopping list, not a recording.\n");
    } else {
      Place(folder.Path() / "shelf", tape.name, tape.recording);
    }
  }
  const TestSupport::RunResult run =
      RunIn(folder, {"shelf", "--recursive", "--out-dir", "out", "-j", "-m", "--jobs", "2"});

  EXPECT_EQ(run.exitCode, 2) << run.standardError;
  EXPECT_EQ(run.standardOutput, "");
  // Progress is for a terminal: none of it reaches a pipe.
  EXPECT_EQ(run.standardError.find_first_of("\r\x1b"), std::string::npos);
  const Json collection = Json::parse(folder.ReadText("out/collection.json"));
  EXPECT_EQ(CheckCollection(collection), "");
  EXPECT_EQ(collection["status"], 2);
  // The size must match before the loop indexes both lists. Entries are compared by position, so
  // kShelf has to stay sorted by path: the report is expected in that order even though two jobs
  // may finish tapes in another.
  ASSERT_EQ(collection["tapes"].size(), kShelf.size());
  for (std::size_t i = 0; i < kShelf.size(); ++i) {
    const ShelfTape& expected = kShelf[i];
    const Json& tape = collection["tapes"][i];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(tape["input"], "shelf/" + expected.name);
    EXPECT_EQ(tape["exit_status"], expected.status);
    // Expected of the text file as well: the state says that the tape was dealt with, and the exit
    // status how it went.
    EXPECT_EQ(tape["state"], "converted");
    // One line per tape on standard error, with its status.
    EXPECT_NE(run.standardError.find("shelf/" + expected.name + ": "), std::string::npos);
    // A tape that ended with status 2 has neither outputs nor a summary, so the checks below would
    // have nothing to read. The dropout tape with status 5 does go through them.
    if (expected.status == 2) {
      EXPECT_TRUE(tape["outputs"]["uef"].is_null());
      EXPECT_TRUE(tape["summary"].is_null());
      continue;
    }
    // The outputs named are there, in the folder that mirrors the input's.
    for (const char* output : {"uef", "log", "report", "map"}) {
      ASSERT_TRUE(tape["outputs"][output].is_string()) << output;
      const std::string name = tape["outputs"][output];
      // The first four characters are the folder, "csw/" or "wav/", which must reappear below the
      // output folder.
      EXPECT_EQ(name.substr(0, 4), expected.name.substr(0, 4));
      EXPECT_TRUE(folder.Exists("out/" + name)) << name;
    }
    const Json report =
        Json::parse(folder.ReadText("out/" + tape["outputs"]["report"].get<std::string>()));
    EXPECT_EQ(report["exit_status"], expected.status);
    // The summary must repeat the counts of the tape's own report, so the two files cannot drift
    // apart.
    EXPECT_EQ(tape["summary"]["good_blocks"], report["counts"]["good_blocks"]);
    EXPECT_EQ(tape["summary"]["defective_blocks"], report["counts"]["defective_blocks"]);
    EXPECT_EQ(tape["summary"]["files"], report["counts"]["files"]);
  }
  // The tally has to add up to the shelf, 10 + 1 + 1 = 12, and changes with kShelf.
  EXPECT_NE(run.standardError.find("12 tapes: 10 with status 0, 1 with status 2, 1 with status 5; "
                                   "collection status 2."),
            std::string::npos)
      << run.standardError;
  // Nothing lands beside the recordings.
  EXPECT_EQ(FilesBelow(folder.Path() / "shelf").size(), kShelf.size());
}

TEST(Batch, OutputsAreTheSameForOneJobTwoJobsAndSingleConversions) {
  const TestSupport::TempDir folder;
  const std::vector<std::pair<std::string, std::string>> tapes = {
      {"atom.csw", "atom/atom.csw"},
      {"dropout.csw", "dropout/dropout.csw"},
      {"inverted.wav", "wav_inverted/wav_inverted.wav"},
      {"wow.csw", "bbc_wow_jitter/bbc_wow_jitter.csw"}};
  for (const auto& [name, recording] : tapes) {
    Place(folder.Path() / "shelf", name, recording);
    Place(folder.Path() / "single", name, recording);
  }
  const TestSupport::RunResult one =
      RunIn(folder, {"shelf", "--out-dir", "one", "-j", "--jobs", "1"});
  const TestSupport::RunResult two =
      RunIn(folder, {"shelf", "--out-dir", "two", "-j", "--jobs", "2"});
  // The dropout tape alone brings 5; the other three convert with status 0, as the single runs
  // below confirm.
  EXPECT_EQ(one.exitCode, 5);
  EXPECT_EQ(two.exitCode, 5);
  for (const auto& [name, recording] : tapes) {
    // Without --out-dir the outputs land beside the recordings, so the "single" folder holds both.
    // That is why its files are looked up by name below and its total is not compared.
    const TestSupport::RunResult single = RunIn(folder, {"single/" + name, "-j"});
    EXPECT_EQ(single.exitCode, name == "dropout.csw" ? 5 : 0);
  }
  const auto ofOne = FilesBelow(folder.Path() / "one");
  const auto ofTwo = FilesBelow(folder.Path() / "two");
  const auto ofSingle = FilesBelow(folder.Path() / "single");
  // Four tapes with three files each and two for the collection make 14. The count also keeps the
  // loop below from passing over an empty folder.
  EXPECT_EQ(ofOne.size(), tapes.size() * 3 + 2);  // UEF, LOG, report; collection and index
  for (const auto& [name, bytes] : ofOne) {
    SCOPED_TRACE(name);
    if (name == "collection.json" || name == "index.html") continue;
    ASSERT_TRUE(ofTwo.contains(name));
    ASSERT_TRUE(ofSingle.contains(name));
    if (name.ends_with(".log")) {
      EXPECT_EQ(WithoutCommandLineAndDate(bytes), WithoutCommandLineAndDate(ofTwo.at(name)));
      EXPECT_EQ(WithoutCommandLineAndDate(bytes), WithoutCommandLineAndDate(ofSingle.at(name)));
    } else if (name.ends_with(".json")) {
      // The report names the input and outputs with their folders, which differ.
      auto withoutNames = [](const std::string& text) {
        // Only the name is taken out of "input", so its other fields are still compared, while
        // "output" goes as a whole.
        Json report = Json::parse(text);
        report["input"].erase("name");
        report.erase("output");
        return report;
      };
      EXPECT_EQ(withoutNames(bytes), withoutNames(ofTwo.at(name)));
      EXPECT_EQ(withoutNames(bytes), withoutNames(ofSingle.at(name)));
    } else {
      // Whatever is neither LOG nor JSON, the UEF among it, must match to the byte.
      EXPECT_EQ(bytes, ofTwo.at(name));
      EXPECT_EQ(bytes, ofSingle.at(name));
    }
  }
}

// One batch and its expected outcome. Each entry of namedInError must occur somewhere in the error
// text, so "side2.csw and side2.wav" also fixes the order and wording of the pair.
struct SameOutputsRow {
  const char* name;
  std::vector<std::string> files;
  std::vector<std::string> arguments;
  /// Empty when the batch goes ahead.
  std::vector<std::string> namedInError;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type. Without it a failing case would print the row as raw bytes.
void PrintTo(const SameOutputsRow& row, std::ostream* out) {
  *out << row.name;
}

class SameOutputs : public ::testing::TestWithParam<SameOutputsRow> {};

TEST_P(SameOutputs, AreFoundBeforeAnythingIsWritten) {
  const SameOutputsRow& row = GetParam();
  const TestSupport::TempDir folder;
  for (const std::string& name : row.files) Place(folder.Path(), name, "bbc_clean/bbc_clean.csw");
  // Taken after the recordings are placed and before the run, so that later differences are the
  // program's doing.
  const auto before = FilesBelow(folder.Path());
  const TestSupport::RunResult run = RunIn(folder, row.arguments);
  if (row.namedInError.empty()) {
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    // Without -j each tape adds two files, so the two mirrored tapes go from 2 files to 6. A
    // collection report or index written here would break the count.
    EXPECT_EQ(FilesBelow(folder.Path()).size(), before.size() + 2 * row.files.size());
    return;
  }
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.standardError.find("Two inputs would write the same outputs: "), 0U)
      << run.standardError;
  for (const std::string& name : row.namedInError) {
    EXPECT_NE(run.standardError.find(name), std::string::npos) << run.standardError;
  }
  // Compares names and bytes, so a changed recording fails as well as a new file. An empty folder
  // would not show, since only regular files are listed, hence the separate check for "out".
  EXPECT_EQ(FilesBelow(folder.Path()), before);
  EXPECT_FALSE(folder.Exists("out"));
}

// The pairs clash in different ways: one stem with two extensions in a folder given as input, the
// same with an output folder, and one file spelled two ways. The last row is the counterpart,
// where equal names stay apart because their folders are mirrored. Row names become part of the
// test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, SameOutputs,
    ::testing::Values(SameOutputsRow{"SameStemInAFolder",
                                     {"shelf/side2.csw", "shelf/side2.wav"},
                                     {"shelf"},
                                     {"shelf/side2.csw", "shelf/side2.wav"}},
                      SameOutputsRow{"SameStemInTheOutputFolder",
                                     {"side2.csw", "side2.wav"},
                                     {"side2.csw", "side2.wav", "--out-dir", "out"},
                                     {"side2.csw and side2.wav"}},
                      SameOutputsRow{
                          "OneInputTwice", {"a.csw"}, {"a.csw", "./a.csw"}, {"a.csw and ./a.csw"}},
                      SameOutputsRow{"SameNameInFoldersMirrored",
                                     {"a/side1.csw", "b/side1.csw"},
                                     {"a/side1.csw", "b/side1.csw", "--out-dir", "out"},
                                     {}}),
    [](const ::testing::TestParamInfo<SameOutputsRow>& row) { return row.param.name; });

// A signal stops the batch: the tape that was done stays whole, the one running ends as an
// interrupted conversion, and the collection report names the tapes not started.
TEST(Batch, AnInterruptedBatchKeepsFinishedTapesAndSaysWhichWereNotStarted) {
  const TestSupport::TempDir folder;
  // The prefixes a to d set the order. With one job the short tape is finished before b_long
  // begins, which is what makes the states below predictable.
  Place(folder.Path() / "shelf", "a_short.csw", "bbc_clean/bbc_clean.csw");
  Place(folder.Path() / "single", "a_short.csw", "bbc_clean/bbc_clean.csw");
  // The tape must be long enough to be still converting when the signal arrives; otherwise b_long
  // would end as converted and the test would fail.
  const TestSupport::LongTape longTape = TestSupport::MakeLongTape(400);
  for (const char* name : {"b_long.csw", "c_long.csw", "d_long.csw"}) {
    TestSupport::WriteFileBytes(folder.Path() / "shelf" / name, longTape.csw);
  }
  // RunIn returns only when the program has ended, so a run that is to be signalled is started in
  // the background with the same folder and settings.
  TestSupport::Launch launch;
  launch.program = TestSupport::LauncherPath(Edition::kStandard);
  launch.arguments = {"shelf", "--jobs", "1", "-j"};
  launch.folder = folder.Path();
  launch.environment = {TestSupport::SettingsIn(folder.Path() / "settings")};
  TestSupport::BackgroundProgram batch(launch);
  // The LOG of the second tape is the sign that its conversion has begun. Signalling earlier could
  // hit the first tape, which has to be finished.
  ASSERT_TRUE(TestSupport::WaitUntil(
      batch, [&] { return folder.Exists("shelf/b_long.log"); }, std::chrono::seconds(120)));
  batch.Signal(SIGTERM);
  const auto end = batch.Wait(std::chrono::seconds(120));
  ASSERT_TRUE(end.has_value());
  // The shell's convention for death by a signal: SIGTERM is 15, so 143. The interrupted tape
  // carries the same status in the collection report.
  EXPECT_EQ(end->exitStatus, 128 + SIGTERM);

  const Json collection = Json::parse(folder.ReadText("shelf/collection.json"));
  EXPECT_EQ(CheckCollection(collection), "");
  EXPECT_EQ(collection["interruption"]["signal"], SIGTERM);
  const Json& tapes = collection["tapes"];
  ASSERT_EQ(tapes.size(), 4U);
  EXPECT_EQ(tapes[0]["state"], "converted");
  EXPECT_EQ(tapes[0]["exit_status"], 0);
  EXPECT_EQ(tapes[1]["state"], "interrupted");
  EXPECT_EQ(tapes[1]["exit_status"], 128 + SIGTERM);
  // Index 2 is c_long and 3 is d_long. A tape not started has a null status rather than 0, which
  // would read as success, and no LOG.
  for (std::size_t i : {2U, 3U}) {
    EXPECT_EQ(tapes[i]["state"], "not-started");
    EXPECT_TRUE(tapes[i]["exit_status"].is_null());
    EXPECT_FALSE(folder.Exists("shelf/" + std::string(i == 2 ? "c" : "d") + "_long.log"));
  }
  // The finished tape is whole: as a conversion of it alone gives it.
  RunIn(folder, {"single/a_short.csw"});
  EXPECT_EQ(folder.Read("shelf/a_short.hq.uef"), folder.Read("single/a_short.hq.uef"));
  // The running one ends as an interrupted conversion ends.
  const TestSupport::UefFile interrupted =
      TestSupport::ReadUefFile(folder.Path() / "shelf/b_long.hq.uef");
  // back() on an empty vector is undefined, so the test has to stop here if there are no chunks.
  ASSERT_FALSE(interrupted.chunks.empty());
  const TestSupport::UefChunk& last = interrupted.chunks.back();
  // The payload ends in a NUL byte that counts towards its length. It is appended by hand because
  // a string built from a literal stops before the terminator.
  EXPECT_EQ(std::string(last.payload.begin(), last.payload.end()),
            std::string("Kasprel V2.3 was interrupted.") + '\0');
}

// The words that become inputs: a path anywhere on the command line, a list of names, a word
// with a slash in it that is no option.
struct InputWordsRow {
  // The LOG names in converted are the complete set expected after the run, so an empty list means
  // that no tape was converted. An error of nullptr leaves standard error unchecked; otherwise it
  // must match in full.
  const char* name;
  Edition edition;
  std::vector<std::string> arguments;
  std::string standardInput;
  int exitStatus;
  std::vector<std::string> converted;
  const char* error;
};

void PrintTo(const InputWordsRow& row, std::ostream* out) {
  *out << row.name;
}

class InputWords : public ::testing::TestWithParam<InputWordsRow> {};

TEST_P(InputWords, NameTheTapesToConvert) {
  const InputWordsRow& row = GetParam();
  const TestSupport::TempDir folder;
  // The same three recordings are there for every row, so a tape converted without being named is
  // noticed too.
  for (const char* name : {"side1.csw", "side2.csw", "tapes/side3.csw"}) {
    Place(folder.Path(), name, "bbc_clean/bbc_clean.csw");
  }
  std::vector<std::string> arguments;
  for (const std::string& argument : row.arguments) {
    // The temporary folder does not exist yet when the rows are built, so they write ABSOLUTE
    // where the full path belongs and it is filled in here.
    arguments.push_back(argument == "ABSOLUTE" ? (folder.Path() / "tapes/side3.csw").string()
                                               : argument);
  }
  const TestSupport::RunResult run = RunIn(folder, arguments, row.edition, row.standardInput);
  EXPECT_EQ(run.exitCode, row.exitStatus) << run.standardError;
  if (row.error != nullptr) {
    EXPECT_EQ(run.standardError, row.error);
  }
  // A LOG stands as the evidence that a tape was converted. The set is compared whole, so both a
  // missing and an extra conversion fail.
  std::set<std::string> logs;
  for (const auto& [name, bytes] : FilesBelow(folder.Path())) {
    if (name.ends_with(".log")) logs.insert(name);
  }
  EXPECT_EQ(logs, std::set<std::string>(row.converted.begin(), row.converted.end()));
}

// The list rows cover CRLF and LF endings in one input, and NUL separators. The NUL list gives its
// length, 9 + 1 + 9 + 1 = 20, because a string built from the bare literal would end at the first
// NUL. Several failing rows name side1.csw first and still expect no LOG: a bad word must stop the
// run before the good inputs are converted.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, InputWords,
    ::testing::Values(
        InputWordsRow{
            "AbsolutePath", Edition::kStandard, {"ABSOLUTE"}, "", 0, {"tapes/side3.log"}, nullptr},
        InputWordsRow{"AfterAnOption",
                      Edition::kStandard,
                      {"-b", "side1.csw"},
                      "",
                      0,
                      {"side1.log"},
                      nullptr},
        InputWordsRow{"PellinoAfterAnOption",
                      Edition::kPellino,
                      {"-b", "side1.csw"},
                      "",
                      0,
                      {"side1.log"},
                      nullptr},
        InputWordsRow{"AfterAnOptionWithItsValue",
                      Edition::kStandard,
                      {"-s", "1", "1200", "tapes/side3.csw"},
                      "",
                      0,
                      {"tapes/side3.log"},
                      nullptr},
        InputWordsRow{"SeveralInputs",
                      Edition::kStandard,
                      {"-q", "side1.csw", "tapes/side3.csw"},
                      "",
                      0,
                      {"side1.log", "tapes/side3.log"},
                      nullptr},
        InputWordsRow{"ListOnStandardInput",
                      Edition::kStandard,
                      {"--files-from", "-"},
                      "side2.csw\r\ntapes/side3.csw\n",
                      0,
                      {"side2.log", "tapes/side3.log"},
                      nullptr},
        InputWordsRow{"NulSeparatedList",
                      Edition::kStandard,
                      {"--files-from=-", "-0"},
                      std::string("side1.csw\0side2.csw\0", 20),
                      0,
                      {"side1.log", "side2.log"},
                      nullptr},
        InputWordsRow{"PathThatIsNoOption",
                      Edition::kStandard,
                      {"side1.csw", "/games/out.uef"},
                      "",
                      2,
                      {},
                      "A WORD WITH A SECOND / NAMES A FILE, NOT A COMMAND, AND NO SUCH FILE IS "
                      "THERE.\nAt fault: \"/games/out.uef\". See Kasprel --help.\n"},
        InputWordsRow{"MissingInputNamedByItsPath",
                      Edition::kStandard,
                      {"/games/out.wav"},
                      "",
                      2,
                      {},
                      "Could not find /games/out.wav.\n"},
        InputWordsRow{"PlainWordThatNamesNothing",
                      Edition::kStandard,
                      {"-b", "side9.csw"},
                      "",
                      2,
                      {},
                      "COMMAND DOES NOT START WITH THE CORRECT SYMBOL.\nAt fault: \"side9.csw\". "
                      "See Kasprel --help.\n"},
        InputWordsRow{"WrongJobs",
                      Edition::kPellino,
                      {"side1.csw", "side2.csw", "--jobs", "0"},
                      "",
                      2,
                      {},
                      "--JOBS TAKES A NUMBER FROM 1 TO 64.\nAt fault: \"--jobs 0\". See KasprelPe "
                      "--help.\n"},
        InputWordsRow{"OutputNameWithSeveralInputs",
                      Edition::kStandard,
                      {"side1.csw", "side2.csw", "-o", "x.uef"},
                      "",
                      2,
                      {},
                      "-O NAMES ONE UEF FILE; SEVERAL TAPES TAKE --OUT-DIR INSTEAD.\nAt fault: "
                      "\"-o\". See Kasprel --help.\n"}),
    [](const ::testing::TestParamInfo<InputWordsRow>& row) { return row.param.name; });

// find ... -print0 | xargs -0 -n1 Kasprel -q: one tape per run, nothing but the summaries.
TEST(Batch, XargsConvertsEveryFileOneRunEach) {
  const TestSupport::TempDir folder;
  Place(folder.Path(), "tapes/one.wav", "wav_inverted/wav_inverted.wav");
  Place(folder.Path(), "tapes/two.wav", "wav_22k_dc_square/wav_22k_dc_square.wav");
  // The single quotes keep a launcher path with spaces as one word for the shell, and -print0 with
  // -0 does the same for the file names.
  const std::string command = "find tapes -name '*.wav' -print0 | xargs -0 -n1 '" +
                              TestSupport::LauncherPath(Edition::kStandard).string() + "' -q";
  TestSupport::RunOptions options;
  options.workingDirectory = folder.Path();
  options.environment = {TestSupport::SettingsIn(folder.Path() / "settings")};
  // The pipe needs a shell, so this does not go through RunIn. The shell returns the status of the
  // last command, xargs, which is nonzero when a conversion fails; 0 therefore covers both runs.
  const TestSupport::RunResult run = TestSupport::RunProgram("/bin/sh", {"-c", command}, options);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_TRUE(folder.Exists("tapes/one.hq.uef"));
  EXPECT_TRUE(folder.Exists("tapes/two.hq.uef"));
}

// -q leaves the console to the summary and the LOG file whole.
TEST(Batch, QuietKeepsTheLogWhole) {
  const TestSupport::TempDir folder;
  // The same damaged recording under the same file name in two folders, so that the second run
  // does not overwrite the outputs of the first and the two LOG files can be compared.
  Place(folder.Path(), "loud/tape.csw", "dropout/dropout.csw");
  Place(folder.Path(), "quiet/tape.csw", "dropout/dropout.csw");
  const TestSupport::RunResult loud = RunIn(folder, {"loud/tape.csw"});
  const TestSupport::RunResult quiet = RunIn(folder, {"--quiet", "quiet/tape.csw"});
  EXPECT_EQ(quiet.exitCode, loud.exitCode);
  EXPECT_EQ(quiet.standardOutput, "");
  EXPECT_NE(loud.standardOutput, "");
  const std::string loudLog = folder.ReadText("loud/tape.log");
  EXPECT_EQ(WithoutCommandLineAndDate(folder.ReadText("quiet/tape.log")),
            WithoutCommandLineAndDate(loudLog));
  // The loud run must show the LOG's last line on the console, which proves that its output is the
  // conversion's own text and not just something non-empty.
  EXPECT_NE(loud.standardOutput.find(TestSupport::Lines(loudLog).back()), std::string::npos);
  EXPECT_EQ(folder.Read("quiet/tape.hq.uef"), folder.Read("loud/tape.hq.uef"));
}

}  // namespace
