/*
 * Turns a PostScript-style font name into a size, weight, design and slant, then turns that spec
 * into what a text shaper takes. named lowercases the name, splits it at the first dash and
 * matches the parts by substring or whole word; what it fails to recognise keeps the system
 * defaults. familyList and numericWeight then map design and weight to a family list and an
 * OpenType number.
 */
#include "platform/canvas/Font.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace platform::canvas {
namespace {

// The families behind each design, in fallback order. Inter stands in for the platform's UI face at
// every weight (it ships all nine); no rounded face with heavy weights is packaged, so the rounded
// design uses the same list. Noto Sans Devanagari carries the Hindi texts; DejaVu is the last resort
// that every machine here has.
constexpr std::string_view kStandardFamilies = "Inter,Noto Sans,Noto Sans Devanagari,DejaVu Sans";
constexpr std::string_view kMonospacedFamilies =
    "DejaVu Sans Mono,Noto Sans Mono,Noto Sans Devanagari,monospace";
constexpr std::string_view kSerifFamilies =
    "Noto Serif,DejaVu Serif,Noto Serif Devanagari,Noto Sans Devanagari,serif";

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for most negative values, which plain char can hold for non-ASCII bytes;
  // hence the unsigned char parameter.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

FontSpec FontSpec::named(std::string_view name, double size) {
  // Without a dash, substr takes the whole name as the family and the style stays empty, which
  // gives regular weight, not italic.
  const auto dash = name.find('-');
  const std::string family = lower(name.substr(0, dash));
  const std::string style = dash == std::string_view::npos ? std::string() : lower(name.substr(dash + 1));

  FontSpec spec = system(size);
  // Order matters: mono is looked for first, so a name with both mono and rounded is monospaced.
  // serif must open the name, so that SansSerif stays standard.
  if (family.find("mono") != std::string::npos || family == "menlo" || family == "courier" ||
      family == "couriernew" || family == "sfmono") {
    spec.design = FontDesign::monospaced;
  } else if (family.find("rounded") != std::string::npos) {
    spec.design = FontDesign::rounded;
  } else if (family == "times" || family == "timesnewroman" || family == "georgia" ||
             family.find("serif") == 0) {
    spec.design = FontDesign::serif;
  }

  struct StyleWeight {
    std::string_view style;
    FontWeight weight;
  };
  // Longest names first so "semibold" is not read as "bold".
  static constexpr std::array<StyleWeight, 11> kStyles{{{"ultralight", FontWeight::ultraLight},
                                                        {"extralight", FontWeight::ultraLight},
                                                        {"semibold", FontWeight::semibold},
                                                        {"demibold", FontWeight::semibold},
                                                        {"extrabold", FontWeight::heavy},
                                                        {"condensedblack", FontWeight::black},
                                                        {"medium", FontWeight::medium},
                                                        {"light", FontWeight::light},
                                                        {"heavy", FontWeight::heavy},
                                                        {"black", FontWeight::black},
                                                        {"bold", FontWeight::bold}}};
  // The first match wins, so ultralight must come before light. For HelveticaNeue-BoldItalic, no
  // entry before bold matches bolditalic, and the italic flag is set separately.
  for (const StyleWeight& sw : kStyles) {
    if (style.find(sw.style) != std::string::npos) {
      spec.weight = sw.weight;
      break;
    }
  }
  if (style.find("thin") != std::string::npos) spec.weight = FontWeight::thin;
  spec.italic = style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos;
  return spec;
}

std::string FontSpec::familyList() const {
  switch (design) {
    case FontDesign::monospaced:
      return std::string(kMonospacedFamilies);
    case FontDesign::serif:
      return std::string(kSerifFamilies);
    case FontDesign::standard:
    case FontDesign::rounded:
      break;
  }
  return std::string(kStandardFamilies);
}

int FontSpec::numericWeight() const {
  // The enum's order is not the numeric order: ultraLight comes first but is 200, above thin at
  // 100, so the value can't be computed from its position.
  switch (weight) {
    case FontWeight::ultraLight:
      return 200;
    case FontWeight::thin:
      return 100;
    case FontWeight::light:
      return 300;
    case FontWeight::regular:
      return 400;
    case FontWeight::medium:
      return 500;
    case FontWeight::semibold:
      return 600;
    case FontWeight::bold:
      return 700;
    case FontWeight::heavy:
      return 800;
    case FontWeight::black:
      return 900;
  }
  return 400;
}

}  // namespace platform::canvas
