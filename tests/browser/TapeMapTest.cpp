// The map of the tape (-m) opened in a real browser. A recording with a dropout in one block
// and a phase flip in a gap (set with -w, as the map itself suggests) is converted once; its map
// is opened in headless Chromium with a small check script added at its end, which reads what
// the page drew, clicks the defective block as a user would, and writes what it found into the
// document that Chromium hands back. The same for recordings whose phase flip and 300-baud file
// the converter finds by itself, and for the Pellino edition's map of a tape with a dropout.
// Skipped only when Chromium cannot start here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/DecoderRun.h"
#include "tests/support/HeadlessChromium.h"
#include "tests/support/ManifestReader.h"
#include "tests/support/TempDir.h"

namespace {

const std::filesystem::path kDataDir = KASPREL_TEST_DATA_DIR;
const std::filesystem::path kMapTapeDir = kDataDir / "map";
constexpr const char* kInputName = "MAPTAPE.CSW";
constexpr const char* kMapName = "MAPTAPE.html";

// Page errors and console errors are kept from the first moment: this goes right after <head>.
constexpr const char* kErrorCatcher = R"(<script>
window.mapErrors = [];
window.addEventListener("error", function (e) { window.mapErrors.push(String(e.message)); });
(function () {
  const original = console.error;
  console.error = function () {
    window.mapErrors.push(Array.prototype.join.call(arguments, " "));
    original.apply(console, arguments);
  };
})();
</script>)";

// What the page drew, then a click on the first defective block; goes right before </body>.
constexpr const char* kCheckScript = R"(<script>
(function () {
  const found = { errors: window.mapErrors, blocks: [], phaseChanges: [], plots: [] };
  document.querySelectorAll("#lane-blocks rect.block").forEach(function (r) {
    found.blocks.push({ index: Number(r.getAttribute("data-index")),
                        state: r.getAttribute("data-state"),
                        name: r.getAttribute("data-name"),
                        number: r.getAttribute("data-number"),
                        recovery: r.getAttribute("data-recovery") || "",
                        fill: getComputedStyle(r).fill,
                        width: Number(r.getAttribute("width")) });
  });
  document.querySelectorAll("#lane-marks line.phase-change").forEach(function (l) {
    found.phaseChanges.push(l.querySelector("title").textContent);
  });
  document.querySelectorAll("#plots .plot").forEach(function (p, i) {
    // The longest half wave plotted, where it starts: a dropout must show where it happened.
    const win = window.kasprelMap.windows[i];
    let start = win.first_sample, longest = { start: 0, length: 0 };
    win.lengths.forEach(function (length, k) {
      start += win.deltas[k];
      if (length > longest.length) longest = { start: start, length: length };
    });
    const hint = p.querySelector(".hint");
    found.plots.push({ event: p.getAttribute("data-event"),
                       origin: p.getAttribute("data-origin") || "",
                       dots: (p.querySelector("path.dots").getAttribute("d").match(/M/g) || []).length,
                       longest: longest,
                       hint: hint ? hint.textContent : "",
                       text: p.textContent });
  });
  found.marks = [];
  document.querySelectorAll("#lane-marks line.phase-change, #lane-marks line.baud-change").forEach(function (l) {
    found.marks.push({ kind: l.classList.contains("phase-change") ? "phase" : "baud",
                       origin: l.getAttribute("data-origin"),
                       dashed: l.classList.contains("automatic"),
                       title: l.querySelector("title").textContent });
  });
  found.changes = [];
  document.querySelectorAll("#changes tr[data-origin]").forEach(function (tr) {
    const cells = Array.prototype.map.call(tr.cells, function (c) { return c.textContent; });
    found.changes.push({ kind: tr.className === "change-phase" ? "phase" : "baud",
                         origin: tr.getAttribute("data-origin"), sample: Number(cells[1]),
                         how: cells[3], option: cells[4] });
  });
  const automatic = document.querySelector("#changes .automatic-options");
  found.automaticOptions = automatic ? automatic.textContent : "";
  found.bauds = window.kasprelMap.report.blocks.map(function (b) { return b.baud_rate; });
  // Tones, gaps and security waves as the page reads them from its data.
  found.lanes = {
    carriers: window.kasprelMap.carriers.map(function (c) {
      return [c.start_sample, c.end_sample, c.waves, c.dummy_byte]; }),
    gaps: window.kasprelMap.gaps.map(function (g) { return [g.start_sample, g.end_sample]; }),
    security: window.kasprelMap.securityRuns.map(function (r) { return [r.sample, r.waves]; }) };
  found.settings = [];
  document.querySelectorAll("#settings tr").forEach(function (tr) {
    found.settings.push(Array.prototype.map.call(tr.cells, function (c) { return c.textContent; }).join("|"));
  });
  const before = document.getElementById("details").textContent;
  const bad = document.querySelector("#lane-blocks rect.block[data-state=defective]");
  if (bad) bad.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  found.detailsBefore = before;
  found.details = document.getElementById("details").textContent;
  found.selected = document.querySelectorAll("#lane-blocks rect.block.selected").length;
  // The legend's swatch for blocks read again, and the details of the first such block.
  const legend = Array.prototype.find.call(document.querySelectorAll("i.swatch"), function (i) {
    return i.parentNode.textContent.indexOf("recovery reading") >= 0; });
  found.readAgainSwatch = legend ? getComputedStyle(legend).backgroundColor : "";
  const again = document.querySelector("#lane-blocks rect.block[data-recovery]");
  if (again) again.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  found.readAgainDetails = again ? document.getElementById("details").textContent : "";
  const out = document.createElement("pre");
  out.id = "map-check";
  out.textContent = JSON.stringify(found);
  document.body.appendChild(out);
})();
</script>)";

