// The error texts that more than one reader or writer throws. Each is a message the user sees
// on the console and in the LOG, so one text has one home: a reader and a writer that meet the
// same trouble say it in the same words.
#pragma once

namespace Messages_ns {

/// A write to the UEF in memory, a clone of the input or a corrected copy failed.
inline constexpr const char* kFileWritingError = "File writing error";
/// A file ended inside a header or a record that its own lengths promised.
inline constexpr const char* kUnexpectedEnd = "Unexpected end of file";
/// The clone of the input or the corrected copy of it could not be created.
inline constexpr const char* kCouldNotOpenOutput = "Could not open an output file";
/// The start of "Could not open <file name>".
inline constexpr const char* kCouldNotOpen = "Could not open ";

}  // namespace Messages_ns
