// A shelf of tapes in one command: several recordings, a folder of them or a list of names,
// each converted as its own tape. One process converts one tape (the components keep their
// state from one run to the end of it), so the batch runs every tape in a child process of the
// same launcher with that one input and option -q, as many at a time as asked, and gathers what
// each child reports into a line per tape, a closing table and, with -j, a collection report
// and an index page. Engine frame.
#pragma once

#include <string>
#include <vector>

#include "engine/startup/Mainprogram.h"

namespace StartUpAndShutDown_ns {

/// What the command line asks of a batch, and whether it asks for one at all.
struct BatchRequest {
  /// The words that name inputs: recordings and folders of recordings, in the order given.
  std::vector<std::string> inputs;
  /// --files-from: a file holding names, one a line; "-" for standard input. Empty: none.
  std::string filesFrom;
  bool filesFromGiven = false;
  /// --null (-0): the names of --files-from end with a NUL character instead of a line end.
  bool nullSeparated = false;
  /// --recursive: a folder's recordings include those of the folders within it.
  bool recursive = false;
  /// --out-dir: every output goes there, mirroring the folders of the inputs below their
  /// common folder. Empty: every output goes beside its input.
  std::string outDir;
  /// --jobs: conversions at a time; 0: one per processor.
  unsigned jobs = 0;
  /// -j and -m as given for every tape: the batch then writes its own collection report and
  /// index page, and links each tape's map.
  bool report = false;
  bool map = false;
  /// -o names one UEF file, which several tapes cannot share.
  bool outputNamed = false;
  /// The words every tape's run takes over as they were given (options and their values, not
  /// the inputs, the batch's own options or the signature, which is stored before the batch).
  std::vector<std::string> childArguments;
  /// A folder among the inputs makes a batch even of one.
  bool folderNamed = false;

  bool Wanted() const { return inputs.size() > 1 || filesFromGiven || folderNamed; }
};

/// Converts every tape of the batch and returns the collection's outcome: kCompleted when
/// every tape ended with status 0, else the most serious status of any tape (see
/// MoreSerious), or InterruptedBy(signal) when a console control signal stopped the batch.
/// Throws std::runtime_error, before anything is written, when the request cannot be carried
/// out (no recording found, two inputs that would write the same outputs, -o given).
RunOutcome RunBatch(const BatchRequest& request, const std::string& banner);

/// The more serious of two exit statuses of tapes, in this order from the most serious: 4 (an
/// unexpected failure), 1 (the engine could not be loaded), 2 (no UEF written), 3 (an output
/// after the UEF could not be written), 5 (the tape shows damage), 0. A status outside these
/// (a tape ended by a signal) counts as most serious of all.
int MoreSerious(int first, int second);

/// The name of the environment variable through which the batch asks a tape's run for its
/// entry of the collection: the name of a file that the run writes at its end.
inline constexpr const char* kBatchEntryVariable = "KASPREL_BATCH_ENTRY";

/// What a tape's run tells the batch at its end.
struct BatchEntry {
  int files = 0;
  int goodBlocks = 0;
  int defectiveBlocks = 0;
  int missingBlocks = 0;
  double seconds = 0.0;
  bool uefWritten = false;
  std::string uef;
  std::string log;
  std::string report;
  std::string map;
  std::string keptCsw;
  int exitStatus = 0;
};

/// Writes the entry into the file the batch named in kBatchEntryVariable; nothing when the
/// run is no tape of a batch.
void WriteBatchEntry(const BatchEntry& entry);

}  // namespace StartUpAndShutDown_ns
