#include "studio/creator/KezViralAutoClipper9x16V1030.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include "platform/canvas/Canvas.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"
#include "platform/foundation/StandardFolders.h"
#include "platform/foundation/Unicode.h"
#include "platform/media/MovieWriter.h"

namespace KezViralAutoClipper9x16V1030 {

namespace {

using platform::canvas::Canvas;
using platform::canvas::Color;
using platform::canvas::Path;
using platform::canvas::Rect;

// The drawing is specified in bitmap coordinates with the origin at the bottom left and y up; the
// canvas has it at the top left with y down.
Rect flipped(double x, double y, double w, double h) { return Rect{x, kClipHeight - y - h, w, h}; }

void fillRect(Canvas& canvas, double x, double y, double w, double h, Color color) {
  canvas.fill(Path().addRect(flipped(x, y, w, h)), color);
}

void fillEllipse(Canvas& canvas, double x, double y, double w, double h, Color color) {
  canvas.fill(Path().addEllipse(flipped(x, y, w, h)), color);
}

// One line with its baseline starting at (x, y).
void drawLabel(Canvas& canvas, std::string_view text, double size, Color color, double x, double y) {
  const platform::canvas::TextLayout layout(text,
                                            platform::canvas::FontSpec::named("HelveticaNeue-Bold", size));
  canvas.save();
  // The layout is placed by its top edge, so the first baseline's distance from the top is
  // subtracted to put the baseline itself at y.
  canvas.drawText(layout, {x, kClipHeight - y - layout.firstBaseline()}, color);
  canvas.restore();
}

std::string fileStem(std::string_view gameTitle) {
  std::string stem(gameTitle);
  // Spaces become underscores as the name pattern says; so do slashes, which would otherwise
  // move the file out of the clips folder.
  std::replace(stem.begin(), stem.end(), ' ', '_');
  std::replace(stem.begin(), stem.end(), '/', '_');
  // A NUL inside the name would end it early when the path is handed to open() as a C string.
  stem.erase(std::remove(stem.begin(), stem.end(), '\0'), stem.end());
  return stem;
}

}  // namespace

// Without a videos folder the clips go under the temporary directory. A failure to create the
// folder isn't reported here; it surfaces when reserveClipFile can't open a file in it.
std::filesystem::path defaultClipsDirectory() {
  const std::filesystem::path movies =
      platform::videosFolder().value_or(std::filesystem::temp_directory_path() / "Videos");
  const std::filesystem::path folder = movies / "VornhollowClips";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

// The name without a number suffix, the same one reserveClipFile tries first.
std::string clipFileName(std::string_view gameTitle, std::string_view infix, std::uint64_t wholeSeconds) {
  return fileStem(gameTitle) + std::string(infix) + std::to_string(wholeSeconds) + ".mp4";
}

// Claims a name by creating an empty file and returns its path for the writer to fill. The title
// "Sky Run" at second 100 gives Sky_Run_Highlight_100.mp4 with the exporter's infix, then the same
// with -2, -3 and so on while names are taken.
std::filesystem::path reserveClipFile(const std::filesystem::path& folder, std::string_view gameTitle,
                                      std::string_view infix, std::uint64_t wholeSeconds) {
  const std::string base = fileStem(gameTitle) + std::string(infix) + std::to_string(wholeSeconds);
  for (int attempt = 1; attempt < 10000; ++attempt) {
    const std::string name = base + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + ".mp4";
    const std::filesystem::path path = folder / name;
    // O_EXCL makes the check and the creation one step, so two exports in the same second can't
    // both get the same name. Testing for existence first would leave a gap between them.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another try; a missing folder or denied access would fail the
    // same way for every suffix.
    if (errno != EEXIST)
      throw std::filesystem::filesystem_error("cannot create the clip file", path,
                                              std::error_code(errno, std::generic_category()));
  }
  throw std::filesystem::filesystem_error("no free clip file name", folder / (base + ".mp4"),
                                          std::make_error_code(std::errc::file_exists));
}

// Paints back to front: background, moving picture, the dark bands with their accents, and the
// text on top. Only the middle picture shakes, so the text stays readable.
void drawFrame(platform::canvas::Bitmap& frame, std::string_view gameTitle,
               std::string_view highlightHeadline, std::string_view statBadge,
               const platform::canvas::Bitmap* still, std::int64_t index, std::int64_t frameCount) {
  Canvas canvas(frame, 1.0);
  // Progress from 0 on the first frame to exactly 1 on the last: of 90 frames, index 45 is 45 /
  // 89, about 0.51. A single frame counts as 0 and avoids a division by zero.
  const double t = frameCount > 1 ? static_cast<double>(index) / static_cast<double>(frameCount - 1) : 0.0;
  fillRect(canvas, 0, 0, 1080, 1920, Color::rgb(0.05, 0.08, 0.14, 1));

  // The shake peaks at t = 0.35 and fades quickly on both sides. At 0.1 away the factor is
  // exp(-1.4), about 0.25, so the sideways swing of at most 16 shrinks to about 4.
  const double e = std::exp(-14 * std::abs(t - 0.35));
  const double dx = 16 * std::sin(90 * t) * e;
  const double dy = 12 * std::cos(74 * t) * e;

  if (still && !still->empty()) {
    // A slow zoom from 1101.6 to 1188 wide. The overhang hides the shake at the sides: at t = 0.35
    // the width is 1131.84, some 26 beyond each edge against a swing of 16. The height follows the
    // still's aspect, so a landscape image leaves background above and below.
    const double w = (1.02 + 0.08 * t) * 1080;
    const double h = w * still->height() / std::max(still->width(), 1);
    canvas.drawBitmap(*still, flipped((1080 - w) / 2 + dx, (1920 - h) / 2 + dy, w, h));
  } else {
    // Placeholder scene for a missing or empty still: a card, a bar growing from 240.8 to 842.8
    // wide, and a disc that drifts on its own path without the shake.
    fillRect(canvas, 60 + dx, 360 + dy, 960, 1180, Color::rgb(0.09, 0.16, 0.28, 1));
    fillRect(canvas, 110 + dx, 480 + 35 * std::sin(10 * t) + dy, (0.28 + 0.7 * t) * 860, 46,
             Color::rgb(0.14, 0.86, 0.98, 0.92));
    fillEllipse(canvas, 420 + 200 * std::sin(12 * t), 880 + 120 * std::cos(9 * t), 240, 240,
                Color::rgb(1, 0.78, 0.14, 0.96));
  }
  // The y here counts from the bottom, so 1630 + 290 = 1920 makes this the band at the top edge;
  // the next call draws the one at the bottom.
  fillRect(canvas, 0, 1630, 1080, 290, Color::rgb(0.02, 0.04, 0.08, 0.86));
  fillRect(canvas, 0, 0, 1080, 280, Color::rgb(0.02, 0.04, 0.08, 0.86));
  fillRect(canvas, 48, 1626, 984, 6, Color::rgb(0.18, 0.9, 1, 0.95));
  fillEllipse(canvas, 64, 1800, 32, 32, Color::rgb(1, 0.25, 0.28, 1));
  // The progress bar reaches 968 on the last frame, ending at 1024 and leaving the same 56 on both
  // sides. At t = 0 it would have no width and is skipped.
  if (t > 0) fillRect(canvas, 56, 86, 968 * t, 14, Color::rgb(1, 0.82, 0.14, 1));

  drawLabel(canvas, platform::unicode::uppercased(gameTitle), 40, Color::rgb(0.24, 0.94, 1, 1), 114, 1806);
  drawLabel(canvas, highlightHeadline, 56, Color::rgb(1, 1, 1, 1), 64, 1710);
  drawLabel(canvas, statBadge, 48, Color::rgb(1, 0.84, 0.18, 1), 64, 150);
}

KezViralClipReceiptV1030 exportVerticalViralClip(std::string_view gameTitle,
                                                 std::string_view highlightHeadline,
                                                 std::string_view statBadge,
                                                 const platform::canvas::Bitmap* sourceGameplayImage,
                                                 const std::optional<std::filesystem::path>& outputURL,
                                                 double durationSeconds, int fps,
                                                 const platform::Clock& clock) {
  if (fps <= 0 || !std::isfinite(durationSeconds))
    throw StudioError(std::string(kErrorDomain), 1, "Cannot attach AVAssetWriterInput");
  // The product in 64 bits; an absurd duration is refused like a refused input.
  const double product = std::floor(durationSeconds * fps);
  if (product > static_cast<double>(std::numeric_limits<int>::max()))
    throw StudioError(std::string(kErrorDomain), 1, "Cannot attach AVAssetWriterInput");
  const std::int64_t n = std::max<std::int64_t>(30, static_cast<std::int64_t>(product));

  std::filesystem::path output;
  if (outputURL) {
    output = *outputURL;
    if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path());
  } else {
    output = reserveClipFile(defaultClipsDirectory(), gameTitle, "_Highlight_", clock.wallWholeSeconds());
  }
  // The movie is written under a partial name beside the output and renamed over it only when
  // whole, so a failed export leaves nothing new in the folder (an earlier file at the output stays).
  const std::filesystem::path partial = platform::partialPathFor(output);
  struct Cleanup {
    std::filesystem::path partial, reserved;
    bool done = false;
    ~Cleanup() {
      if (done) return;
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      if (!reserved.empty()) std::filesystem::remove(reserved, ignored);
    }
  } cleanup{partial, outputURL ? std::filesystem::path() : output};

  platform::MovieWriterSettings settings;
  settings.video.width = kClipWidth;
  settings.video.height = kClipHeight;
  settings.video.frameRate = {fps, 1};
  settings.video.profile = platform::H264Profile::high;
  settings.video.bitRate = kBitRate;
  settings.video.keyFrameInterval = fps;
  std::optional<platform::MovieWriter> writer;
  try {
    writer.emplace(partial, settings);
  } catch (const platform::MediaError& e) {
    if (e.code() == platform::MediaErrorCode::invalidSettings ||
        e.code() == platform::MediaErrorCode::encoderUnavailable)
      throw StudioError(std::string(kErrorDomain), 1, "Cannot attach AVAssetWriterInput");
    throw;
  }

  platform::canvas::Bitmap frame(kClipWidth, kClipHeight);
  for (std::int64_t i = 0; i < n; ++i) {
    // The wait ends when the writer fails as well as when it has room.
    while (!writer->isReadyForMoreMediaData() && writer->state() == platform::MovieWriter::State::writing)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (writer->state() != platform::MovieWriter::State::writing) break;
    frame.fill(Color::clear());
    drawFrame(frame, gameTitle, highlightHeadline, statBadge, sourceGameplayImage, i, n);
    try {
      writer->appendVideoFrame(frame.data(), frame.stride(), i);
    } catch (const platform::MediaError&) {
      break;  // the writer's failure is reported by finish() below
    }
  }
  try {
    writer->finish();
  } catch (const platform::MediaError& e) {
    if (e.error().message.empty()) throw StudioError(std::string(kErrorDomain), 2, "AVAssetWriter failed");
    throw;
  }

  std::filesystem::rename(partial, output);
  cleanup.done = true;

  KezViralClipReceiptV1030 receipt;
  receipt.outputPath = output.string();
  receipt.frameCount = n;
  receipt.durationSeconds = static_cast<double>(n) / fps;
  receipt.fileSizeBytes = static_cast<std::int64_t>(std::filesystem::file_size(output));
  receipt.gameTitle = std::string(gameTitle);
  receipt.highlightHeadline = std::string(highlightHeadline);
  return receipt;
}

}  // namespace KezViralAutoClipper9x16V1030

