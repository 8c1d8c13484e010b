#include "studio/creator/KezCreatorFacecamSelfTestV1045.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/canvas/Canvas.h"
#include "platform/canvas/Png.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"
#include "platform/media/MovieWriter.h"
#include "platform/vision/ImageFilters.h"
#include "studio/creator/KezCreatorStudioControllerV1045.h"

namespace KezCreatorFacecamSelfTestV1045 {

namespace {

using platform::canvas::Bitmap;
using platform::canvas::Canvas;
using platform::canvas::Color;
using platform::canvas::Path;
using platform::canvas::Rect;

[[noreturn]] void fail(int code) { throw StudioError(std::string(kErrorDomain), code); }

// Bitmap coordinates with the origin at the bottom left and y up, on a canvas of `height` points.
Rect flipped(double height, double x, double y, double w, double h) { return Rect{x, height - y - h, w, h}; }

void drawLabel(Canvas& canvas, double height, std::string_view text, double size, Color color, double x,
               double y) {
  const platform::canvas::TextLayout layout(text,
                                            platform::canvas::FontSpec::named("HelveticaNeue-Bold", size));
  canvas.save();
  // `y` is the baseline measured from the bottom, while text is placed by the top of its layout.
  // With a height of 720 and y = 666 the baseline lies 54 below the top edge, and the layout
  // starts above that by its first baseline.
  canvas.drawText(layout, {x, height - y - layout.firstBaseline()}, color);
  canvas.restore();
}

// The subject's shapes: the body (partly below the bottom edge), the face and two earphones.
void drawSubjectShapes(Canvas& canvas, Color body, Color face, Color accents) {
  // Flipped, the body spans 138 to 288 from the top, so its lowest 32 rows fall outside the
  // 256-pixel bitmap.
  canvas.fill(Path().addEllipse(flipped(256, 34, -32, 188, 150)), body);
  canvas.fill(Path().addEllipse(flipped(256, 78, 108, 100, 112)), face);
  canvas.fill(Path().addRect(flipped(256, 68, 146, 14, 42)).addRect(flipped(256, 174, 146, 14, 42)), accents);
}

bool clampsBehave() {
  using Controller = KezCreatorStudioControllerV1045;
  // The limits are 800 * 0.44 = 352 and 600 * 0.42 = 252, so 500 and -500 are both cut back.
  const platform::canvas::Size big = Controller::clampOffset({500, -500}, {800, 600});
  // For a 50 x 50 container the shares are 22 and 21, so the minimum limit of 40 applies on both
  // axes.
  const platform::canvas::Size tiny = Controller::clampOffset({500, -500}, {50, 50});
  const platform::canvas::Size nan =
      Controller::clampOffset({std::numeric_limits<double>::quiet_NaN(), 0}, {800, 600});
  // Limits that come from a multiplication are compared with a tolerance; those returned straight
  // from a constant are compared exactly.
  return Controller::clampScale(3.0) == 2.2 && Controller::clampScale(0.1) == 0.55 &&
         Controller::clampScale(1.0) == 1.0 && Controller::clampScale(std::nan("")) == 0.55 &&
         std::abs(big.width - 352) < 1e-9 && std::abs(big.height + 252) < 1e-9 && tiny.width == 40 &&
         tiny.height == -40 && std::abs(nan.width + 352) < 1e-9 && nan.height == 0;
}

// Samples 100 seconds of meter time in quarter-second steps, the controller's own timer interval.
bool micMeterBehaves() {
  double low = 1, high = 0;
  for (int i = 0; i < 400; ++i) {
    const double t = 1'760'000'000.0 + i * 0.25;
    const double level = KezCreatorStudioControllerV1045::micLevel(t, true);
    // Written as a negated range test so that a level that is not a number fails too.
    if (!(level >= 0.18 && level <= 0.73) || KezCreatorStudioControllerV1045::micLevel(t, false) != 0)
      return false;
    low = std::min(low, level);
    high = std::max(high, level);
  }
  // The formula can span at most 0.55, from 0.18 to 0.73, so a spread above 0.2 rules out a
  // constant level.
  return high - low > 0.2;  // it moves
}

}  // namespace

KezCreatorFacecamSelfTestReceiptV1045 runSelfTestAndRenderProof(const std::filesystem::path& output) {
  constexpr double H = 720;
  Bitmap proof(1280, 720);
  if (proof.empty()) fail(1);
  Canvas canvas(proof, 1.0);
  canvas.fill(Path().addRect({0, 0, 1280, 720}), Color::rgb(0.05, 0.09, 0.16, 1));

  Path lines;
  for (int x = 80; x <= 1180; x += 100)
    lines.moveTo({double(x), H - 40}).lineTo({double(640 + (x - 640) / 3), H - 420});
  canvas.stroke(lines, Color::rgb(0.14, 0.65, 0.88, 0.35), {2});
  canvas.fill(Path().addRect(flipped(H, 420, 220, 440, 210)), Color::rgb(0.96, 0.72, 0.14, 0.95));
  canvas.fill(Path().addRect(flipped(H, 450, 245, 380, 160)), Color::rgb(0.10, 0.12, 0.16, 1));

  Bitmap subject(256, 256), mask(256, 256);
  if (subject.empty() || mask.empty()) fail(2);
  {
    Canvas s(subject, 1.0);
    s.fill(Path().addRect({0, 0, 256, 256}), Color::rgb(0.25, 0.32, 0.28, 1));
    drawSubjectShapes(s, Color::rgb(0.14, 0.48, 0.92, 1), Color::rgb(0.88, 0.70, 0.58, 1),
                      Color::rgb(0.12, 0.92, 1, 1));
    Canvas m(mask, 1.0);
    m.fill(Path().addRect({0, 0, 256, 256}), Color::black());
    drawSubjectShapes(m, Color::white(), Color::white(), Color::white());
  }

  // The facecam's own cut-out: the subject over a clear background through the mask.
  platform::vision::BgraImage subjectImage(256, 256);
  std::memcpy(subjectImage.data(), subject.data(), subjectImage.bytes().size());
  platform::vision::GrayImage maskImage(256, 256);
  for (std::size_t i = 0; i < maskImage.pixels.size(); ++i) maskImage.pixels[i] = mask.data()[i * 4 + 2];
  const platform::vision::BgraImage cut = platform::vision::cutOut(subjectImage, maskImage);
  if (cut.empty()) fail(2);

  std::int64_t transparent = 0, opaque = 0;
  for (std::size_t i = 3; i < cut.bytes().size(); i += 4) {
    if (cut.bytes()[i] <= 11) ++transparent;
    if (cut.bytes()[i] >= 241) ++opaque;
  }
  Bitmap cutBitmap(256, 256);
  std::memcpy(cutBitmap.data(), cut.data(), cut.bytes().size());
  canvas.drawBitmap(cutBitmap, flipped(H, 970, 44, 256, 256));

  canvas.fill(Path().addRect(flipped(H, 790, 648, 460, 48)), Color::rgb(0.04, 0.06, 0.10, 0.86));
  canvas.fill(Path().addEllipse(flipped(H, 810, 662, 20, 20)), Color::rgb(1, 0.22, 0.22, 1));
  drawLabel(canvas, H, "REC 00:14  |  BG OCCLUDED  |  GAME + MIC", 17, Color::rgb(1, 1, 1, 1), 840, 666);
  drawLabel(canvas, H, "VORNHOLLOW CREATOR STUDIO OVERLAY", 22, Color::rgb(0.22, 0.94, 1, 1), 42, 666);
  drawLabel(canvas, H, "DRAGGABLE · RESIZABLE · ZERO GREEN SCREEN", 13, Color::rgb(0.4, 1, 0.85, 1), 925, 20);

  if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path());
  auto png = platform::canvas::encodePng(proof);
  if (!png) fail(4);
  std::FILE* file = std::fopen(output.c_str(), "wb");
  if (!file) fail(3);
  const bool written = std::fwrite(png->data(), 1, png->size(), file) == png->size();
  if (std::fclose(file) != 0 || !written) fail(4);

