#include "studio/killtoast/KezStreamerViralKillToastV1250.h"

#include "platform/ui/Colors.h"

namespace ui = platform::ui;
namespace colors = platform::ui::colors;

ui::View KezStreamerViralKillToastV1250::body() const {
  if (!callout || callout->empty()) return {};
  const platform::canvas::Color accent = clipBookmarked ? colors::orange() : colors::cyan();
  std::vector<ui::View> row{ui::SymbolImage(clipBookmarked ? "flame.fill" : "scope")
                                .font(13, ui::FontWeight::black)
                                .foreground(accent),
                            // Shown verbatim, never looked up for translation.
                            ui::Text(*callout)
                                .font(12, ui::FontWeight::black, ui::FontDesign::rounded)
                                .tracking(0.8)
                                .foreground(colors::white())};
  if (clipBookmarked)
    row.push_back(ui::Text("CLIP READY")
                      .font(9, ui::FontWeight::black, ui::FontDesign::monospaced)
                      .foreground(colors::white())
                      .padding(ui::EdgeInsets{2, 6, 2, 6})
                      .background(colors::red().opacity(0.85), ui::CapsuleShape())
                      .tag("killtoast.badge"));
  // The stroke is drawn inside the capsule's edge: a capsule inset by half the line width.
  const ui::View edge = ui::StrokedShape(ui::CapsuleShape(), accent.opacity(0.65), 1.2).padding(0.6);
  return ui::HStack(ui::VAlign::center, 8, std::move(row))
      .padding(ui::EdgeInsets{7, 14, 7, 14})
      .background(ui::Material::ultraThin, ui::CapsuleShape())
      .clipShape(ui::CapsuleShape())
      .overlay(edge)
      .shadow(colors::black().opacity(0.5), 10, 0, 4)
      .tag("killtoast");
}

void KezStreamerViralKillToastPresenterV1250::show(KezStreamerViralKillToastV1250 toast) {
  if (!toast.callout || toast.callout->empty()) {
    hide();
    return;
  }
  toast_ = std::move(toast);
  presence_.setPresent(true);
}

ui::View KezStreamerViralKillToastPresenterV1250::body() const {
  if (!presence_.isDrawn()) return {};
  return presence_.apply(toast_.body());
}
