/*
 * Checks text layout through properties that can be measured, such as glyph counts, families used,
 * line counts and widths, rather than against reference images. A layout is built from a text, a
 * font specification and optional limits, then queried, and in two tests also drawn through a
 * canvas onto a bitmap. The font families named in the expectations must be available where the
 * tests run. The last test covers only the mapping from font names to specifications.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/canvas/Canvas.h"
#include "platform/canvas/TextLayout.h"

using namespace platform::canvas;

namespace {

// True when the family took part in the layout; it may not be the only one, since one text can
// draw on several.
bool uses(const TextLayout& layout, const std::string& family) {
  const auto families = layout.familiesUsed();
  return std::find(families.begin(), families.end(), family) != families.end();
}

}  // namespace

TEST(TextLayout, ShapesDevanagariWithARealFace) {
  // The Hindi HUD words and language name. Conjuncts (न्द) and vowel signs (ी, े) must be shaped
  // into fewer glyphs than code points, with a Devanagari face and no missing-glyph boxes.
  const char* samples[] = {"हिन्दी", "आपकी बारी", "फिर से खेलें", "अगला लोक"};
  for (const char* text : samples) {
    SCOPED_TRACE(text);
    TextLayout layout(text, FontSpec::system(14, FontWeight::black, FontDesign::rounded));
    EXPECT_EQ(layout.unknownGlyphCount(), 0);
    EXPECT_TRUE(uses(layout, "Noto Sans Devanagari"));
    EXPECT_GT(layout.size().width, 10);
  }
  TextLayout conjunct("न्द", FontSpec::system(14));
  EXPECT_LT(conjunct.glyphCount(), 3);  // three code points, one conjunct glyph (or two)
}

TEST(TextLayout, LatinUsesTheUiFaceAtEveryWeight) {
  for (FontWeight w : {FontWeight::regular, FontWeight::bold, FontWeight::heavy, FontWeight::black}) {
    TextLayout layout("VICTORY!", FontSpec::system(24, w));
    EXPECT_TRUE(uses(layout, "Inter")) << static_cast<int>(w);
    EXPECT_EQ(layout.unknownGlyphCount(), 0);
  }
  TextLayout mono("32mm f/2.4", FontSpec::system(10.5, FontWeight::bold, FontDesign::monospaced));
  EXPECT_TRUE(uses(mono, "DejaVu Sans Mono"));
  TextLayout light("Wide", FontSpec::system(20, FontWeight::regular));
  TextLayout heavy("Wide", FontSpec::system(20, FontWeight::black));
  // Text and size are the same, so only the weight can widen the result. The family name checked
  // above would not reveal a heavy weight drawn with the regular face.
  EXPECT_GT(heavy.size().width, light.size().width);
}

TEST(TextLayout, WrapsTruncatesAndTracks) {
  const std::string sentence = "Sync every 3D roll and move live over FaceTime";
  const FontSpec font = FontSpec::system(12);
  TextLayout natural(sentence, font, {.maxWidth = std::nullopt, .maxLines = 1});
  TextLayout wrapped(sentence, font, {.maxWidth = 80});
  TextLayout cut(sentence, font, {.maxWidth = 80, .maxLines = 1});
  TextLayout tracked(sentence, font, {.maxWidth = std::nullopt, .maxLines = 1, .tracking = 1.5});
  EXPECT_EQ(natural.lineCount(), 1);
  EXPECT_GT(wrapped.lineCount(), 2);
  // The limit is 80; the extra half unit is slack for the measured width.
  EXPECT_LE(wrapped.size().width, 80.5);
  EXPECT_EQ(cut.lineCount(), 1);
  EXPECT_TRUE(cut.isTruncated());
  EXPECT_FALSE(natural.isTruncated());
  EXPECT_LE(cut.size().width, 80.5);
  // The sentence has 46 characters, so a tracking of 1.5 adds about 69; asking for more than 40
  // leaves ample margin.
  EXPECT_GT(tracked.size().width, natural.size().width + 40);
  EXPECT_GT(natural.firstBaseline(), 0);
  EXPECT_LT(natural.firstBaseline(), natural.size().height);
}

TEST(TextLayout, SizeDoesNotDependOnTheDrawingScale) {
  TextLayout layout("Rematch (Turn by Turn)", FontSpec::system(14.5, FontWeight::heavy, FontDesign::rounded));
  const Size before = layout.size();
  for (double scale : {1.0, 2.0}) {
    // The bitmap grows with the scale, so the canvas stays 200 x 30 points and the text is drawn
    // at the same place in both rounds.
    Bitmap bitmap(static_cast<int>(200 * scale), static_cast<int>(30 * scale));
    Canvas canvas(bitmap, scale);
    canvas.drawText(layout, {2, 2}, Color::white());
  }
  EXPECT_EQ(layout.size(), before);
}

TEST(TextLayout, DrawnTextLandsInsideItsBox) {
  TextLayout layout("HUD", FontSpec::system(20, FontWeight::bold));
  Bitmap bitmap(100, 40);
  {
    Canvas canvas(bitmap, 1);
    canvas.drawText(layout, {10, 5}, Color::white());
  }
  int lit = 0, outside = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 100; ++x) {
      // Faint pixels are skipped, so soft glyph edges count neither as lit nor as outside.
      if (bitmap.pixel(x, y).alpha < 0.5) continue;
      ++lit;
      // The box starts at the drawing position (10, 5) and has the layout's size, with one pixel
      // of slack on the right and at the bottom. At scale 1 a pixel equals a point.
      const bool inside =
          x >= 10 && x <= 10 + layout.size().width + 1 && y >= 5 && y <= 5 + layout.size().height + 1;
      if (!inside) ++outside;
    }
  }
  // Without this, a canvas that drew nothing would pass the check for stray pixels.
  EXPECT_GT(lit, 50);
  EXPECT_EQ(outside, 0);
}

TEST(FontSpec, NamedFontsPickDesignAndWeight) {
  struct Case {
    const char* name;
    FontWeight weight;
    FontDesign design;
    bool italic;
  };
  // A name with no suffix means regular, BoldOblique sets both weight and slant, and an unknown
  // family falls back to the standard design but keeps its weight.
  const Case cases[] = {
      {"HelveticaNeue-Bold", FontWeight::bold, FontDesign::standard, false},
      {"HelveticaNeue", FontWeight::regular, FontDesign::standard, false},
      {"HelveticaNeue-UltraLight", FontWeight::ultraLight, FontDesign::standard, false},
      {"Helvetica-BoldOblique", FontWeight::bold, FontDesign::standard, true},
      {"SFProRounded-Semibold", FontWeight::semibold, FontDesign::rounded, false},
      {"Menlo-Regular", FontWeight::regular, FontDesign::monospaced, false},
      {"AvenirNext-Heavy", FontWeight::heavy, FontDesign::standard, false},
      {"Unknown-Black", FontWeight::black, FontDesign::standard, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FontSpec spec = FontSpec::named(c.name, 12);
    EXPECT_EQ(spec.weight, c.weight);
    EXPECT_EQ(spec.design, c.design);
    EXPECT_EQ(spec.italic, c.italic);
    EXPECT_EQ(spec.size, 12);
  }
}