  KezCreatorFacecamSelfTestReceiptV1045 receipt;
  receipt.proofPNGPath = output.string();
  receipt.bgOcclusionTransparentRatio = static_cast<double>(transparent) / 65536.0;
  receipt.subjectOpaqueRatio = static_cast<double>(opaque) / 65536.0;
  receipt.replayKitAvailable = platform::movieEncodingAvailable();
  receipt.dragAndScaleClampedOK = clampsBehave();
  receipt.micLevelMeterWorking = micMeterBehaves();
  return receipt;
}

}  // namespace KezCreatorFacecamSelfTestV1045

// The ordered type keeps the keys in the order listed. They must stay the same as those read in
// selfTestReceiptFromJson().
nlohmann::ordered_json toJson(const KezCreatorFacecamSelfTestReceiptV1045& r) {
  return nlohmann::ordered_json{{"proofPNGPath", r.proofPNGPath},
                                {"bgOcclusionTransparentRatio", r.bgOcclusionTransparentRatio},
                                {"subjectOpaqueRatio", r.subjectOpaqueRatio},
                                {"replayKitAvailable", r.replayKitAvailable},
                                {"dragAndScaleClampedOK", r.dragAndScaleClampedOK},
                                {"micLevelMeterWorking", r.micLevelMeterWorking}};
}

platform::Result<KezCreatorFacecamSelfTestReceiptV1045> selfTestReceiptFromJson(const nlohmann::json& json) {
  namespace pj = platform::json;
  KezCreatorFacecamSelfTestReceiptV1045 r;
  pj::FieldReader fields(json);
  fields.read(pj::requireString, "proofPNGPath", r.proofPNGPath);
  fields.read(pj::requireDouble, "bgOcclusionTransparentRatio", r.bgOcclusionTransparentRatio);
  fields.read(pj::requireDouble, "subjectOpaqueRatio", r.subjectOpaqueRatio);
  fields.read(pj::requireBool, "replayKitAvailable", r.replayKitAvailable);
  fields.read(pj::requireBool, "dragAndScaleClampedOK", r.dragAndScaleClampedOK);
  fields.read(pj::requireBool, "micLevelMeterWorking", r.micLevelMeterWorking);
  return fields.finish(r);
}