struct Converted {
  EndToEnd::ConverterRun run;
  TestSupport::JsonValue manifest;
};

// One conversion for every test here: the manifest's own -w for the flip, and -m.
const Converted& MapTape() {
  static const std::unique_ptr<Converted> converted = [] {
    auto made = std::make_unique<Converted>();
    made->manifest = TestSupport::ReadJsonFile(kMapTapeDir / "map_tape.csw.manifest.json");
    std::vector<std::string> options = {"-m", "-j"};
    for (const TestSupport::JsonValue& word :
         made->manifest["converter_options"]["standard"].AsArray()) {
      options.push_back(word.AsString());
    }
    const std::vector<std::uint8_t> recording =
        TestSupport::ReadFileBytes(kMapTapeDir / "map_tape.csw");
    made->run = EndToEnd::RunConverter(EndToEnd::Edition::kStandard, recording, kInputName, options,
                                       {kMapName});
    return made;
  }();
  return *converted;
}

std::string Instrumented(std::string page) {
  page.insert(page.find("<head>") + std::string("<head>").size(), kErrorCatcher);
  page.insert(page.rfind("</body>"), kCheckScript);
  return page;
}

// The file name and block number in a BBC block's header: the sync byte, the name up to its
// zero byte, load and execution addresses, then the block number (low byte first).
struct HeaderName {
  std::string name;
  int number = -1;
};
HeaderName ReadBBCHeader(const std::vector<std::uint8_t>& block) {
  HeaderName header;
  constexpr std::size_t kAddressBytes = 8;
  std::size_t at = 1;
  while (at < block.size() && block[at] != 0) header.name += static_cast<char>(block[at++]);
  const std::size_t number = at + 1 + kAddressBytes;
  if (number + 1 < block.size()) header.number = block[number] | (block[number + 1] << 8);
  return header;
}

// A map converted and opened once, for the tests that read what its page drew.
struct OpenedMap {
  EndToEnd::ConverterRun run;
  /// Why the browser could not show the page (a reason to skip), else empty.
  std::string startProblem;
  /// What the check script wrote; null when it wrote nothing (see failure).
  TestSupport::JsonValue found;
  std::string failure;
};

