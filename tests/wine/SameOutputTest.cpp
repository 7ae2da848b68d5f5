// The Windows programs under wine against the Linux ones: every recording of the independent
// suite (several files, many blocks, off speed, wow and jitter, both initial levels, a dropout,
// a split block, 300 baud, Atom, a defined format, WAV and RAW; a 16-bit stereo WAV and FLAC) and a
// few runs with options that reach the platform layer (-c, -d) must give the same exit status, the
// same console output, the same UEF bytes after decompression, the same LOG lines apart from the
// date line, and the same files in the folder. The Windows LOG must end its lines with CR LF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/LauncherRun.h"
#include "tests/support/ManifestReader.h"
#include "tests/support/TapeBytes.h"
#include "tests/support/TempDir.h"
#include "tests/wine/WineRun.h"

namespace {

namespace fs = std::filesystem;

const fs::path kTapesynthDir = fs::path(KASPREL_TEST_DATA_DIR) / "tapesynth";
const fs::path kExample = WineRun::ExampleRecording();
constexpr const char* kDateHeading = "Date (D/M/Y) and time:";

struct ConversionRow {
  std::string name;
  fs::path input;
  bool pellino = false;
  std::vector<std::string> options;
  /// The name the recording is given in the run's folder; empty: its own.
  std::string inputName;
  /// The conversion must succeed (not only end alike on both systems).
  bool converts = false;
};

void PrintTo(const ConversionRow& row, std::ostream* out) {
  *out << row.name;
}

std::string RowName(const fs::path& input, bool pellino, const std::string& extra = "") {
  std::string name = input.stem().string() + (pellino ? "_KasprelPe" : "_Kasprel") + extra;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
      '_');
  return name;
}

std::vector<ConversionRow> Rows() {
  std::vector<ConversionRow> rows;
  const TestSupport::JsonValue suite = TestSupport::ReadJsonFile(kTapesynthDir / "suite.json");
  for (const TestSupport::JsonValue& input : suite["inputs"].AsArray()) {
    for (const bool pellino : {false, true}) {
      const TestSupport::JsonValue& settings = input[pellino ? "second" : "standard"];
      if (settings.IsNull()) continue;
      ConversionRow row;
      row.input = kTapesynthDir / input["input"].AsString();
      row.pellino = pellino;
      row.name = RowName(row.input, pellino);
      for (const TestSupport::JsonValue& option : settings["options"].AsArray()) {
        row.options.push_back(option.AsString());
      }
      rows.push_back(std::move(row));
    }
  }
  // Uncompressed output, and a DC-offset fix that rewrites the input through a temporary file.
  rows.push_back({"example_Kasprel_uncompressed", kExample, false, {"-c"}, ""});
  rows.push_back({RowName("wav_22k_dc_square.wav", true, "_fixed"),
                  kTapesynthDir / "wav_22k_dc_square" / "wav_22k_dc_square.wav",
                  true,
                  {"-d"},
                  ""});
  rows.push_back({RowName("raw_variants_s44k.raw", true, "_fixed"),
                  kTapesynthDir / "raw_variants" / "raw_variants_s44k.raw",
                  true,
                  {"-d", "-o", "fixed"},
                  ""});
  // A name beyond ASCII: Windows programs see it in the system's 8-bit code page, and every
  // file made from it (the corrected copy, the UEF, the LOG) must keep it.
  rows.push_back({"wav_22k_dc_square_KasprelPe_accented",
                  kTapesynthDir / "wav_22k_dc_square" / "wav_22k_dc_square.wav",
                  true,
                  {"-d"},
                  "Ba\xC3\xB1o d\xC3\xA9j\xC3\xA0 vu.wav"});
  rows.push_back({"example_Kasprel_accented", kExample, false, {}, "Caf\xC3\xA9.csw"});
  // Audio files through the audio libraries built into the Windows engines: a 16-bit stereo
  // WAV and the same recording as FLAC, the tape in the left channel and noise in the right.
  const fs::path codecsTape = fs::path(KASPREL_TEST_DATA_DIR) / "codecs" / "tape";
  for (const std::string kind : {"wav", "flac"}) {
    for (const bool pellino : {false, true}) {
      const fs::path input = codecsTape / ("tape16_s16." + kind);
      rows.push_back({RowName(input, pellino, "_" + kind), input, pellino, {}, "", true});
    }
  }
  return rows;
}

