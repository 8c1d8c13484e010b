#pragma once

#include <string>
#include <string_view>

namespace platform::canvas {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// The system font's designs. `standard` is SwiftUI's "default" design.
enum class FontDesign { standard, rounded, monospaced, serif };

// A font by size (points), weight and design, resolved to an installed family through a fallback
// list, so that any script the list covers (Latin, Devanagari) is shaped with a real face.
struct FontSpec {
  double size = 13;
  FontWeight weight = FontWeight::regular;
  FontDesign design = FontDesign::standard;
  bool italic = false;

  friend bool operator==(const FontSpec&, const FontSpec&) = default;

  static FontSpec system(double size, FontWeight weight = FontWeight::regular,
                         FontDesign design = FontDesign::standard) {
    return FontSpec{size, weight, design, false};
  }

  // A font by its PostScript-style name, such as "HelveticaNeue-Bold" or "Menlo-Regular": the family
  // part picks a design, the style part after the dash a weight. Unknown families take the standard
  // design, so a name never fails to give a font.
  static FontSpec named(std::string_view name, double size);

  // The comma-separated family list handed to the text shaper, first choice first.
  std::string familyList() const;
  // The numeric OpenType weight (100-900).
  int numericWeight() const;
};

}  // namespace platform::canvas