// Converts the recording (under tests/data) with -m and the options and opens its map in the
// browser; each recording once per edition for all the tests that read it.
const OpenedMap& OpenMap(EndToEnd::Edition edition, const std::string& recording,
                         std::vector<std::string> options) {
  static std::map<std::string, std::unique_ptr<OpenedMap>> opened;
  const std::string key =
      std::string(edition == EndToEnd::Edition::kPellino ? "Pellino " : "standard ") + recording;
  std::unique_ptr<OpenedMap>& entry = opened[key];
  if (entry) return *entry;
  entry = std::make_unique<OpenedMap>();
  options.insert(options.begin(), "-m");
  entry->run = EndToEnd::RunConverter(edition, TestSupport::ReadFileBytes(kDataDir / recording),
                                      kInputName, options, {kMapName});
  const std::string& page = entry->run.files.front();
  if (page.find("<head>") == std::string::npos) {
    entry->failure = "no map written; standard error: " + entry->run.process.standardError;
    return *entry;
  }
  const TestSupport::TempDir folder;
  const TestSupport::HeadlessChromium browser;
  const TestSupport::RunResult dumped =
      browser.DumpDom(folder.WriteText("map.html", Instrumented(page)));
  entry->startProblem = TestSupport::HeadlessChromium::StartProblem(dumped);
  if (!entry->startProblem.empty()) return *entry;
  const std::optional<std::string> text =
      TestSupport::ElementText(dumped.standardOutput, "map-check");
  if (text) {
    entry->found = TestSupport::ParseJson(*text);
  } else {
    entry->failure = "the check script wrote nothing: the page's script stopped early?\n" +
                     dumped.standardOutput.substr(0, 2000);
  }
  return *entry;
}

// The dropout that the manifest puts on the recording is the longest half wave of a plot of a
// defective block, and it is plotted where it lies: within a long half wave of where the
// silence began, nearly as long as the silence. Off by a stretch of the ring, or read on a
// reading that is over, it would lie elsewhere.
void ExpectDropoutPlotted(const TestSupport::JsonValue& found,
                          const TestSupport::JsonValue& manifest) {
  const double rate = manifest["input"]["rate"].AsNumber();
  double dropoutStart = -1.0;
  double dropoutSamples = 0.0;
  for (const TestSupport::JsonValue& event : manifest["events"].AsArray()) {
    if (event["type"].AsString() != "dropout") continue;
    dropoutStart = event["start"].AsNumber() * rate;
    dropoutSamples = event["seconds"].AsNumber() * rate;
  }
  ASSERT_GE(dropoutStart, 0.0) << "the manifest has no dropout";
  const double longHalfSamples = rate / 2400.0;
  bool plotted = false;
  for (const TestSupport::JsonValue& plot : found["plots"].AsArray()) {
    if (plot["event"].AsString() != "block") continue;
    const double start = plot["longest"]["start"].AsNumber();
    const double length = plot["longest"]["length"].AsNumber();
    if (start > dropoutStart - 2 * longHalfSamples && start < dropoutStart + 2 * longHalfSamples &&
        length > 0.8 * dropoutSamples && length < dropoutSamples + 4 * longHalfSamples) {
      plotted = true;
    }
  }
  EXPECT_TRUE(plotted) << "no block plot has the dropout at sample " << dropoutStart;
}

class TapeMapInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!browser_.Problem().empty()) GTEST_SKIP() << browser_.Problem();
    const Converted& tape = MapTape();
    ASSERT_EQ(tape.run.files.size(), 1u);
    ASSERT_NE(tape.run.files.front().find("<head>"), std::string::npos)
        << "no map written; standard error: " << tape.run.process.standardError;
    page_ = folder_.WriteText("map.html", Instrumented(tape.run.files.front()));
  }

  /// What the check script found, read from the document after the page ran. The page is
  /// opened once for all the tests that read it.
  TestSupport::JsonValue PageFindings() {
    static std::optional<TestSupport::RunResult> dumped;
    if (!dumped) dumped = browser_.DumpDom(page_);
    const TestSupport::RunResult& run = *dumped;
    const std::string problem = TestSupport::HeadlessChromium::StartProblem(run);
    if (!problem.empty()) {
      skipped_ = problem;
      return {};
    }
    const std::optional<std::string> text =
        TestSupport::ElementText(run.standardOutput, "map-check");
    if (!text) {
      ADD_FAILURE() << "the check script wrote nothing: the page's script stopped early?\n"
                    << run.standardOutput.substr(0, 2000);
      return {};
    }
    return TestSupport::ParseJson(*text);
  }

  TestSupport::HeadlessChromium browser_;
  TestSupport::TempDir folder_;
  std::filesystem::path page_;
  std::string skipped_;
};