/// The LOG's lines without the one that holds the date and time of the run.
std::vector<std::string> LinesWithoutDate(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool dateNext = false;
  for (const char c : text + "\n") {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (!dateNext) lines.push_back(line);
    dateNext = line == kDateHeading;
    line.clear();
  }
  return lines;
}

/// The file's bytes, inflated when they are gzip-compressed.
std::vector<std::uint8_t> Contents(const fs::path& file) {
  const std::vector<std::uint8_t> bytes = TestSupport::ReadFileBytes(file);
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
    return TestSupport::ZlibInflate(bytes);
  }
  return bytes;
}

class SameOutput : public ::testing::TestWithParam<ConversionRow> {};

TEST_P(SameOutput, AsOnLinux) {
  const ConversionRow& row = GetParam();
  const std::string inputName =
      row.inputName.empty() ? row.input.filename().string() : row.inputName;
  std::vector<std::string> arguments = {"-i", inputName};
  arguments.insert(arguments.end(), row.options.begin(), row.options.end());

  const TestSupport::Edition edition =
      row.pellino ? TestSupport::Edition::kPellino : TestSupport::Edition::kStandard;
  const std::vector<TestSupport::FolderFile> files = {
      {inputName, TestSupport::ReadFileBytes(row.input)}};
  const TestSupport::LauncherRun linuxRun(edition, arguments, files);
  const TestSupport::LauncherRun windowsRun(edition, arguments, files, {},
                                            WineRun::StartWindowsLauncher);
  const TestSupport::RunResult& onLinux = linuxRun.Process();
  const TestSupport::RunResult& onWindows = windowsRun.Process();
  const TestSupport::TempDir& linuxFolder = linuxRun.Folder();
  const TestSupport::TempDir& windowsFolder = windowsRun.Folder();

  ASSERT_FALSE(onWindows.timedOut);
  if (row.converts) {
    EXPECT_EQ(onLinux.exitCode, 0) << onLinux.standardError;
  }
  // Names beyond ASCII reach the Windows programs in their code page, and they write them so.
  const auto asOnLinux = [&row](const std::string& windowsText) {
    const std::string text = WineRun::WithoutCarriageReturns(windowsText);
    return row.inputName.empty() ? text : WineRun::FromWindows1252(text);
  };
  EXPECT_EQ(onWindows.exitCode, onLinux.exitCode) << onWindows.standardError;
  EXPECT_EQ(asOnLinux(onWindows.standardError), onLinux.standardError);
  EXPECT_EQ(LinesWithoutDate(asOnLinux(onWindows.standardOutput)),
            LinesWithoutDate(onLinux.standardOutput));

  const std::set<std::string> names = linuxFolder.Names();
  ASSERT_EQ(windowsFolder.Names(), names);
  for (const std::string& name : names) {
    const std::vector<std::uint8_t> windowsBytes = Contents(windowsFolder.File(name));
    if (name.ends_with(".log")) {
      const std::string windowsText(windowsBytes.begin(), windowsBytes.end());
      EXPECT_EQ(LinesWithoutDate(asOnLinux(windowsText)),
                LinesWithoutDate(linuxFolder.ReadText(name)));
      EXPECT_EQ(std::count(windowsText.begin(), windowsText.end(), '\r'),
                std::count(windowsText.begin(), windowsText.end(), '\n'))
          << "every line of the Windows LOG ends with CR LF";
    } else {
      EXPECT_TRUE(windowsBytes == Contents(linuxFolder.File(name))) << name << " differs";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, SameOutput, ::testing::ValuesIn(Rows()),
                         [](const auto& row) { return row.param.name; });

}  // namespace
