// The WAV reader: 8-bit mono PCM WAV files delivered as signed samples (Pellino edition).
// Input stage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/input/Soundinterface.h"

namespace Input_ns {

class WAVSound final : public SamplesInputWithCloningInterface {
 public:
  WAVSound();
  ~WAVSound() override;
  /// Reads the RIFF header and its chunks (an odd-length chunk is followed by a pad byte) and
  /// leaves the reader at the first sample of the data chunk. Throws the reader's messages
  /// ("Doesn't appear to be a valid WAV file", "WAV file not 8 bit", "More than 1 data chunk",
  /// ...) and those of the checked setters.
  void OpenStream(std::unique_ptr<std::istream> stream, const std::string& name) override;
  /// The next sample of the data chunk; the end comes after its last sample, whatever chunks
  /// follow it in the file. Throws "File reading error".
  std::pair<std::int8_t, bool> ReadSample() override;
  std::int8_t PeekSample() override;
  /// Seeks over the samples.
  std::uint64_t SkipSamples(std::uint64_t count) override;
  /// Counts the samples of the data chunk again from its first one.
  void AfterGoToDataStart() override;
  void Reset() override;
  /// Writes the input's header up to the first sample, with a RIFF length that fits a copy
  /// holding the samples (and their pad byte) and nothing after them; leaves the input at the
  /// first sample. Throws "File writing error", "File reading error".
  void CloneHeader() override;
  /// Writes the pad byte that follows a data chunk of odd length. Throws "File writing error".
  void CloneTrailer() override;

 protected:
  const char* AlreadyOpenMessage() const override;

 private:
  void ReadHeader();
  void ReadChunks(std::int64_t fileLengthBytes);
  void ReadFormatChunk(std::uint32_t chunkLengthBytes);
  std::uint32_t ReadUInt32();
  /// The file's length in bytes, the read position left where it was.
  std::int64_t FileLengthBytes();

  bool dataChunkSeen_ = false;
  bool formatChunkSeen_ = false;
  /// Samples of the data chunk not read yet.
  std::uint32_t samplesLeft_ = 0;
};

}  // namespace Input_ns
