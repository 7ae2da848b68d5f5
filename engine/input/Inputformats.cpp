// The table of input formats and its look-ups. Input stage.
#include "engine/input/Inputformats.h"

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/common/Globals.h"
#include "engine/input/Audiofile.h"
#include "engine/input/Audiopulsesound.h"
#include "engine/input/Audiosamplesound.h"
#include "engine/input/Cswfilehandler.h"
#include "engine/input/Rawfilehandler.h"
#include "engine/input/Sounddeviceimplementations.h"
#include "engine/input/Wavefilehandler.h"

namespace Input_ns {

namespace {

using Input_ns::InputFacts;
using Input_ns::SoundInterface;

// The table rows hold spans over these arrays, so the arrays must live as long as the table does.
// The texts must be in capitals with their full stop, because HasExtension raises only the
// caller's letters and compares the stop too.
constexpr std::array<Extension, 1> kCSWExtensions{{{".CSW"}}};
constexpr std::array<Extension, 1> kRAWExtensions{{{".RAW"}}};
constexpr std::array<Extension, 1> kWAVExtensions{{{".WAV"}}};
// What libsndfile reads, with the extensions recorders and editors write.
constexpr std::array<Extension, 13> kAudioExtensions{{{".WAV"},
                                                      {".WAVE", false},
                                                      {".W64"},
                                                      {".RF64"},
                                                      {".AIF"},
                                                      {".AIFF"},
                                                      {".AIFC"},
                                                      {".CAF"},
                                                      {".FLAC"},
                                                      {".OGG"},
                                                      {".OGA"},
                                                      {".OPUS"},
                                                      {".MP3"}}};

// Raises ASCII letters only and passes every other character through, so the result does not
// depend on the locale, and a negative char needs no cast as it would with std::toupper.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// The reader of type T, seen through every view its type offers.
template <typename T>
Reader Make() {
  auto reader = std::make_unique<T>();
  Reader made;
  // A view that T does not derive from is dropped at compile time, where the pointer conversion
  // would not build, and its pointer in Reader stays null.
  if constexpr (std::is_base_of_v<Input_ns::PulsesInputInterface, T>) {
    made.pulses = reader.get();
  }
  if constexpr (std::is_base_of_v<Input_ns::SamplesInputInterface, T>) {
    made.samples = reader.get();
  }
  if constexpr (std::is_base_of_v<Input_ns::SamplesInputWithCloningInterface, T>) {
    made.cloning = reader.get();
  }
  // Moving the unique_ptr hands over ownership but leaves the object where it is, so the raw views
  // taken above stay valid for as long as made.sound holds it.
  made.sound = std::move(reader);
  return made;
}

// Runs the same configure function that the row offers for later changes, so a new reader and one
// already made take their settings by one path.
template <typename T>
Reader MakeConfigured(const ReaderSettings& settings,
                      void (*configure)(SoundInterface&, const ReaderSettings&)) {
  Reader made = Make<T>();
  configure(*made.sound, settings);
  return made;
}

// The readers are made only by their rows, so each function knows the type behind the
// reader it is handed.
void ConfigureRAW(SoundInterface& reader, const ReaderSettings& settings) {
  auto& raw = static_cast<Input_ns::RAWSound&>(reader);
  // The tests ask whether an option was given, not what it holds: a rawSigned of false still
  // reaches SetSigned(false), while an absent one leaves the reader as it was.
  if (settings.rawRate) raw.SetRate(*settings.rawRate);
  if (settings.rawSigned) raw.SetSigned(*settings.rawSigned);
}

void ConfigureAudioPulses(SoundInterface& reader, const ReaderSettings& settings) {
  static_cast<Input_ns::AudioPulseSound&>(reader).SetChannelChoice(settings.channel);
}

void ConfigureAudioSamples(SoundInterface& reader, const ReaderSettings& settings) {
  static_cast<Input_ns::AudioSampleSound&>(reader).SetChannelChoice(settings.channel);
}

void RemoveDCOffsetOfAudioSamples(SoundInterface& reader) {
  static_cast<Input_ns::AudioSampleSound&>(reader).RemoveDCOffset();
}

InputFacts FactsOfCSW(const InputFormat& format, const SoundInterface& reader) {
  InputFacts facts = PlainFacts(format, reader);
  const std::string& cutShort = static_cast<const Input_ns::CSWSound&>(reader).CutShortWarning();
  // An empty warning means nothing was cut short; otherwise the text and the flag are set
  // together, so the report and the verdict on the conversion agree.
  if (!cutShort.empty()) {
    facts.warnings.push_back(cutShort);
    facts.cutShort = true;
  }
  return facts;
}

InputFacts FactsOfAudioPulses(const InputFormat& /*format*/, const SoundInterface& reader) {
  return static_cast<const Input_ns::AudioPulseSound&>(reader).Facts();
}

InputFacts FactsOfAudioSamples(const InputFormat& /*format*/, const SoundInterface& reader) {
  return static_cast<const Input_ns::AudioSampleSound&>(reader).Facts();
}

// The order of the rows matters. FormatForExtension takes the first fit and FormatForFile looks
// only further down, so the WAV row with its narrower reader must stand before the audio rows that
// share its extension. The initialisers are positional and must follow the members of InputFormat.
const std::array<InputFormat, 6> kFormats{{
    {InputFormatId::CSW, "CSW", "pulses", kCSWExtensions, kBothEditions, InputKind::Pulses,
     DCOffsetRemoval::None, false, true, nullptr,
     [](const ReaderSettings&) { return Make<Input_ns::CSWSound>(); }, nullptr, nullptr,
     FactsOfCSW},
    {InputFormatId::RAW, "RAW", "8-bit PCM", kRAWExtensions, kPellinoEdition, InputKind::Samples,
     DCOffsetRemoval::InFile, false, false, nullptr,
     [](const ReaderSettings& settings) {
       return MakeConfigured<Input_ns::RAWSound>(settings, ConfigureRAW);
     },
     ConfigureRAW, nullptr, PlainFacts},
    // An 8-bit mono PCM WAV file with the plain header; any other WAV file goes on to the
    // audio-file reader below.
    {InputFormatId::WAV, "WAV", "8-bit PCM", kWAVExtensions, kPellinoEdition, InputKind::Samples,
     DCOffsetRemoval::InFile, false, true, Input_ns::IsPlainEightBitMonoWav,
     [](const ReaderSettings&) { return Make<Input_ns::WAVSound>(); }, nullptr, nullptr,
     PlainFacts},
    // The standard edition cuts an audio file into pulses, as a CSW file at the file's own rate
    // would hold them; the Pellino edition reads it as 8-bit samples.
    {InputFormatId::AudioPulses, "audio", "", kAudioExtensions, kStandardEdition, InputKind::Pulses,
     DCOffsetRemoval::None, true, true, nullptr,
     [](const ReaderSettings& settings) {
       return MakeConfigured<Input_ns::AudioPulseSound>(settings, ConfigureAudioPulses);
     },
     ConfigureAudioPulses, nullptr, FactsOfAudioPulses},
    {InputFormatId::AudioSamples, "audio", "", kAudioExtensions, kPellinoEdition,
     InputKind::Samples, DCOffsetRemoval::InMemory, true, true, nullptr,
     [](const ReaderSettings& settings) {
       return MakeConfigured<Input_ns::AudioSampleSound>(settings, ConfigureAudioSamples);
     },
     ConfigureAudioSamples, RemoveDCOffsetOfAudioSamples, FactsOfAudioSamples},
    {InputFormatId::SoundCard,
     "sound card",
     "16-bit PCM",
     {},
     kPellinoEdition,
     InputKind::Samples,
     DCOffsetRemoval::None,
     false,
     false,
     nullptr,
     [](const ReaderSettings&) { return Make<Input_ns::CardSound>(); },
     nullptr,
     nullptr,
     PlainFacts},
}};

}  // namespace

// Matches the whole extension in any case: ".wav" fits ".WAV", but "wav" and ".wave" do not, since
// the lengths must agree first. An empty extension fits no row.
bool InputFormat::HasExtension(std::string_view extension) const {
  for (const Extension& known : extensions) {
    const std::string_view text = known.text;
    if (text.size() != extension.size()) continue;
    std::size_t i = 0;
    while (i < text.size() && Upper(extension[i]) == text[i]) ++i;
    if (i == text.size()) return true;
  }
  return false;
}

std::span<const InputFormat> InputFormats() {
  return kFormats;
}

const InputFormat& Format(InputFormatId id) {
  for (const InputFormat& format : kFormats) {
    if (format.id == id) return format;
  }
  // Each InputFormatId has a row, so this is reached only by a value outside the enumerators; it
  // keeps the returned reference valid.
  return kFormats.front();
}

std::uint8_t CurrentEditionSet() {
  return Globals_ns::IsPellino() ? kPellinoEdition : kStandardEdition;
}

// The edition decides between rows that share an extension: ".wav" gives the WAV row for the
// Pellino edition but AudioPulses for the standard one, and ".raw" gives null for the standard
// one.
const InputFormat* FormatForExtension(std::string_view extension, std::uint8_t editionSet) {
  for (const InputFormat& format : kFormats) {
    if (format.ReadBy(editionSet) && format.HasExtension(extension)) return &format;
  }
  return nullptr;
}

// `chosen` must be a row of kFormats itself, not a copy, because the search steps by pointer from
// it to the end of the table.
const InputFormat& FormatForFile(const InputFormat& chosen, const std::string& fileName,
                                 std::uint8_t editionSet) {
  const InputFormat* format = &chosen;
  // A row without a `takes` test accepts any file and ends the loop. Each turn moves further down
  // the table, so the loop cannot run for ever.
  while (format->takes != nullptr && !format->takes(fileName)) {
    const InputFormat* next = nullptr;
    for (const InputFormat* later = format + 1; later != kFormats.data() + kFormats.size();
         ++later) {
      // For a 16-bit WAV file in the Pellino edition, the WAV row refuses, AudioPulses is skipped
      // here as a standard-edition row, and AudioSamples is found through the shared ".WAV".
      if (!later->ReadBy(editionSet)) continue;
      for (const Extension& extension : format->extensions) {
        if (later->HasExtension(extension.text)) {
          next = later;
          break;
        }
      }
      if (next != nullptr) break;
    }
    // With no later candidate the current row is returned although its test refused the file, so a
    // result does not prove that the reader accepts it.
    if (next == nullptr) break;
    format = next;
  }
  return *format;
}

// The newest name is held back in `last` and joins `names` only when another follows, so that the
// final one can be set off with OR. The standard edition gets "CSW, WAV, W64, ... OPUS OR MP3".
std::string NamedExtensions(std::uint8_t editionSet) {
  std::string names;
  std::string last;
  for (const InputFormat& format : kFormats) {
    if (!format.ReadBy(editionSet)) continue;
    for (const Extension& extension : format.extensions) {
      if (!extension.named) continue;
      const std::string name = std::string(extension.text).substr(1);
      // The separators on both sides make the search match whole names; without them AIF would be
      // found inside AIFF. `last` is not in the list yet and is compared separately, which drops
      // the second WAV of the Pellino edition.
      const std::string listed = ", " + names + ", ";
      if (name == last || listed.find(", " + name + ", ") != std::string::npos) continue;
      if (!last.empty()) names += (names.empty() ? "" : ", ") + last;
      last = name;
    }
  }
  // Covers a single name, which needs no OR, and no name at all, which gives an empty string.
  if (names.empty()) return last;
  return names + " OR " + last;
}

// Rate and length come from the reader, so it must have its recording open. Fields not set here
// keep their defaults: the peak stays NaN, and there are no warnings until a caller such as
// FactsOfCSW adds one.
InputFacts PlainFacts(const InputFormat& format, const SoundInterface& reader) {
  InputFacts facts;
  facts.kind = format.name;
  facts.sampleFormat = format.sampleFormat;
  facts.samplesPerSecond = reader.SamplingRate();
  facts.channels = 1;
  facts.channelRead = "mono";
  facts.channelReason = "the only channel";
  facts.lengthSeconds = reader.DurationSeconds();
  return facts;
}

}  // namespace Input_ns
