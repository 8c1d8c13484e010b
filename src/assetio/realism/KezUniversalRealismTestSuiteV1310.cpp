#include "assetio/realism/KezUniversalRealismTestSuiteV1310.h"

#include "assetio/realism/KezAnatomicalRealismAuditorV1310.h"
#include "assetio/realism/KezDeepVisionOCRRealismCriticV1310.h"
#include "assetio/realism/KezVisualPhotorealismAuditorV1310.h"
#include "assetio/realism/RealismJson.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

// reportWriteError has no key here: it describes the attempt to save this very text and is known
// only afterwards.
nlohmann::ordered_json toJson(const KezUniversalRealismSuiteReportV1310& report) {
  nlohmann::ordered_json out;
  out["gameTitle"] = report.gameTitle;
  out["harnessVersion"] = report.harnessVersion;
  out["anatomicalReport"] = toJson(report.anatomicalReport);
  nlohmann::ordered_json ocr = nlohmann::ordered_json::array();
  for (const auto& r : report.ocrReports) ocr.push_back(toJson(r));
  out["ocrReports"] = std::move(ocr);
  nlohmann::ordered_json frames = nlohmann::ordered_json::array();
  for (const auto& r : report.frameReports) frames.push_back(toJson(r));
  out["frameReports"] = std::move(frames);
  // Written only when a sequence was audited, so a missing key means "not run" and not "failed".
  if (report.temporalReport) out["temporalReport"] = toJson(*report.temporalReport);
  out["selfTestTrapsPassed"] = report.selfTestTrapsPassed;
  out["realismScore100"] = report.realismScore100;
  out["passedAllRealismGates"] = report.passedAllRealismGates;
  return out;
}

namespace {

// Decodes the array under `key` item by item with `decode`, keeping the order. The first failing
// item ends the whole list with its error, so no partly filled list is returned.
template <class T>
platform::Result<std::vector<T>> requireList(const nlohmann::json& object, std::string_view key,
                                             platform::Result<T> (*decode)(const nlohmann::json&)) {
  using R = platform::Result<std::vector<T>>;
  auto array = GLOAM_TRY(platform::json::requireArray(object, key));
  std::vector<T> out;
  for (const auto& item : array) {
    auto decoded = GLOAM_TRY(decode(item));
    out.push_back(std::move(decoded));
  }
  return R::success(std::move(out));
}

platform::Result<KezAnatomicalAuditReportV1310> requireAnatomical(const nlohmann::json& o,
                                                                  std::string_view k) {
  auto field = GLOAM_TRY(platform::json::requireObject(o, k));
  return decodeAnatomicalAuditReport(field);
}
// Binds the item decoder, because FieldReader::read is given functions of an object and a key,
// while requireList needs a third argument. requireFrameList does the same for frames.
platform::Result<std::vector<KezDeepVisionOCRReportV1310>> requireOCRList(const nlohmann::json& o,
                                                                          std::string_view k) {
  return requireList(o, k, decodeDeepVisionOCRReport);
}
platform::Result<std::vector<KezPhotorealismFrameReportV1310>> requireFrameList(const nlohmann::json& o,
                                                                                std::string_view k) {
  return requireList(o, k, decodePhotorealismFrameReport);
}

}  // namespace

platform::Result<KezUniversalRealismSuiteReportV1310> decodeUniversalRealismSuiteReport(
    const nlohmann::json& value) {
  namespace json = platform::json;
  KezUniversalRealismSuiteReportV1310 report;
  json::FieldReader fields(value);
  fields.read(json::requireString, "gameTitle", report.gameTitle);
  fields.read(json::requireString, "harnessVersion", report.harnessVersion);
  fields.read(requireAnatomical, "anatomicalReport", report.anatomicalReport);
  fields.read(requireOCRList, "ocrReports", report.ocrReports);
  fields.read(requireFrameList, "frameReports", report.frameReports);
  // The nested decode below leaves this function directly on failure, without going through
  // finish. Testing failed() first keeps it from hiding an error from an earlier field. The
  // contains test is needed too, since reading a missing key of a const JSON object with [] is
  // undefined.
  if (!fields.failed() && value.is_object() && value.contains("temporalReport")) {
    auto temporal = GLOAM_TRY(decodeTemporalRealismReport(value["temporalReport"]));
    report.temporalReport = std::move(temporal);
  }
  fields.read(json::requireBool, "selfTestTrapsPassed", report.selfTestTrapsPassed);
  fields.read(json::requireInt64, "realismScore100", report.realismScore100);
  fields.read(json::requireBool, "passedAllRealismGates", report.passedAllRealismGates);
  return fields.finish(std::move(report));
}

