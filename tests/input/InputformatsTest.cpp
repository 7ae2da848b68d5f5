// The table of input formats: which row an extension chooses in each edition, the extensions
// an edition names when none fits, the reader each row makes, and the hand-over of a WAV file
// that the 8-bit reader does not take.
#include "engine/input/Inputformats.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TapeBytes.h"
#include "tests/support/TempDir.h"

namespace {

using Input_ns::FormatForExtension;
using Input_ns::InputFormatId;
using Input_ns::kPellinoEdition;
using Input_ns::kStandardEdition;

struct ExtensionCase {
  const char* extension;
  std::uint8_t edition;
  std::optional<InputFormatId> expected;
};

TEST(InputFormats, AnExtensionChoosesTheFirstRowItsEditionReads) {
  const std::vector<ExtensionCase> cases{
      {".CSW", kStandardEdition, InputFormatId::CSW},
      {".csw", kPellinoEdition, InputFormatId::CSW},
      {".Csw", kStandardEdition, InputFormatId::CSW},
      // A WAV file is an audio file in the standard edition; the Pellino edition tries its
      // 8-bit reader first.
      {".wav", kStandardEdition, InputFormatId::AudioPulses},
      {".WAV", kPellinoEdition, InputFormatId::WAV},
      {".wave", kStandardEdition, InputFormatId::AudioPulses},
      {".wave", kPellinoEdition, InputFormatId::AudioSamples},
      {".flac", kStandardEdition, InputFormatId::AudioPulses},
      {".FLAC", kPellinoEdition, InputFormatId::AudioSamples},
      {".mp3", kStandardEdition, InputFormatId::AudioPulses},
      {".raw", kPellinoEdition, InputFormatId::RAW},
      {".raw", kStandardEdition, std::nullopt},
      {".uef", kStandardEdition, std::nullopt},
      {".cs", kPellinoEdition, std::nullopt},
      {".cswx", kStandardEdition, std::nullopt},
      {"", kPellinoEdition, std::nullopt},
      {"CSW", kStandardEdition, std::nullopt},
  };
  for (const ExtensionCase& c : cases) {
    const Input_ns::InputFormat* format = FormatForExtension(c.extension, c.edition);
    SCOPED_TRACE(std::string(c.extension) + " in edition set " + std::to_string(c.edition));
    ASSERT_EQ(format != nullptr, c.expected.has_value());
    if (format != nullptr) {
      EXPECT_EQ(format->id, *c.expected);
    }
  }
}

TEST(InputFormats, AnEditionNamesEveryExtensionItReadsOnce) {
  EXPECT_EQ(Input_ns::NamedExtensions(kStandardEdition),
            "CSW, WAV, W64, RF64, AIF, AIFF, AIFC, CAF, FLAC, OGG, OGA, OPUS OR MP3");
  EXPECT_EQ(Input_ns::NamedExtensions(kPellinoEdition),
            "CSW, RAW, WAV, W64, RF64, AIF, AIFF, AIFC, CAF, FLAC, OGG, OGA, OPUS OR MP3");
}

TEST(InputFormats, EachRowMakesAFreshReaderWithTheViewsOfItsKind) {
  std::set<InputFormatId> ids;
  for (const Input_ns::InputFormat& format : Input_ns::InputFormats()) {
    SCOPED_TRACE(format.name);
    EXPECT_TRUE(ids.insert(format.id).second) << "one row for each id";
    EXPECT_EQ(&Input_ns::Format(format.id), &format);
    EXPECT_NE(format.editions, 0);
    const Input_ns::Reader reader = format.create({});
    const Input_ns::Reader other = format.create({});
    ASSERT_NE(reader.sound, nullptr);
    EXPECT_NE(reader.sound.get(), other.sound.get());
    const bool pulses = format.kind == Input_ns::InputKind::Pulses;
    EXPECT_EQ(reader.pulses != nullptr, pulses);
    EXPECT_EQ(reader.samples != nullptr, !pulses);
    if (reader.pulses != nullptr) {
      EXPECT_EQ(static_cast<Input_ns::SoundInterface*>(reader.pulses), reader.sound.get());
    }
    if (reader.samples != nullptr) {
      EXPECT_EQ(static_cast<Input_ns::SoundInterface*>(reader.samples), reader.sound.get());
    }
    // The fixing of a file writes a corrected copy through the reader's clone output.
    EXPECT_EQ(reader.cloning != nullptr, format.dcOffset == Input_ns::DCOffsetRemoval::InFile);
    EXPECT_EQ(format.removeDCOffset != nullptr,
              format.dcOffset == Input_ns::DCOffsetRemoval::InMemory);
    EXPECT_EQ(format.extensions.empty(), format.id == InputFormatId::SoundCard);
    // Before anything is open a reader tells its format's name (an audio file its own kind,
    // none yet).
    const Input_ns::InputFacts facts = format.facts(format, *reader.sound);
    if (!format.audioFile) {
      EXPECT_EQ(facts.kind, format.name);
      EXPECT_EQ(facts.sampleFormat, format.sampleFormat);
      EXPECT_EQ(facts.channels, 1);
    }
  }
}

TEST(InputFormats, ThePellinoWavReaderHandsOnWhatIsNotEightBitMono) {
  const TestSupport::TempDir folder;
  const std::vector<std::int8_t> samples(64, 20);
  const std::string eightBit =
      folder.Write("plain.wav", TestSupport::WavBytes(samples, 8000)).string();
  // Not RIFF: the 8-bit reader takes it, to give its own reason for refusing it.
  const std::string notWav = folder.WriteText("text.wav", "this is not a recording").string();
  // A 16-bit header: the audio-file reader's.
  std::vector<std::uint8_t> sixteen = TestSupport::WavBytes(samples, 8000);
  sixteen[34] = 16;
  const std::string sixteenBit = folder.Write("sixteen.wav", sixteen).string();

  const Input_ns::InputFormat& wav = Input_ns::Format(InputFormatId::WAV);
  EXPECT_EQ(Input_ns::FormatForFile(wav, eightBit, kPellinoEdition).id, InputFormatId::WAV);
  EXPECT_EQ(Input_ns::FormatForFile(wav, notWav, kPellinoEdition).id, InputFormatId::WAV);
  EXPECT_EQ(Input_ns::FormatForFile(wav, sixteenBit, kPellinoEdition).id,
            InputFormatId::AudioSamples);
  // Rows that take every file of their extensions stay as they are.
  const Input_ns::InputFormat& csw = Input_ns::Format(InputFormatId::CSW);
  EXPECT_EQ(&Input_ns::FormatForFile(csw, sixteenBit, kPellinoEdition), &csw);
}

}  // namespace
