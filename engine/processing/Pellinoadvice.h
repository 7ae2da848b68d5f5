// What the Pellino edition may try in a trial reading where the tape read badly. Processing
// stage.
#pragma once

#include <vector>

#include "engine/results/Tapefindings.h"

namespace InputSourceProcessing_ns {

/// The Pellino edition has no phase changes within the tape and no other baud rate: where no
/// block or a defective one was read, a whole reading in the other expected phase (-p) and one
/// with the waves measured by their peaks (-l), each only when the run did not already read
/// that way. An expected phase of +180 that the edition chose by itself goes with -l, so that
/// the trial reads as the run would with the option added.
struct PellinoAdvice {
  bool inverted = false;       // -p
  bool measureByPeak = false;  // -l
};
std::vector<PellinoAdvice> PellinoAdviceCandidates(const Results_ns::TapeFindings& findings);

}  // namespace InputSourceProcessing_ns
