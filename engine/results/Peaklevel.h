// The peak level of an 8-bit recording (WAV or RAW) in dBFS, for the summary and the report:
// a quiet recording is the commonest reason why nothing was found. The file is read once more
// at the end of the run, on its own, so that the decoder's sample path stays as it is.
// Results stage.
#pragma once

#include <optional>
#include <string>

namespace Results_ns {

/// The loudest sample of an 8-bit mono PCM WAV file, relative to full scale (128 steps from
/// the zero level): 0 dBFS for a sample at -128, about -42 dBFS for one step. Nothing when the
/// file is not such a WAV file, cannot be read, or holds only the zero level.
std::optional<double> WavPeakDbfs(const std::string& fileName);

/// The same for a headerless RAW file of 8-bit samples, signed or unsigned.
std::optional<double> RawPeakDbfs(const std::string& fileName, bool isSigned);

}  // namespace Results_ns
