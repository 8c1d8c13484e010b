#include "studio/creator/KezCreatorStudioOverlayModifierV1045.h"

#include <algorithm>

#include "platform/foundation/Verify.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Layout.h"
#include "platform/ui/SystemSymbols.h"

namespace ui = platform::ui;
namespace colors = platform::ui::colors;
using platform::canvas::Color;
using platform::canvas::Size;
using ui::View;
using Controller = KezCreatorStudioControllerV1045;
using Mode = KezFacecamBackgroundModeV1045;

// ---------------------------------------------------------------------------------------------
// State

KezCreatorStudioOverlayState::KezCreatorStudioOverlayState(Services services)
    : services_(std::move(services)) {
  mainQueue_ = services_.controller.queue;
  GLOAM_VERIFY(mainQueue_ != nullptr, "the creator studio overlay needs the main queue");
  studio_ = Controller::create(services_.controller);
  controllerSink_ = studio_->objectWillChange.sink([this] { objectWillChange.send(); });
}

// The constructor is private, so std::make_shared could not call it. Instances have to be owned by
// a shared_ptr because startClipExport takes a weak reference to itself.
std::shared_ptr<KezCreatorStudioOverlayState> KezCreatorStudioOverlayState::create(Services services) {
  return std::shared_ptr<KezCreatorStudioOverlayState>(new KezCreatorStudioOverlayState(std::move(services)));
}

KezCreatorStudioOverlayState::~KezCreatorStudioOverlayState() { exports_.close(); }

bool KezCreatorStudioOverlayState::groupShouldShow() const {
  return *studio_->isToolbarExpanded || *studio_->isCameraEnabled || *studio_->isRecording;
}

void KezCreatorStudioOverlayState::toggleToolbar() {
  studio_->isToolbarExpanded = !*studio_->isToolbarExpanded;
  pillGroup_.setPresent(groupShouldShow());
  objectWillChange.send();
}

bool KezCreatorStudioOverlayState::advanceAnimations(double nowSec) {
  // The facecam and the recording open the group without an animation.
  if (groupShouldShow() != pillGroup_.isPresent()) pillGroup_.snapPresent(groupShouldShow());
  // Wall time, so a slow window ends the animation as soon as a fast one (a second settles it).
  const double dt = lastAnimationSec_ ? std::clamp(nowSec - *lastAnimationSec_, 0.0, 1.0) : 0.0;
  lastAnimationSec_ = nowSec;
  if (!pillGroup_.isAnimating()) return false;
  pillGroup_.step(dt);
  objectWillChange.send();
  return pillGroup_.isAnimating();
}