// The ordered type keeps the keys in the order written here; plain nlohmann::json would sort them
// by name.
nlohmann::ordered_json toJson(const KezViralClipReceiptV1030& r) {
  return nlohmann::ordered_json{{"outputPath", r.outputPath},
                                {"width", r.width},
                                {"height", r.height},
                                {"frameCount", r.frameCount},
                                {"durationSeconds", r.durationSeconds},
                                {"fileSizeBytes", r.fileSizeBytes},
                                {"gameTitle", r.gameTitle},
                                {"highlightHeadline", r.highlightHeadline}};
}

// Reads the keys toJson writes, with integers for the sizes and counts and a double for the
// duration. The reader gathers the outcome of the reads, and finish() turns it into the Result.
platform::Result<KezViralClipReceiptV1030> receiptFromJson(const nlohmann::json& json) {
  namespace pj = platform::json;
  KezViralClipReceiptV1030 r;
  pj::FieldReader fields(json);
  fields.read(pj::requireString, "outputPath", r.outputPath);
  fields.read(pj::requireInt64, "width", r.width);
  fields.read(pj::requireInt64, "height", r.height);
  fields.read(pj::requireInt64, "frameCount", r.frameCount);
  fields.read(pj::requireDouble, "durationSeconds", r.durationSeconds);
  fields.read(pj::requireInt64, "fileSizeBytes", r.fileSizeBytes);
  fields.read(pj::requireString, "gameTitle", r.gameTitle);
  fields.read(pj::requireString, "highlightHeadline", r.highlightHeadline);
  return fields.finish(r);
}