TEST_F(TapeMapInBrowser, DrawsTheBlocksOfTheUefWithTheirStatesWithoutAnError) {
  const TestSupport::JsonValue found = PageFindings();
  if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  ASSERT_FALSE(found.IsNull());
  for (const TestSupport::JsonValue& error : found["errors"].AsArray()) {
    ADD_FAILURE() << "page error: " << error.AsString();
  }

  // One drawn block per data chunk of the UEF, in the same order. The good ones are the
  // manifest's undamaged blocks, with the names and numbers of their headers in the UEF; the
  // defective ones are what the dropout left of its block, the first named after it.
  const Converted& tape = MapTape();
  const auto chunks = TestSupport::ChunksWithId(tape.run.uef, TestSupport::kUefImplicitDataChunk);
  const std::vector<TestSupport::JsonValue>& blocks = found["blocks"].AsArray();
  ASSERT_EQ(blocks.size(), chunks.size()) << EndToEnd::ChunkSummary(tape.run.uef);
  std::vector<std::string> wholeBlocks;
  std::string damaged;
  for (const TestSupport::ManifestBlock& block : TestSupport::ManifestBlocks(tape.manifest)) {
    if (block.kind != "bbc") continue;
    const std::string label = block.file + "/" + std::to_string(block.blockNumber.value_or(-1));
    if (block.damaged) {
      damaged = label;
    } else {
      wholeBlocks.push_back(label);
    }
  }
  ASSERT_FALSE(damaged.empty());
  std::vector<std::string> goodDrawn;
  std::vector<std::string> defectiveDrawn;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    EXPECT_EQ(blocks[i]["index"].AsInt(), static_cast<int>(i));
    EXPECT_GT(blocks[i]["width"].AsNumber(), 0.0);
    const std::string label = blocks[i]["name"].AsString() + "/" + blocks[i]["number"].AsString();
    const std::string state = blocks[i]["state"].AsString();
    if (state == "defective") {
      defectiveDrawn.push_back(label);
      continue;
    }
    EXPECT_EQ(state, "good");
    goodDrawn.push_back(label);
    const HeaderName header = ReadBBCHeader(chunks[i]->payload);
    EXPECT_EQ(label, header.name + "/" + std::to_string(header.number));
  }
  EXPECT_EQ(goodDrawn, wholeBlocks);
  ASSERT_FALSE(defectiveDrawn.empty());
  EXPECT_EQ(defectiveDrawn.front(), damaged);
}

TEST_F(TapeMapInBrowser, MarksThePhaseChangeAndPlotsThePulsesAroundItAndTheBadBlock) {
  const TestSupport::JsonValue found = PageFindings();
  if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  ASSERT_FALSE(found.IsNull());
  const Converted& tape = MapTape();
  const std::string flipSample =
      std::to_string(tape.manifest["phase"]["changes"].AsArray()[0].AsArray()[0].AsInt());

  const std::vector<TestSupport::JsonValue>& changes = found["phaseChanges"].AsArray();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_NE(changes[0].AsString().find("from sample " + flipSample), std::string::npos)
      << changes[0].AsString();

  bool blockPlot = false;
  bool phasePlot = false;
  bool phaseHint = false;
  for (const TestSupport::JsonValue& plot : found["plots"].AsArray()) {
    const std::string text = plot["text"].AsString();
    // Hundreds of half waves around each event, thinned to at most the kept points.
    EXPECT_GT(plot["dots"].AsInt(), 200) << text;
    if (plot["event"].AsString() == "block") blockPlot = true;
    // After the dropout's gap no good block was read, but the other phase there was tried and
    // reads no more good blocks (a dropout spoilt the block, not the phase): no advice.
    if (text.find("if the phase flipped in the gap before it, type -w ") != std::string::npos) {
      phaseHint = true;
    }
    if (plot["event"].AsString() == "phase") {
      phasePlot = true;
      EXPECT_NE(text.find("-w " + flipSample + " 180"), std::string::npos) << text;
    }
  }
  EXPECT_TRUE(blockPlot);
  EXPECT_TRUE(phasePlot);
  EXPECT_FALSE(phaseHint);
}