void KezCreatorStudioOverlayState::startClipExport(std::string gameTitle, std::string highlightHeadline,
                                                   std::string statBadge) {
  ClipExport exporter = services_.exportClip;
  if (!exporter)
    exporter = [](const std::string& title, const std::string& headline,
                  const std::string& badge) -> std::optional<KezViralClipReceiptV1030> {
      return KezViralAutoClipper9x16V1030::exportVerticalViralClip(title, headline, badge, nullptr,
                                                                   std::nullopt, 3.0, 30);
    };
  std::weak_ptr<KezCreatorStudioOverlayState> weak = weak_from_this();
  platform::MainQueue* queue = mainQueue_;
  // One export at a time: each holds an encoder and its frames, so a tap while one runs is refused.
  if (exporting_) {
    clipToast = std::string(kExportBusyToast);
    queue->postAfter(kToastSeconds, [weak] {
      if (auto s = weak.lock()) s->clipToast = std::nullopt;
    });
    return;
  }
  exporting_ = true;
  exports_.post([weak, queue, exporter = std::move(exporter), gameTitle = std::move(gameTitle),
                 highlightHeadline = std::move(highlightHeadline), statBadge = std::move(statBadge)] {
    std::optional<KezViralClipReceiptV1030> receipt;
    try {
      receipt = exporter(gameTitle, highlightHeadline, statBadge);
    } catch (const std::exception&) {
      receipt.reset();  // a thrown error counts as no receipt
    }
    queue->post([weak, queue, saved = receipt.has_value()] {
      auto state = weak.lock();
      if (!state) return;
      // Ready again before the outcome shows, so a tap after the toast always exports.
      state->exporting_ = false;
      state->clipToast = std::string(saved ? "Saved 9:16 Viral Clip!" : "Clip export failed");
      queue->postAfter(kToastSeconds, [weak] {
        if (auto s = weak.lock()) s->clipToast = std::nullopt;
      });
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Views

namespace {

View label(const char* symbol, const std::string& text) {
  return ui::HStack(ui::VAlign::center, 4, {ui::SymbolImage(symbol), ui::Text(text)});
}

View button(std::function<void()> action, View labelView, const char* tag) {
  return ui::Button(std::move(action), std::move(labelView)).tag(tag);
}

}  // namespace

// Used for both the clip and the border in facecamVisual, so the two outlines can't drift apart.
ui::Shape KezCreatorStudioOverlayModifierV1045::facecamClipShape() const {
  switch (*state->studio()->frameShape) {
    case KezFacecamShapeV1045::freeCutout:
      return ui::RoundedRectangleShape(16, true);
    case KezFacecamShapeV1045::circle:
      return ui::CircleShape();
    case KezFacecamShapeV1045::rounded:
      return ui::RoundedRectangleShape(20, true);
  }
  // Reached only by a value outside the enum; it gets the same outline as freeCutout.
  return ui::RoundedRectangleShape(16, true);
}

// Stored scale times the pinch in progress, held to 0.55 to 2.2. A stored 1.5 with a pinch of 2
// gives 3.0 and is drawn at 2.2. With no pinch the factor is 1.0 and the stored scale shows
// through.
double KezCreatorStudioOverlayModifierV1045::effectiveScale() const {
  const double s = *state->studio()->scale * *state->pinchScale;
  return std::min(std::max(s, 0.55), 2.2);
}

// Stored offset plus the drag in progress, measured from the container's centre. A 1000 by 600
// container allows 440 sideways and 252 up or down. The floor of 40 applies to small containers,
// where a width of 80 would give only 35.2, and keeps the lower bound below the upper one, as
// std::clamp requires, even at size zero.
Size KezCreatorStudioOverlayModifierV1045::effectiveOffset(Size container) const {
  const Size offset = *state->studio()->offset, drag = *state->dragDelta;
  const double limitX = std::max(0.44 * container.width, 40.0),
               limitY = std::max(0.42 * container.height, 40.0);
  return {std::clamp(offset.width + drag.width, -limitX, limitX),
          std::clamp(offset.height + drag.height, -limitY, limitY)};
}

// Builds the picture at the already scaled size, w by h: the camera frame if there is one,
// otherwise a placeholder. Clip, border and shadow then apply to either in the same way.
View KezCreatorStudioOverlayModifierV1045::facecamVisual(double w, double h) const {
  const Controller& c = *state->studio();
  // Both the mode and the shape have to ask for the cutout. A circle with the background removed
  // still gets its backdrop and border.
  const bool freeCutout =
      *c.backgroundMode == Mode::cutoutNoBackground && *c.frameShape == KezFacecamShapeV1045::freeCutout;
  // Recording wins over microphone activity, so the border stays red while someone speaks during a
  // recording.
  const Color border = *c.isRecording               ? colors::red()
                       : *c.micActivityLevel > 0.35 ? colors::cyan()
                                                    : colors::white().opacity(0.45);
  View inner;
  if (const auto& frame = *c.latestCameraFrame; frame && !frame->empty()) {
    // Scaled to fill: the image keeps its aspect and the clip below crops the overflow.
    const double fill = std::max(w / frame->width(), h / frame->height());
    // The larger of the two ratios covers both sides. A 640 by 480 frame in a 148 by 148 circle
    // uses 148 / 480, about 0.308, which makes it about 197 by 148 and leaves some 49 to be
    // cropped across the width.
    inner = ui::ZStack(ui::Alignment::center(),
                       {ui::BitmapImage(frame, true).frame(frame->width() * fill, frame->height() * fill)})
                .frame(w, h);
  } else {
    // The smaller of a height bound and a width bound, so the symbol fits its box whichever side
    // is tighter. For h = 132 the height bound is 0.56 * 132 / 1.12 = 66.
    const double symbolFont =
        std::min(0.56 * h / 1.12, 0.52 * w / (1.12 * ui::symbols::widthFactor("person.crop.circle.fill")));
    const View symbol =
        ui::SymbolImage("person.crop.circle.fill")
            .font(symbolFont)
            .foreground(ui::LinearGradient::evenly({colors::cyan(), colors::blue()}, ui::UnitPoint::top(),
                                                   ui::UnitPoint::bottom()))
            .frame(0.52 * w, 0.56 * h)
            .shadow(colors::cyan().opacity(0.6), 8);
    const View caption = ui::Text(*c.backgroundMode == Mode::cutoutNoBackground ? "BG OCCLUDED" : "LIVE CAM")
                             .font(9, ui::FontWeight::black, ui::FontDesign::monospaced)
                             .foreground(colors::white().opacity(0.9));
    // Layers go from back to front, so the backdrop has to be added before the symbol. A free
    // cutout leaves it out and the window's content shows behind the symbol.
    std::vector<View> layers;
    if (!freeCutout)
      layers.push_back(ui::FilledShape(
          ui::RectangleShape(),
          ui::LinearGradient::evenly({Color::rgb(0.08, 0.14, 0.24), Color::rgb(0.04, 0.07, 0.13)},
                                     ui::UnitPoint::top(), ui::UnitPoint::bottom())));
    layers.push_back(ui::VStack(ui::HAlign::center, 4, {symbol, caption}));
    inner = ui::ZStack(ui::Alignment::center(), std::move(layers)).frame(w, h);
  }
  // The content is clipped before the border is added, so the border lies over the cropped edge.
  View visual = inner.clipShape(facecamClipShape());
  // A free cutout has no border, so there the recording and microphone colours don't appear on the
  // bubble.
  if (!freeCutout) visual = visual.border(facecamClipShape(), border, *c.isRecording ? 3 : 2);
  return visual.shadow(colors::black().opacity(0.45), 10, 0, 4);
}

View KezCreatorStudioOverlayModifierV1045::creatorControlPill() const {
  const std::shared_ptr<Controller>& studio = state->studio();
  const Controller& c = *studio;
  std::vector<View> items;
  const ui::AnimatedPresence& group = state->pillGroup();
  if (group.isDrawn() || *c.isToolbarExpanded || *c.isCameraEnabled || *c.isRecording) {
    const bool camOn = *c.isCameraEnabled;
    items.push_back(button([studio] { studio->toggleCamera(); },
                           label(camOn ? "video.fill" : "video", camOn ? "Cam ON" : "Facecam")
                               .font(11, ui::FontWeight::bold)
                               .foreground(camOn ? colors::cyan() : colors::white()),
                           "creator.facecam"));
    if (camOn) {
      const bool cutout = *c.backgroundMode == Mode::cutoutNoBackground;
      items.push_back(button(
          [studio] {
            studio->backgroundMode = *studio->backgroundMode == Mode::cutoutNoBackground
                                         ? Mode::fullCamera
                                         : Mode::cutoutNoBackground;
          },
          label("person.and.background.dotted", "BG Cutout")
              .font(11, ui::FontWeight::bold)
              .foreground(cutout ? colors::mint() : colors::white().opacity(0.75)),
          "creator.bgcutout"));
    }
    const bool mic = *c.isMicIncluded;
    items.push_back(button([studio] { studio->isMicIncluded = !*studio->isMicIncluded; },
                           ui::SymbolImage(mic ? "mic.fill" : "mic.slash.fill")
                               .font(11, ui::FontWeight::bold)
                               .foreground(mic ? colors::green() : colors::red()),
                           "creator.mic"));
    const bool recording = *c.isRecording;
    const View chip =
        ui::HStack(
            ui::VAlign::center, 4,
            {ui::FilledShape(ui::CircleShape(), recording ? colors::red() : colors::red().opacity(0.75))
                 .frame(8, 8),
             ui::Text(recording ? "STOP " + c.formattedRecordingTime() : "REC")
                 .font(11, ui::FontWeight::black, ui::FontDesign::monospaced)
                 .foreground(colors::white())})
            .padding(ui::EdgeInsets{3, 8, 3, 8})
            .background(recording ? colors::red().opacity(0.85) : colors::white().opacity(0.14),
                        ui::CapsuleShape());
    items.push_back(button(
        [studio, title = gameTitle] {
          if (*studio->isRecording)
            studio->stopRecording(title);
          else
            studio->startRecording(title);
        },
        chip, "creator.record"));
    std::weak_ptr<KezCreatorStudioOverlayState> weakState = state;
    items.push_back(button(
        [weak = weakState, title = gameTitle, headline = highlightHeadline, badge = statBadge] {
          if (auto s = weak.lock()) s->startClipExport(title, headline, badge);
        },
        label("sparkles.tv.fill", "Clip 9:16").font(11, ui::FontWeight::bold).foreground(colors::yellow()),
        "creator.clip"));
  }
  // The group, with the spacing before the expander, opens and closes with the spring: its width
  // follows the spring's progress (overshoot included) and it fades in and out.
  std::vector<View> row;
  if (!items.empty()) {
    const View groupView =
        ui::HStack(ui::VAlign::center, 8, std::move(items)).padding(ui::EdgeInsets{0, 0, 0, 8});
    if (group.isAnimating()) {
      const Size natural = ui::measureView(groupView, std::nullopt, std::nullopt);
      const double width = natural.width * std::max(group.progress(), 0.0);
      // Laid out at its own size and cut, so its labels never wrap while it opens.
      row.push_back(group.apply(groupView.fixedSize().frame(width, natural.height, ui::Alignment::leading()))
                        .clipShape(ui::RectangleShape())
                        .tag("creator.group"));
    } else {
      row.push_back(groupView.tag("creator.group"));
    }
  }
  std::weak_ptr<KezCreatorStudioOverlayState> weak = state;
  row.push_back(button(
      [weak] {
        if (auto s = weak.lock()) s->toggleToolbar();
      },
      ui::SymbolImage(*c.isToolbarExpanded ? "chevron.right.circle.fill" : "record.circle")
          .font(14, ui::FontWeight::bold)
          .foreground(*c.isRecording ? colors::red() : colors::cyan()),
      "creator.expand"));
  return ui::HStack(ui::VAlign::center, 0, std::move(row))
      .padding(ui::EdgeInsets{6, 10, 6, 10})
      .background(ui::Material::ultraThin, ui::CapsuleShape())
      .border(ui::CapsuleShape(), colors::white().opacity(0.22), 1);
}

View KezCreatorStudioOverlayModifierV1045::body(View content) const {
  const KezCreatorStudioOverlayModifierV1045 self = *this;
  return ui::GeometryReader([self, content](Size container) {
    const std::shared_ptr<Controller>& studio = self.state->studio();
    std::vector<View> layers{content};

    if (*studio->isCameraEnabled) {
      const bool circle = *studio->frameShape == KezFacecamShapeV1045::circle;
      const double w0 = circle ? kCircleSide : kCutoutWidth, h0 = circle ? kCircleSide : kCutoutHeight;
      const double s = self.effectiveScale();
      const Size offset = self.effectiveOffset(container);

      const View controls =
          ui::HStack(
              ui::VAlign::center, 6,
              {button(
                   [studio] {
                     studio->backgroundMode = facecam_background_mode::next(*studio->backgroundMode);
                   },
                   ui::Text(std::string(facecam_background_mode::rawValue(*studio->backgroundMode)))
                       .font(9, ui::FontWeight::black)
                       .foreground(*studio->backgroundMode == Mode::cutoutNoBackground ? colors::cyan()
                                                                                       : colors::white()),
                   "creator.bubble.background"),
               button([studio] { studio->scale = Controller::clampScale(*studio->scale - kScaleStep); },
                      ui::SymbolImage("minus.circle.fill").font(12), "creator.bubble.smaller"),
               button([studio] { studio->scale = Controller::clampScale(*studio->scale + kScaleStep); },
                      ui::SymbolImage("plus.circle.fill").font(12), "creator.bubble.larger"),
               button([studio] { studio->frameShape = facecam_shape::next(*studio->frameShape); },
                      ui::SymbolImage("square.on.circle").font(11), "creator.bubble.shape")})
              .foreground(colors::white())
              .padding(ui::EdgeInsets{4, 8, 4, 8})
              .background(colors::black().opacity(0.68), ui::CapsuleShape());

      std::weak_ptr<KezCreatorStudioOverlayState> weak = self.state;
      ui::DragGesture drag;
      drag.minimumDistance = 10;
      drag.onChanged = [weak](const ui::DragValue& v) {
        if (auto s = weak.lock()) s->dragDelta = v.translation;
      };
      drag.onEnded = [weak, container](const ui::DragValue& v) {
        auto s = weak.lock();
        if (!s) return;
        const Size offset = *s->studio()->offset;
        s->studio()->offset = Controller::clampOffset(
            {offset.width + v.translation.width, offset.height + v.translation.height}, container);
        s->dragDelta = Size{0, 0};
      };
      ui::MagnificationGesture pinch;
      pinch.minimumScaleDelta = 0.01;
      pinch.onChanged = [weak](double m) {
        if (auto s = weak.lock()) s->pinchScale = m;
      };
      pinch.onEnded = [weak](double m) {
        auto s = weak.lock();
        if (!s) return;
        s->studio()->scale = Controller::clampScale(m * *s->studio()->scale);
        s->pinchScale = 1.0;
      };
      layers.push_back(
          ui::ZStack(ui::Alignment::bottom(), {self.facecamVisual(s * w0, s * h0), controls.offset(0, 12)})
              .gesture(std::move(drag))
              .gesture(std::move(pinch))
              .tag("creator.bubble")
              .offset(offset.width, offset.height));
    }

    std::vector<View> column{ui::Spacer(),
                             ui::HStack(ui::VAlign::center, 0, {self.creatorControlPill(), ui::Spacer()})
                                 .padding(ui::EdgeInsets{0, 14, 0, 0})};
    if (const auto& toast = *self.state->clipToast)
      column.push_back(ui::HStack(ui::VAlign::center, 0,
                                  {ui::Text(*toast)
                                       .font(11, ui::FontWeight::bold, ui::FontDesign::rounded)
                                       .foreground(colors::white())
                                       .padding(ui::EdgeInsets{5, 10, 5, 10})
                                       .background(colors::black().opacity(0.75), ui::CapsuleShape())
                                       .tag("creator.toast"),
                                   ui::Spacer()})
                           .padding(ui::EdgeInsets{0, 14, 0, 0}));
    if (const auto& notice = *studio->recordingNotice)
      column.push_back(ui::HStack(ui::VAlign::center, 0,
                                  {button([studio] { studio->recordingNotice = std::nullopt; },
                                          ui::Text(*notice)
                                              .font(11, ui::FontWeight::bold, ui::FontDesign::rounded)
                                              .foreground(colors::white())
                                              .lineLimit(4)
                                              .frame(std::nullopt, kNoticeMaxWidth, std::nullopt,
                                                     std::nullopt, ui::Alignment::leading())
                                              .padding(ui::EdgeInsets{5, 10, 5, 10})
                                              .background(colors::red().opacity(0.85),
                                                          ui::RoundedRectangleShape(10, true)),
                                          "creator.notice"),
                                   ui::Spacer()})
                           .padding(ui::EdgeInsets{0, 14, 0, 14}));
    column.push_back(ui::Spacer());
    layers.push_back(
        ui::VStack(ui::HAlign::leading, 6, std::move(column)).frame(container.width, container.height));
    return ui::ZStack(ui::Alignment::center(), std::move(layers)).frame(container.width, container.height);
  });
}

// Makes a new modifier on each call; continuity comes from the state alone, so the caller has to
// pass the same one every time. It must not be null, as body reads it without a check.
View kezCreatorStudioOverlay(View content, std::shared_ptr<KezCreatorStudioOverlayState> state,
                             std::string gameTitle, std::string highlightHeadline, std::string statBadge) {
  return KezCreatorStudioOverlayModifierV1045{std::move(state), std::move(gameTitle),
                                              std::move(highlightHeadline), std::move(statBadge)}
      .body(std::move(content));
}
