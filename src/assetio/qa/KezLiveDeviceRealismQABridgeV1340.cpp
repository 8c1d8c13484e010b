#include "assetio/qa/KezLiveDeviceRealismQABridgeV1340.h"

#include <system_error>

#include "assetio/realism/KezAnatomicalRealismAuditorV1310.h"
#include "assetio/realism/KezDeepVisionOCRRealismCriticV1310.h"
#include "assetio/realism/KezVisualPhotorealismAuditorV1310.h"
#include "assetio/realism/RealismJson.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/StandardFolders.h"
#include "platform/foundation/Thermal.h"

namespace KezLiveDeviceRealismQABridgeV1340 {
namespace {

// Both entry points reach these limits through ocrAudit, so a live frame and a checkpoint frame
// are held to the same contrast and clutter bounds.
constexpr double kMinContrast = 2.6;
constexpr double kMaxCentralClutter = 0.16;
constexpr std::int64_t kMinPassingCheckpoints = 5;

// An absent directory selects the default QA folder. The result of creating a given one is
// discarded, so the returned path may not exist; the writes that follow then fail and are handled
// one by one.
std::filesystem::path folderFor(const std::optional<std::filesystem::path>& outputDirectory) {
  if (!outputDirectory) return qaDirectoryURL();
  (void)platform::createDirectories(*outputDirectory);
  return *outputDirectory;
}

void removeIgnoringErrors(const std::filesystem::path& path) {
  // The error_code overload keeps remove from throwing on a filesystem error; a file that does not
  // exist is not an error for it.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The PNG written as the pixels are (an opaque frame without an alpha channel); on failure no
// file of that name is left behind.
bool writeFramePNG(const std::filesystem::path& path, const RasterImage& image) {
  if (writePngImageAsItIs(path, image)) return true;
  removeIgnoringErrors(path);
  return false;
}

// Replaces the report atomically; a report that cannot be encoded or written takes the earlier
// run's report of that name away with it.
template <class Record>
void writeReport(const std::filesystem::path& path, const Record& record) {
  const auto text = realism_json::prettySortedText(toJson(record));
  // The text is tested first, so it is dereferenced only when the encoding succeeded.
  if (!text || !platform::writeFileAtomically(path, *text)) removeIgnoringErrors(path);
}

// Judges the text stored in the telemetry, not the machine's state at this moment. Any other word,
// including an empty string, fails.
bool thermalGate(const KezLiveDeviceTelemetryV1340& telemetry) {
  return telemetry.thermalState == "nominal" || telemetry.thermalState == "fair";
}

// NaN on either side fails.
bool fpsGate(const KezLiveDeviceTelemetryV1340& telemetry, double minFPS) {
  // The bound is inclusive: 60.0 measured against a minimum of 60 passes.
  return minFPS <= telemetry.measuredFPS;
}

KezDeepVisionOCRReportV1310 ocrAudit(const RasterImage& image, const std::string& name) {
  return KezDeepVisionOCRRealismCriticV1310::auditImage(image, name, true, kMinContrast, kMaxCentralClutter,
                                                        true);
}

}  // namespace

std::filesystem::path qaDirectoryURL() {
  const auto documents = platform::documentsFolder();
  const std::filesystem::path folder = (documents ? *documents : platform::temporaryFolder()) / kQAFolderName;
  (void)platform::createDirectories(folder);
  return folder;
}

std::string currentThermalStateString() {
  return std::string(platform::thermalStateText(platform::currentThermalState()));
}

std::string checkpointPNGFilename(std::int64_t index, std::string_view checkpointName) {
  std::string name;
  for (std::size_t i = 0; i < checkpointName.size(); ++i) {
    const char c = checkpointName[i];
    // A pair of dots becomes one underscore and the extra ++i consumes the second dot, so "a..b"
    // gives "a_b" while "v1.2" keeps its dot. In "..." the pair goes first and the last dot stays,
    // giving "_.".
    if (c == '.' && i + 1 < checkpointName.size() && checkpointName[i + 1] == '.') {
      name += '_';
      ++i;
    } else if (c == ' ' || c == '/' || c == '\\' || c == '\0') {
      name += '_';
    } else {
      name += c;
    }
  }
  // Different names can sanitize to the same text ("a b" and "a/b" both give "a_b"); the index
  // keeps their files apart within a run.
  return "kez_live_ckpt_" + platform::formatDecimalInt(index) + "_" + name + ".png";
}

// Reads the telemetry, the three reports and the overall verdict from the scorecard, so these must
// be set before the call. The blowout fraction is scaled to percent: 0.004 prints as 0.4%.
std::string summaryLineFor(const KezLiveDeviceRealismScorecardV1340& s) {
  return "[" + s.telemetry.gameTitle + "] " + s.telemetry.deviceModel + " | " +
         platform::formatFixed(s.telemetry.measuredFPS, 1) + " FPS (" + s.telemetry.thermalState +
         ") | Blowout=" + platform::formatFixed(s.photorealReport.blownOutWhiteFraction * 100, 1) +
         "% | Detail=" + platform::formatFixed(s.photorealReport.microTextureGradientScore, 3) +
         " | OCR(overlaps=" + platform::formatDecimalInt(s.ocrReport.overlapPairs) + ",leaks=" +
         platform::formatDecimalInt(static_cast<std::int64_t>(s.ocrReport.forbiddenJargonLeaks.size())) +
         ") | Anat=" + (s.anatomicalReport.passed ? "CLEAN" : "FAIL") + " -> " +
         (s.passedAllLiveDeviceGates ? "PASS" : "FAIL");
}

KezLiveDeviceRealismScorecardV1340 evaluateAndPersistLiveFrame(
    const RasterImage& cgImage, const KezLiveDeviceTelemetryV1340& telemetry,
    const std::vector<KezAnatomicalEventRecordV1310>& anatomicalEvents,
    const std::optional<std::filesystem::path>& outputDirectory, double minFPS) {
  const std::filesystem::path folder = folderFor(outputDirectory);
  writeFramePNG(folder / kLiveFramePNG, cgImage);

  KezLiveDeviceRealismScorecardV1340 s;
  s.telemetry = telemetry;
  s.ocrReport = ocrAudit(cgImage, kLiveFramePNG);
  s.photorealReport = KezVisualPhotorealismAuditorV1310::auditFrame(cgImage, kLiveFramePNG);
  s.anatomicalReport = KezAnatomicalRealismAuditorV1310::audit(anatomicalEvents);
  s.thermalGatePassed = thermalGate(telemetry);
  s.fpsGatePassed = fpsGate(telemetry, minFPS);
  s.passedAllLiveDeviceGates = s.ocrReport.passed && s.photorealReport.passed && s.anatomicalReport.passed &&
                               s.thermalGatePassed && s.fpsGatePassed;
  // Must follow the verdict, which supplies the closing PASS or FAIL, and precede writeReport, so
  // that the JSON carries the line.
  s.summaryLine = summaryLineFor(s);
  writeReport(folder / kLiveReportJSON, s);
  return s;
}

KezMultiCheckpointRealismReportV1470 evaluateAndPersistMultiCheckpointSuite(
    const std::vector<Checkpoint>& checkpoints, const KezLiveDeviceTelemetryV1340& telemetry,
    const std::vector<KezAnatomicalEventRecordV1310>& anatomicalEvents,
    const std::optional<std::filesystem::path>& outputDirectory, double minFPS) {
  const std::filesystem::path folder = folderFor(outputDirectory);
  KezMultiCheckpointRealismReportV1470 report;
  report.telemetry = telemetry;
  // Advances for each checkpoint, even one whose PNG fails, so the number in a file name is the
  // position in the list.
  std::int64_t index = 1;
  for (const Checkpoint& checkpoint : checkpoints) {
    const std::string file = checkpointPNGFilename(index++, checkpoint.name);
    const bool written = writeFramePNG(folder / file, checkpoint.cgImage);
    const auto ocr = ocrAudit(checkpoint.cgImage, file);
    const auto photo = KezVisualPhotorealismAuditorV1310::auditFrame(checkpoint.cgImage, file);
    KezCheckpointAuditV1470 audit;
    audit.checkpointName = checkpoint.name;
    // The empty name only records the failed write; the frame is still audited and can still pass.
    audit.pngFilename = written ? file : std::string();
    audit.blowoutFraction = photo.blownOutWhiteFraction;
    audit.microDetail = photo.microTextureGradientScore;
    audit.ocrOverlaps = ocr.overlapPairs;
    audit.ocrLeaks = static_cast<std::int64_t>(ocr.forbiddenJargonLeaks.size());
    // Covers the two image audits alone. The event log and the telemetry gates belong to the whole
    // set and are applied once, after the loop.
    audit.passed = ocr.passed && photo.passed;
    if (audit.passed) ++report.passedCount;
    report.checkpoints.push_back(std::move(audit));
  }
  // Only the verdict is kept; the violation texts do not go into this report.
  report.anatomicalPassed = KezAnatomicalRealismAuditorV1310::audit(anatomicalEvents).passed;
  report.thermalGatePassed = thermalGate(telemetry);
  report.fpsGatePassed = fpsGate(telemetry, minFPS);
  report.totalCount = static_cast<std::int64_t>(checkpoints.size());
  // With six checkpoints of which five pass, the minimum is met but 5 != 6 fails the set. An empty
  // list would satisfy 0 == 0, and it is the minimum that fails it.
  report.allCheckpointsPassed = report.totalCount >= kMinPassingCheckpoints &&
                                report.passedCount == report.totalCount && report.anatomicalPassed &&
                                report.fpsGatePassed && report.thermalGatePassed;
  writeReport(folder / kCheckpointReportJSON, report);
  return report;
}

}  // namespace KezLiveDeviceRealismQABridgeV1340