TEST_F(TapeMapInBrowser, ClickingABlockShowsItsDetails) {
  const TestSupport::JsonValue found = PageFindings();
  if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  ASSERT_FALSE(found.IsNull());
  const std::string before = found["detailsBefore"].AsString();
  const std::string details = found["details"].AsString();
  EXPECT_EQ(before.find("HOLEY"), std::string::npos) << before;
  EXPECT_NE(details.find("HOLEY block 1 - defective"), std::string::npos) << details;
  for (const char* row : {"load address", "execution address", "data length", "check (CRC)",
                          "start sample", "end sample", "The LOG about it:"}) {
    EXPECT_NE(details.find(row), std::string::npos) << row << " in " << details;
  }
  EXPECT_EQ(found["selected"].AsInt(), 1);
}

TEST_F(TapeMapInBrowser, NeedsNothingFromOutsideItsOwnFile) {
  const std::string& page = MapTape().run.files.front();
  for (const char* outside : {" src=", "<link", "@import", "url(", "https://", "fetch("}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
}

TEST_F(TapeMapInBrowser, ScreenshotShowsTheTape) {
  const std::filesystem::path png = folder_.File("map.png");
  const TestSupport::RunResult run = browser_.Screenshot(page_, png, 1280, 900);
  const std::string problem = TestSupport::HeadlessChromium::StartProblem(run);
  if (!problem.empty()) GTEST_SKIP() << problem;
  ASSERT_TRUE(std::filesystem::exists(png)) << run.standardError;
  const std::vector<std::uint8_t> bytes = TestSupport::ReadFileBytes(png);
  const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G'};
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), bytes.begin()));
  // The IHDR chunk's width and height, big-endian.
  const auto be32 = [&bytes](std::size_t at) {
    return (static_cast<std::uint32_t>(bytes[at]) << 24) | (bytes[at + 1] << 16) |
           (bytes[at + 2] << 8) | bytes[at + 3];
  };
  EXPECT_EQ(be32(16), 1280u);
  EXPECT_EQ(be32(20), 900u);
}

// The page holds its tones, gaps and security waves in a short form of its own; read back,
// they are those of the JSON report of the same run, item for item.
TEST_F(TapeMapInBrowser, ReadsTheTonesGapsAndSecurityWavesOfTheReport) {
  const TestSupport::JsonValue found = PageFindings();
  if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  ASSERT_FALSE(found.IsNull());
  ASSERT_TRUE(MapTape().run.report.has_value());
  const TestSupport::JsonValue report = TestSupport::ParseJson(*MapTape().run.report);
  struct Lane {
    const char* page;
    const char* report;
    std::vector<const char*> fields;
  };
  const std::vector<Lane> lanes = {
      {"carriers", "carriers", {"start_sample", "end_sample", "waves", "dummy_byte"}},
      {"gaps", "gaps", {"start_sample", "end_sample"}},
      {"security", "security_waves", {"sample", "waves"}}};
  for (const Lane& lane : lanes) {
    SCOPED_TRACE(lane.page);
    const std::vector<TestSupport::JsonValue>& drawn = found["lanes"][lane.page].AsArray();
    const std::vector<TestSupport::JsonValue>& reported = report[lane.report].AsArray();
    ASSERT_FALSE(reported.empty());
    ASSERT_EQ(drawn.size(), reported.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      for (std::size_t f = 0; f < lane.fields.size(); ++f) {
        const TestSupport::JsonValue& want = reported[i][lane.fields[f]];
        const TestSupport::JsonValue& got = drawn[i].AsArray()[f];
        if (want.GetKind() == TestSupport::JsonValue::Kind::kBoolean) {
          EXPECT_EQ(got.AsBoolean(), want.AsBoolean()) << i << " " << lane.fields[f];
        } else {
          EXPECT_EQ(got.AsNumber(), want.AsNumber()) << i << " " << lane.fields[f];
        }
      }
    }
  }
}

