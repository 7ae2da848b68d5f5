// The input formats the editions read, as one table: each row names a format's file-name
// extensions, the editions that read it, whether its reader delivers pulses or samples, and
// the function that makes its reader. The options choose a row by the input file's extension
// (and name every extension of the edition when none fits), the waves stage's input source
// makes and holds the row's reader, and the start and end of a conversion ask the row what
// the input needs (DC-offset fixing, an audio file's header in the LOG, ...). Adding a format
// is a reader and a row here. Input stage.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/input/Inputfacts.h"
#include "engine/input/Soundinterface.h"

namespace Input_ns {

/// What a reader hands the decoder: runs of samples at one level, or the samples themselves.
enum class InputKind : std::uint8_t { Pulses, Samples };

/// The editions that read a format, as a set.
enum EditionSet : std::uint8_t {
  kStandardEdition = 1,
  kPellinoEdition = 2,
  kBothEditions = kStandardEdition | kPellinoEdition,
};

/// How option -d removes a DC offset from the format's samples: not at all, in a corrected
/// copy that replaces the file (8-bit WAV and RAW), or in memory on the way in.
enum class DCOffsetRemoval : std::uint8_t { None, InFile, InMemory };

/// The rows by name, for the few places that need one format in particular.
enum class InputFormatId : std::uint8_t { CSW, RAW, WAV, AudioPulses, AudioSamples, SoundCard };

/// One extension with its full stop, in capitals; the aliases are read but not named in the
/// message that lists what the edition reads.
struct Extension {
  const char* text;
  bool named = true;
};

/// The reader settings the options give before the reader exists; a new reader takes them.
struct ReaderSettings {
  std::optional<std::uint32_t> rawRate;
  std::optional<bool> rawSigned;
  Input_ns::ChannelChoice channel = Input_ns::ChannelChoice::Automatic;
};

/// A reader made by a row: the one object, seen through the views its kind offers (null where
/// it has none).
struct Reader {
  std::unique_ptr<Input_ns::SoundInterface> sound;
  Input_ns::PulsesInputInterface* pulses = nullptr;
  Input_ns::SamplesInputInterface* samples = nullptr;
  Input_ns::SamplesInputWithCloningInterface* cloning = nullptr;
};

struct InputFormat {
  InputFormatId id;
  /// The format as the LOG and the UEF's origin chunk name it; an audio file names its own.
  const char* name;
  /// The sample format as a person reads it, where the reader does not tell its own.
  const char* sampleFormat;
  /// Empty for the sound card, which is read when no file is named.
  std::span<const Extension> extensions;
  std::uint8_t editions;
  InputKind kind;
  DCOffsetRemoval dcOffset;
  /// A recording of one or more channels in a coding of its own: the LOG has a header for
  /// it, a channel is picked, and the standard edition can keep its pulses (-k).
  bool audioFile;
  /// The recovery reading can read the file again as samples: an audio file its own, a CSW
  /// file the square wave its pulses describe.
  bool rereadableAsSamples;
  /// Whether this row's reader takes the named file, for a row that shares its extension with
  /// a later one; null when it takes every file of its extensions.
  bool (*takes)(const std::string& fileName);
  /// A fresh reader with the settings given so far.
  Reader (*create)(const ReaderSettings& settings);
  /// Gives the reader settings that changed after it was made; null when none concern it.
  void (*configure)(Input_ns::SoundInterface& reader, const ReaderSettings& settings);
  /// DCOffsetRemoval::InMemory: has the reader remove the offset as it reads.
  void (*removeDCOffset)(Input_ns::SoundInterface& reader);
  /// What is known about the recording the reader has open.
  Input_ns::InputFacts (*facts)(const InputFormat& format, const Input_ns::SoundInterface& reader);

  bool ReadBy(std::uint8_t editionSet) const { return (editions & editionSet) != 0; }
  bool HasExtension(std::string_view extension) const;
};

/// Every row, in the order the extensions are looked up and named.
std::span<const InputFormat> InputFormats();
const InputFormat& Format(InputFormatId id);

/// The edition of the engine now alive as a set of one.
std::uint8_t CurrentEditionSet();

/// The first row that the edition reads whose extensions hold `extension` (with its full stop,
/// in any case), or null.
const InputFormat* FormatForExtension(std::string_view extension, std::uint8_t editionSet);
/// The row whose reader takes the named file: `chosen`, or the next row of the edition with
/// the same extension when chosen's reader does not take it (an 8-bit WAV reader hands a
/// 16-bit WAV file on to the audio-file reader).
const InputFormat& FormatForFile(const InputFormat& chosen, const std::string& fileName,
                                 std::uint8_t editionSet);
/// Every extension the edition reads, named as a person types them: "CSW, WAV, ... OR MP3".
std::string NamedExtensions(std::uint8_t editionSet);

/// What a reader that tells nothing of its own says of itself: the row's name and sample
/// format, one channel.
Input_ns::InputFacts PlainFacts(const InputFormat& format, const Input_ns::SoundInterface& reader);

}  // namespace Input_ns
