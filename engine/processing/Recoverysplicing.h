// Where the recovery reading meets the driver: a BBC block that the first reading found
// defective, or that a file's numbering says is missing, is read again from the recording, and
// a block read with good CRCs takes the place of the defective one or fills the hole, in the
// UEF file, the LOG and the findings. Blocks the first reading read whole are never touched,
// and neither are the carrier tones and gaps it wrote. Processing stage.
#pragma once

#include <cstddef>

namespace InputSourceProcessing_ns {

/// Sets the recovery reading up for the input just opened (nothing for inputs it cannot read).
/// Nothing is read again where the options fix how the first reading reads.
void PrepareRecoveryReading();

/// The BBC block just handled and recorded is defective and its pieces make no good block:
/// reads its stretch again. On success the recovered block is in the UEF file (in place of what
/// was written from uefSizeBefore on), listed in the LOG with a line that says how it was read,
/// and recorded in the findings in place of the defective one. Returns whether it was.
bool RecoverDefectiveBlock(std::size_t uefSizeBefore);

/// Before the BBC block in the data queue is handled: when the numbering of the blocks says
/// that blocks are missing between the last block and this one, reads the stretch between them
/// again and writes each block found there before this one.
void FillHoleBeforeBlock();

/// At the end of the recording: reads the stretch after the last block again when that block
/// was not the last of its file, or the whole recording when no block was read at all.
void FillHoleAtEnd();

}  // namespace InputSourceProcessing_ns