TEST_F(TapeMapInBrowser, PlotsTheDropoutWhereTheRecordingHasIt) {
  const TestSupport::JsonValue found = PageFindings();
  if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  ASSERT_FALSE(found.IsNull());
  ExpectDropoutPlotted(found, MapTape().manifest);
}

// The converter's own choices, on recordings converted with -m alone: every change it chose is
// on the tape (dashed), in the list of changes and plotted, each with the option that makes it,
// and together the options are those the LOG gives for the choice.
struct AutomaticCase {
  const char* name;
  const char* recording;
  /// "phase" or "baud".
  const char* kind;
  /// The LOG line that says what was chosen, up to the options.
  const char* logLineStart;
};

class AutomaticChoiceOnTheMap : public ::testing::TestWithParam<AutomaticCase> {};

TEST_P(AutomaticChoiceOnTheMap, ShowsEachChangeWithTheOptionThatRepeatsIt) {
  const AutomaticCase& row = GetParam();
  const TestSupport::HeadlessChromium browser;
  if (!browser.Problem().empty()) GTEST_SKIP() << browser.Problem();
  const OpenedMap& map = OpenMap(EndToEnd::Edition::kStandard, row.recording, {});
  if (!map.startProblem.empty()) GTEST_SKIP() << map.startProblem;
  ASSERT_TRUE(map.failure.empty()) << map.failure;
  const TestSupport::JsonValue& found = map.found;
  for (const TestSupport::JsonValue& error : found["errors"].AsArray()) {
    ADD_FAILURE() << "page error: " << error.AsString();
  }

  // The choice reads every block, and the page draws them all.
  const auto chunks = TestSupport::ChunksWithId(map.run.uef, TestSupport::kUefImplicitDataChunk);
  ASSERT_EQ(found["blocks"].AsArray().size(), chunks.size());
  for (const TestSupport::JsonValue& block : found["blocks"].AsArray()) {
    EXPECT_EQ(block["state"].AsString(), "good");
  }

  std::string options;
  for (const std::string& line : EndToEnd::Lines(map.run.log)) {
    if (line.rfind(row.logLineStart, 0) == 0) options = line.substr(std::strlen(row.logLineStart));
  }
  ASSERT_FALSE(options.empty()) << "no line \"" << row.logLineStart << "\" in the LOG";
  ASSERT_EQ(options.back(), '.');
  options.pop_back();
  EXPECT_EQ(found["automaticOptions"].AsString(),
            "Chosen automatically; the same as " + options + ".");

  const std::string kind = row.kind;
  const std::string letter = kind == "phase" ? "-w " : "-y ";
  std::vector<std::string> listed;
  for (const TestSupport::JsonValue& change : found["changes"].AsArray()) {
    if (change["kind"].AsString() != kind) continue;
    EXPECT_EQ(change["origin"].AsString(), "automatic");
    EXPECT_EQ(change["how"].AsString(), "chosen automatically");
    listed.push_back(change["option"].AsString());
  }
  std::string joined;
  for (const std::string& option : listed) joined += (joined.empty() ? "" : " ") + option;
  EXPECT_EQ(joined, options);

  std::vector<std::string> marked;
  for (const TestSupport::JsonValue& mark : found["marks"].AsArray()) {
    if (mark["kind"].AsString() != kind) continue;
    EXPECT_EQ(mark["origin"].AsString(), "automatic");
    EXPECT_TRUE(mark["dashed"].AsBoolean());
    marked.push_back(mark["title"].AsString());
  }
  ASSERT_EQ(marked.size(), listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_NE(marked[i].find("(automatic; " + listed[i] + ")"), std::string::npos) << marked[i];
  }

  std::vector<std::string> hints;
  for (const TestSupport::JsonValue& plot : found["plots"].AsArray()) {
    if (plot["event"].AsString() != kind) continue;
    EXPECT_EQ(plot["origin"].AsString(), "automatic");
    EXPECT_GT(plot["dots"].AsInt(), 200);
    hints.push_back(plot["hint"].AsString());
  }
  ASSERT_EQ(hints.size(), listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(hints[i], "chosen automatically; the same as " + listed[i]);
  }

  // What the options say agrees with the recording: a phase change lies in the gap where the
  // tape flipped; the blocks read at 300 baud are the tape's 300-baud blocks.
  const TestSupport::JsonValue manifest =
      TestSupport::ReadJsonFile(kDataDir / (std::string(row.recording) + ".manifest.json"));
  if (kind == "phase") {
    const TestSupport::JsonValue* flip = nullptr;
    for (const TestSupport::JsonValue& event : manifest["events"].AsArray()) {
      if (event["type"].AsString() == "phase_flip") flip = &event;
    }
    ASSERT_NE(flip, nullptr);
    for (const TestSupport::JsonValue& change : found["changes"].AsArray()) {
      if (change["kind"].AsString() != kind) continue;
      EXPECT_GT(change["sample"].AsNumber(), (*flip)["gap_first_sample"].AsNumber());
      EXPECT_LT(change["sample"].AsNumber(), (*flip)["gap_end_sample"].AsNumber());
    }
  } else {
    std::vector<int> tapeBauds;
    for (const TestSupport::JsonValue& event : manifest["events"].AsArray()) {
      if (event["type"].AsString() == "block" && event["kind"].AsString() == "bbc") {
        tapeBauds.push_back(event["baud"].AsInt());
      }
    }
    std::vector<int> drawnBauds;
    for (const TestSupport::JsonValue& baud : found["bauds"].AsArray()) {
      drawnBauds.push_back(baud.AsInt());
    }
    EXPECT_EQ(drawnBauds, tapeBauds);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, AutomaticChoiceOnTheMap,
    ::testing::Values(AutomaticCase{"PhaseFlipBetweenFiles",
                                    "realworld/phase_flip/phase_flip_csw.csw", "phase",
                                    "Phase shift chosen automatically; the same as "},
                      AutomaticCase{"SlowFileBetweenFastOnes",
                                    "realworld/baud300_middle/baud300_middle_csw.csw", "baud",
                                    "Baud rate chosen automatically; the same as "}),
    [](const ::testing::TestParamInfo<AutomaticCase>& row) { return row.param.name; });

// The Pellino edition's map of a tape with a dropout: the blocks of its UEF with their states,
// the dropout plotted where it lies, a click on the defective block, and the expected phase it
// chose for itself among the settings.
TEST(PellinoMapInBrowser, DrawsItsBlocksAndPlotsTheDropout) {
  const TestSupport::HeadlessChromium browser;
  if (!browser.Problem().empty()) GTEST_SKIP() << browser.Problem();
  const std::string recording = "tapesynth/dropout/dropout.csw";
  const OpenedMap& map = OpenMap(EndToEnd::Edition::kPellino, recording, {});
  if (!map.startProblem.empty()) GTEST_SKIP() << map.startProblem;
  ASSERT_TRUE(map.failure.empty()) << map.failure;
  const TestSupport::JsonValue& found = map.found;
  for (const TestSupport::JsonValue& error : found["errors"].AsArray()) {
    ADD_FAILURE() << "page error: " << error.AsString();
  }

  // This edition writes only the blocks it read whole: they are the UEF's data chunks, in
  // order, and the manifest's undamaged blocks; the map draws the defective ones besides.
  const auto chunks = TestSupport::ChunksWithId(map.run.uef, TestSupport::kUefImplicitDataChunk);
  const TestSupport::JsonValue manifest =
      TestSupport::ReadJsonFile(kDataDir / (recording + ".manifest.json"));
  std::vector<std::string> wholeBlocks;
  for (const TestSupport::ManifestBlock& block : TestSupport::ManifestBlocks(manifest)) {
    if (block.kind == "bbc" && !block.damaged) {
      wholeBlocks.push_back(block.file + "/" + std::to_string(block.blockNumber.value_or(-1)));
    }
  }
  std::vector<std::string> written;
  for (const TestSupport::UefChunk* chunk : chunks) {
    const HeaderName header = ReadBBCHeader(chunk->payload);
    written.push_back(header.name + "/" + std::to_string(header.number));
  }
  EXPECT_EQ(written, wholeBlocks) << EndToEnd::ChunkSummary(map.run.uef);
  std::vector<std::string> goodDrawn;
  int defectiveDrawn = 0;
  for (const TestSupport::JsonValue& block : found["blocks"].AsArray()) {
    const std::string state = block["state"].AsString();
    if (state == "defective") {
      ++defectiveDrawn;
      continue;
    }
    EXPECT_EQ(state, "good");
    goodDrawn.push_back(block["name"].AsString() + "/" + block["number"].AsString());
  }
  EXPECT_EQ(goodDrawn, wholeBlocks);
  EXPECT_GT(defectiveDrawn, 0);
  ExpectDropoutPlotted(found, manifest);
  // This edition has no change points: no plot offers the standard edition's -w.
  for (const TestSupport::JsonValue& plot : found["plots"].AsArray()) {
    EXPECT_EQ(plot["text"].AsString().find("-w "), std::string::npos) << plot["text"].AsString();
  }

  EXPECT_NE(found["details"].AsString().find("HOLEY block 1 - defective"), std::string::npos)
      << found["details"].AsString();
  bool editionShown = false;
  bool phaseShown = false;
  for (const TestSupport::JsonValue& setting : found["settings"].AsArray()) {
    if (setting.AsString() == "edition|Pellino|default") editionShown = true;
    // The look at the recording finds +0 in no doubt here, so the expected phase stays the
    // default and no trial reading is made.
    if (setting.AsString().rfind("expected phase shift|", 0) == 0) {
      EXPECT_EQ(setting.AsString(), "expected phase shift|+0|default");
      phaseShown = true;
    }
  }
  EXPECT_TRUE(editionShown);
  EXPECT_TRUE(phaseShown);
}

// Blocks the recovery reading brought back are drawn in a colour of their own, the one the
// legend gives for them, and their details say how they were read; every other block keeps the
// colour of its state. The CSW file cut from a hissy recording loses both blocks to the first
// reading of either edition.
TEST(RecoveredBlocksOnTheMap, AreDrawnInTheLegendsColourWithHowTheyWereRead) {
  const TestSupport::HeadlessChromium browser;
  if (!browser.Problem().empty()) GTEST_SKIP() << browser.Problem();
  for (const EndToEnd::Edition edition :
       {EndToEnd::Edition::kStandard, EndToEnd::Edition::kPellino}) {
    SCOPED_TRACE(edition == EndToEnd::Edition::kStandard ? "standard" : "Pellino");
    const OpenedMap& map = OpenMap(edition, "recovery/worn.snr10.csw", {});
    if (!map.startProblem.empty()) GTEST_SKIP() << map.startProblem;
    ASSERT_TRUE(map.failure.empty()) << map.failure;
    const TestSupport::JsonValue& found = map.found;
    for (const TestSupport::JsonValue& error : found["errors"].AsArray()) {
      ADD_FAILURE() << "page error: " << error.AsString();
    }
    const std::string swatch = found["readAgainSwatch"].AsString();
    ASSERT_FALSE(swatch.empty()) << "no legend entry for blocks read again";
    std::vector<std::string> readAgain;
    for (const TestSupport::JsonValue& block : found["blocks"].AsArray()) {
      const std::string label = block["name"].AsString() + "/" + block["number"].AsString();
      if (block["recovery"].AsString().empty()) {
        EXPECT_NE(block["fill"].AsString(), swatch) << label;
        continue;
      }
      readAgain.push_back(label);
      EXPECT_EQ(block["recovery"].AsString(), "recovery reading") << label;
      EXPECT_EQ(block["state"].AsString(), "good") << label;
      EXPECT_EQ(block["fill"].AsString(), swatch) << label;
    }
    EXPECT_EQ(readAgain, (std::vector<std::string>{"WORN/0", "WORN/1"}));
    const std::string details = found["readAgainDetails"].AsString();
    EXPECT_NE(details.find("recovery reading, confidence "), std::string::npos) << details;
  }
}

}  // namespace
