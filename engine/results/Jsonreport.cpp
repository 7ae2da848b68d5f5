// The JSON report's text and its careful writing. Results stage.
#include "engine/results/Jsonreport.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/Files.h"

namespace Results_ns {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kLogEndingLetters = 3;

template <class T>
Json Optional(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json Place(std::uint64_t sample, std::uint32_t rate) {
  return Json(TapeTime(sample, rate));
}

Json InputObject(const InputFacts& input) {
  Json object;
  object["name"] = input.name;
  object["kind"] = input.kind;
  object["sampling_rate"] = input.samplingRate;
  object["samples"] = input.samples;
  object["seconds"] = input.samplingRate == 0 ? 0.0
                                              : static_cast<double>(input.samples) /
                                                    static_cast<double>(input.samplingRate);
  object["peak_dbfs"] = Optional(input.peakDbfs);
  object["channel"] = Optional(input.channel);
  object["sample_format"] = Optional(input.sampleFormat);
  object["channels"] = Optional(input.channels);
  object["channel_reason"] = Optional(input.channelReason);
  object["lossy"] = input.lossy;
  return object;
}

Json BlockObject(std::size_t index, const BlockFound& block, std::uint32_t rate) {
  Json object;
  object["index"] = index;
  object["kind"] = BlockKindName(block.kind);
  object["format"] = block.format;
  object["baud_rate"] = block.baudRate;
  object["file_name"] = Optional(block.fileName);
  object["block_number"] = Optional(block.blockNumber);
  object["load_address"] = Optional(block.loadAddress);
  object["execution_address"] = Optional(block.executionAddress);
  object["data_length"] = Optional(block.dataLength);
  object["flags"] = Optional(block.flags);
  object["last_block"] = block.lastBlock;
  object["check"] = CheckStateName(block.check);
  object["state"] = BlockStateName(block.state);
  object["bytes_read"] = block.bytesRead;
  object["start_sample"] = block.startSample;
  object["end_sample"] = block.endSample;
  object["start_time"] = Place(block.startSample, rate);
  object["chunk_offset"] = Optional(block.chunkOffset);
  object["file"] = Optional(block.file);
  return object;
}

Json FileObject(const FileFound& file) {
  Json object;
  object["name"] = file.name;
  object["load_address"] = Optional(file.loadAddress);
  object["execution_address"] = Optional(file.executionAddress);
  object["length"] = file.length;
  object["blocks"] = file.blocks;
  object["good_blocks"] = file.goodBlocks;
  object["defective_blocks"] = file.defectiveBlocks;
  object["missing_blocks"] = file.missingBlocks;
  object["complete"] = file.ended && file.defectiveBlocks == 0 && file.missingBlocks == 0;
  return object;
}

Json CountsObject(const Counts& counts) {
  Json object;
  object["blocks"] = counts.blocks;
  object["good_blocks"] = counts.goodBlocks;
  object["defective_blocks"] = counts.defectiveBlocks;
  object["missing_blocks"] = counts.missingBlocks;
  object["recovered_pieces"] = counts.recoveredPieces;
  object["files"] = counts.files;
  object["complete_files"] = counts.completeFiles;
  object["carriers"] = counts.carriers;
  object["carrier_waves"] = counts.carrierWaves;
  object["gaps"] = counts.gaps;
  object["security_runs"] = counts.securityRuns;
  object["waves_read"] = counts.wavesRead >= 0 ? Json(counts.wavesRead) : Json(nullptr);
  return object;
}

}  // namespace

std::string ReportName(const std::string& logName) {
  const std::size_t keep =
      logName.size() >= kLogEndingLetters ? logName.size() - kLogEndingLetters : 0;
  return logName.substr(0, keep) + "json";
}

std::string ReportText(const TapeFindings& findings, const ReportContext& context) {
  const std::uint32_t rate = findings.Input().samplingRate;
  Json report;
  report["report_format"] = kReportFormatVersion;
  report["program"] = {{"name", context.pellino ? "KasprelPe" : "Kasprel"},
                       {"edition", context.pellino ? "pellino" : "standard"},
                       {"banner", context.banner},
                       {"version", context.version}};
  report["input"] = InputObject(findings.Input());
  report["output"] = {{"uef", context.uefName},
                      {"uef_written", context.uefWritten},
                      {"compressed", context.compressed},
                      {"log", context.logName}};
  Json settings = Json::array();
  for (const Setting& setting : findings.Settings()) {
    settings.push_back(
        {{"name", setting.name}, {"value", setting.value}, {"origin", setting.origin}});
  }
  report["settings"] = settings;
  report["interruption"] = findings.Interruption()
                               ? Json{{"signal", findings.Interruption()->signal},
                                      {"name", findings.Interruption()->name}}
                               : Json(nullptr);

  Json carriers = Json::array();
  for (const CarrierFound& carrier : findings.Carriers()) {
    carriers.push_back({{"start_sample", carrier.startSample},
                        {"end_sample", carrier.endSample},
                        {"start_time", Place(carrier.startSample, rate)},
                        {"waves", carrier.waves},
                        {"dummy_byte", carrier.dummyByte}});
  }
  report["carriers"] = carriers;
  Json gaps = Json::array();
  for (const GapFound& gap : findings.Gaps()) {
    gaps.push_back({{"start_sample", gap.startSample},
                    {"end_sample", gap.endSample},
                    {"start_time", Place(gap.startSample, rate)},
                    {"seconds", gap.seconds}});
  }
  report["gaps"] = gaps;
  Json security = Json::array();
  for (const SecurityWavesFound& run : findings.SecurityWaves()) {
    security.push_back(
        {{"sample", run.sample}, {"time", Place(run.sample, rate)}, {"waves", run.waves}});
  }
  report["security_waves"] = security;
  Json phases = Json::array();
  for (const PhaseChangeFound& change : findings.PhaseChanges()) {
    phases.push_back({{"sample", change.sample},
                      {"time", Place(change.sample, rate)},
                      {"degrees", change.degrees},
                      {"origin", change.origin}});
  }
  report["phase_changes"] = phases;
  Json bauds = Json::array();
  for (const BaudRateChangeFound& change : findings.BaudRateChanges()) {
    bauds.push_back({{"sample", change.sample},
                     {"time", Place(change.sample, rate)},
                     {"block", change.block},
                     {"baud_rate", change.baudRate},
                     {"origin", change.origin}});
  }
  report["baud_rate_changes"] = bauds;
  Json blocks = Json::array();
  for (std::size_t i = 0; i < findings.Blocks().size(); ++i) {
    blocks.push_back(BlockObject(i, findings.Blocks()[i], rate));
  }
  report["blocks"] = blocks;
  Json files = Json::array();
  for (const FileFound& file : findings.Files()) files.push_back(FileObject(file));
  report["files"] = files;
  Json missing = Json::array();
  for (const MissingBlock& hole : findings.Missing()) {
    missing.push_back({{"file", hole.file},
                       {"block_number", hole.blockNumber},
                       {"sample", hole.sample},
                       {"time", Place(hole.sample, rate)}});
  }
  report["missing_blocks"] = missing;
  Json warnings = Json::array();
  for (const Warning& warning : findings.Warnings()) {
    warnings.push_back({{"kind", warning.kind},
                        {"text", warning.text},
                        {"sample", Optional(warning.sample)},
                        {"time", warning.sample ? Place(*warning.sample, rate) : Json(nullptr)}});
  }
  report["warnings"] = warnings;
  report["counts"] = CountsObject(findings.Totals());
  report["exit_status"] = context.exitStatus;
  // Names and texts from the tape are kept printable, but a name from the command line may
  // hold any bytes: those that are not UTF-8 are replaced rather than refused.
  return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<std::string> WriteReportFile(const std::string& name, const std::string& text) {
  const std::string target = Platform_ns::FileBehind(name);
  if (Platform_ns::KindOf(target) == Platform_ns::FileKind::kDirectory) {
    return "Could not write the report " + name + ": a folder has that name";
  }
  std::string temporary;
  const int file = Platform_ns::CreateUniqueFile(target + ".", "", temporary);
  if (file < 0) {
    return "Could not create the report " + name + ": " + std::strerror(errno);
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  bool written = Platform_ns::WriteAllBytes(file, bytes, text.size());
  written = Platform_ns::SyncToDrive(file) && written;
  written = Platform_ns::CloseFile(file) && written;
  if (!written || Platform_ns::RenameOver(temporary, target)) {
    Platform_ns::RemoveFile(temporary);
    return "Could not write the report " + name;
  }
  return std::nullopt;
}

}  // namespace Results_ns