namespace KezUniversalRealismTestSuiteV1310 {
namespace {

// The five weights add up to 100 (30 + 25 + 20 + 15 + 10); a changed weight has to be balanced by
// another to keep the score on that scale.
constexpr std::int64_t kAnatomicalPoints = 30;
constexpr std::int64_t kOCRPoints = 25;
constexpr std::int64_t kPhotorealPoints = 20;
constexpr std::int64_t kTemporalPoints = 15;
constexpr std::int64_t kTrapPoints = 10;
constexpr double kMinContrast = 2.6;
constexpr double kMaxClutter = 0.16;

template <class Report>
bool allPassed(const std::vector<Report>& reports) {
  // The loop alone would call an empty list passed. With this line, a suite given no images for an
  // area fails that gate.
  if (reports.empty()) return false;
  for (const Report& r : reports) {
    if (!r.passed) return false;
  }
  return true;
}

}  // namespace

KezUniversalRealismSuiteReportV1310 runFullSuite(
    std::string_view gameTitle, const std::vector<KezAnatomicalEventRecordV1310>& anatomicalEvents,
    const std::vector<std::filesystem::path>& ocrPNGURLs,
    const std::vector<std::filesystem::path>& photorealPNGURLs,
    const std::optional<TemporalFrames>& temporalFrames,
    const std::optional<std::filesystem::path>& outputJSONURL) {
  return runFullSuite(*platform::vision::systemTextRecognizer(), gameTitle, anatomicalEvents, ocrPNGURLs,
                      photorealPNGURLs, temporalFrames, outputJSONURL);
}

KezUniversalRealismSuiteReportV1310 runFullSuite(
    platform::vision::TextRecognizer& recognizer, std::string_view gameTitle,
    const std::vector<KezAnatomicalEventRecordV1310>& anatomicalEvents,
    const std::vector<std::filesystem::path>& ocrPNGURLs,
    const std::vector<std::filesystem::path>& photorealPNGURLs,
    const std::optional<TemporalFrames>& temporalFrames,
    const std::optional<std::filesystem::path>& outputJSONURL) {
  KezUniversalRealismSuiteReportV1310 report;
  report.gameTitle = std::string(gameTitle);
  report.harnessVersion = kHarnessVersion;
  report.anatomicalReport = KezAnatomicalRealismAuditorV1310::audit(anatomicalEvents);
  const auto anatomicalTrap = KezAnatomicalRealismAuditorV1310::runHeadDuplicationTrapSelfTest();
  const auto ocrTrap = KezDeepVisionOCRRealismCriticV1310::runSelfTestTrapCheck(recognizer);

  // The first listed image is the strict one, whether or not it could be read.
  for (std::size_t i = 0; i < ocrPNGURLs.size(); ++i) {
    const std::string name = ocrPNGURLs[i].filename().string();
    auto image = readPngImage(ocrPNGURLs[i]);
    if (!image) {
      KezDeepVisionOCRReportV1310 unreadable;
      unreadable.imageName = name;
      unreadable.recognitionError = "the image file cannot be read: " + image.error().message;
      report.ocrReports.push_back(std::move(unreadable));
      continue;
    }
    report.ocrReports.push_back(KezDeepVisionOCRRealismCriticV1310::auditImage(
        recognizer, image.value(), name, true, kMinContrast, kMaxClutter, i > 0));
  }
  for (const auto& url : photorealPNGURLs) {
    auto image = readPngImage(url);
    if (!image) {
      KezPhotorealismFrameReportV1310 unreadable;
      unreadable.imageName = url.filename().string();
      unreadable.violations = {kUnreadableImageViolation};
      report.frameReports.push_back(std::move(unreadable));
      continue;
    }
    report.frameReports.push_back(
        KezVisualPhotorealismAuditorV1310::auditFrame(image.value(), url.filename().string()));
  }
  if (temporalFrames) {
    report.temporalReport = KezVisualPhotorealismAuditorV1310::auditTemporalSequence(
        temporalFrames->pre, temporalFrames->impact, temporalFrames->post, gameTitle);
  }
  report.selfTestTrapsPassed =
      anatomicalTrap.caughtMultiHeadBug && anatomicalTrap.caughtMutualExclusionBug && ocrTrap.caughtDefects;

  const bool gates[] = {report.anatomicalReport.passed, allPassed(report.ocrReports),
                        allPassed(report.frameReports),
                        !report.temporalReport || report.temporalReport->passed, report.selfTestTrapsPassed};
  const std::int64_t points[] = {kAnatomicalPoints, kOCRPoints, kPhotorealPoints, kTemporalPoints,
                                 kTrapPoints};
  report.passedAllRealismGates = true;
  for (std::size_t g = 0; g < std::size(gates); ++g) {
    if (gates[g]) {
      report.realismScore100 += points[g];
    } else {
      report.passedAllRealismGates = false;
    }
  }

  if (outputJSONURL) {
    const auto text = realism_json::prettySortedText(toJson(report));
    if (!text) {
      report.reportWriteError = "the report holds a value that JSON cannot carry";
    } else if (auto written = platform::writeFileAtomically(*outputJSONURL, *text); !written) {
      report.reportWriteError = written.error().message;
    }
  }
  return report;
}

}  // namespace KezUniversalRealismTestSuiteV1310
