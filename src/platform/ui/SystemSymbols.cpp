/*
 * Draws named icons as vector shapes from a static table that pairs each name with a relative
 * width and a drawing function. draw() looks the name up, scales the canvas so that the box is 24
 * units high, opens a layer and passes a Pen to the entry's function. Icons are built in paint
 * order: fills and strokes add colour, the knock calls erase what is already in the layer, and
 * later shapes paint over the gaps. Size queries use the same table without touching a canvas, so
 * layout and drawing agree on the proportions.
 */
#include "platform/ui/SystemSymbols.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string>

namespace platform::ui::symbols {
namespace {

using canvas::Canvas;
using canvas::Color;
using canvas::LineCap;
using canvas::LineJoin;
using canvas::Path;
using canvas::Point;
using canvas::Rect;
using canvas::StrokeStyle;

constexpr double kPi = std::numbers::pi;

// Icons are drawn on a grid 24 units high (the box height); `w` is the grid width of the icon.
struct Pen {
  // Held by reference: a Pen is valid just for the draw() call that made it.
  Canvas& canvas;
  Color color;
  double line;  // stroke width for the weight
  // Taken from the box given to draw(), not from the table. The table's icons use fixed
  // coordinates, so just the placeholder reads it.
  double w;

  void fill(const Path& p) { canvas.fill(p, color); }
  void fillEvenOdd(const Path& p) { canvas.fill(p, color, canvas::FillRule::evenOdd); }
  // `scale` thins or thickens one stroke relative to the weight: 0.8 at regular weight gives 2.0 *
  // 0.8 = 1.6 units. Round caps reach half that width beyond the end points, so lines near the box
  // edge need room for it.
  void stroke(const Path& p, double scale = 1) {
    canvas.stroke(p, color, StrokeStyle{line * scale, LineCap::round, LineJoin::round});
  }
  // Erases instead of painting, so it affects just the shapes drawn before it. Moving a knock call
  // ahead of its fill would lose the cut-out.
  void knockFill(const Path& p) { canvas.erase(p); }
  void knockStroke(const Path& p, double scale = 1) {
    canvas.erase(p, StrokeStyle{line * scale, LineCap::round, LineJoin::round});
  }
};

Path circle(double cx, double cy, double r) { return Path().addEllipse({cx - r, cy - r, 2 * r, 2 * r}); }
Path rrect(double x, double y, double w, double h, double r) {
  return Path().addRoundedRect({x, y, w, h}, r, true);
}
Path line(Point a, Point b) { return Path().moveTo(a).lineTo(b); }
// Angles are in radians. As y points down, 0 is to the right and growing angles run clockwise on
// screen, so arcs around kPi open to the left of the centre.
Path arc(double cx, double cy, double r, double a0, double a1) {
  Path p;
  p.arc({cx, cy}, r, a0, a1);
  return p;
}

// A four-pointed star with concave sides.
Path star(double cx, double cy, double r) {
  // The control points lie on the diagonals close to the centre, which pulls the sides inwards.
  // For r = 8.5 they are 1.53 units off in x and y; a larger factor makes a fatter star.
  const double k = 0.18 * r;
  return Path()
      .moveTo({cx, cy - r})
      .quadTo({cx + k, cy - k}, {cx + r, cy})
      .quadTo({cx + k, cy + k}, {cx, cy + r})
      .quadTo({cx - k, cy + k}, {cx - r, cy})
      .quadTo({cx - k, cy - k}, {cx, cy - r})
      .close();
}

// Head and shoulders of a person, filled.
void person(Pen& pen, double cx, double top, double scale) {
  // All measures grow with `scale` from the top of the head: the head is 8.4 high, the shoulders
  // start at 10 and the figure ends at 18.4. With top 2.5 and scale 1.12 the bottom is at about
  // 23.1, just inside the 24-unit box.
  pen.fill(circle(cx, top + 4.2 * scale, 4.2 * scale));
  Path body;
  const double y = top + 10 * scale, half = 7.2 * scale, h = 8.4 * scale;
  body.moveTo({cx - half, y + h})
      .cubicTo({cx - half, y + 1 * scale}, {cx - half * 0.55, y}, {cx, y})
      .cubicTo({cx + half * 0.55, y}, {cx + half, y + 1 * scale}, {cx + half, y + h})
      .close();
  // The base bar and the body overlap, so they are joined into one path and filled once; two fills
  // would show the overlap in a translucent colour.
  pen.fill(rrect(cx - half, y + h - 2.4 * scale, 2 * half, 2.4 * scale, 1.2 * scale).addPath(body));
}

// The cone ends at x = 12 and is centred on y = 12. Callers centre their sound-wave arcs on that
// point, so moving the speaker means moving the arcs too.
void speaker(Pen& pen) {
  pen.fill(Path().addPolygon({{2.5, 9}, {6.5, 9}, {12, 4}, {12, 20}, {6.5, 15}, {2.5, 15}}));
  pen.fill(rrect(2, 8.6, 5, 6.8, 1.2));
}

void pips(Pen& pen, int face, double x, double y, double size) {
  // The pips sit on a 3 by 3 grid at 27, 50 and 73 percent of the side. For the die at 2.5 with
  // side 19 the columns are at 7.63, 12 and 16.37, and the radius is 1.9.
  const double r = size * 0.1, a = x + size * 0.27, b = x + size * 0.5, c = x + size * 0.73;
  const double top = y + size * 0.27, mid = y + size * 0.5, bot = y + size * 0.73;
  std::vector<Point> at;
  switch (face) {
    case 1:
      at = {{b, mid}};
      break;
    case 2:
      at = {{a, top}, {c, bot}};
      break;
    case 3:
      at = {{a, top}, {b, mid}, {c, bot}};
      break;
    case 4:
      at = {{a, top}, {c, top}, {a, bot}, {c, bot}};
      break;
    case 5:
      at = {{a, top}, {c, top}, {b, mid}, {a, bot}, {c, bot}};
      break;
    // Six, and also whatever number falls outside 1 to 5.
    default:
      at = {{a, top}, {c, top}, {a, mid}, {c, mid}, {a, bot}, {c, bot}};
      break;
  }
  // The pips are holes that show what lies behind the icon, so the face must have been filled
  // first.
  for (Point p : at) pen.knockFill(circle(p.x, p.y, r));
}

using DrawFn = void (*)(Pen&);

// One icon of the table. The names are string literals and the drawings are lambdas without
// captures, which convert to plain function pointers. The array size must match the number of
// entries: too small does not compile, while too large leaves trailing entries with an empty name
// and a null `draw`.
struct Entry {
  std::string_view name;
  double widthFactor;
  DrawFn draw;
};

void dieFace(Pen& pen, int face) {
  pen.fill(rrect(2.5, 2.5, 19, 19, 4.6));
  pips(pen, face, 2.5, 2.5, 19);
}

// The table: every symbol name the views use, its box width and its drawing.
const std::array<Entry, 39> kTable{{
    {"sparkles", 1.0,
     [](Pen& p) {
       p.fill(star(10, 13.5, 8.5));
       p.fill(star(18.5, 5.5, 4));
       p.fill(star(19, 19, 2.8));
     }},
    {"arrow.up.arrow.down.square", 1.0,
     [](Pen& p) {
       p.stroke(rrect(2.5, 2.5, 19, 19, 4.5));
       p.stroke(Path().moveTo({9, 17}).lineTo({9, 7}).moveTo({6, 10}).lineTo({9, 7}).lineTo({12, 10}), 0.9);
       p.stroke(Path().moveTo({15, 7}).lineTo({15, 17}).moveTo({12, 14}).lineTo({15, 17}).lineTo({18, 14}),
                0.9);
     }},
    {"camera.aperture", 1.0,
     [](Pen& p) {
       p.stroke(circle(12, 12, 9.5));
       for (int i = 0; i < 6; ++i) {
         // Six blades, 60 degrees apart. Each runs from radius 4.2 to the rim at 9.5, turned on by
         // 1.05 radians, about 60 degrees, which gives the slanted iris. For i = 0 it goes from
         // (16.2, 12) to about (16.7, 20.2).
         const double a = i * kPi / 3;
         const Point inner{12 + 4.2 * std::cos(a), 12 + 4.2 * std::sin(a)};
         const Point outer{12 + 9.5 * std::cos(a + 1.05), 12 + 9.5 * std::sin(a + 1.05)};
         p.stroke(line(inner, outer), 0.75);
       }
     }},
    {"video.fill", 1.4,
     [](Pen& p) {
       p.fill(rrect(1.5, 5.5, 20, 13, 3.2));
       p.fill(Path().addPolygon({{23, 10.5}, {32, 6}, {32, 18}, {23, 13.5}}));
     }},
    {"video", 1.4,
     [](Pen& p) {
       p.stroke(rrect(2.5, 6, 19, 12, 3));
       p.stroke(Path().addPolygon({{23.5, 10.5}, {31, 7}, {31, 17}, {23.5, 13.5}}));
     }},
    {"gyroscope", 1.0,
     [](Pen& p) {
       p.stroke(circle(12, 12, 6.2));
       p.stroke(Path().addEllipse({1.5, 8.5, 21, 7}), 0.8);
       p.stroke(line({12, 1.5}, {12, 22.5}), 0.8);
       p.fill(circle(12, 12, 2.2));
     }},
    {"globe.americas.fill", 1.0,
     [](Pen& p) {
       p.fill(circle(12, 12, 10));
       // North and South America, knocked out of the disc.
       Path land;
       land.moveTo({6.5, 5.5})
           .cubicTo({9, 4}, {12.5, 4.5}, {13.5, 6.5})
           .cubicTo({12, 8}, {12.5, 9.5}, {11, 10.5})
           .cubicTo({9.5, 11}, {8.5, 10}, {7, 9.8})
           .cubicTo({5.5, 9}, {5, 7}, {6.5, 5.5})
           .close();
       land.moveTo({11, 12.5})
           .cubicTo({13.5, 12}, {15.5, 13.5}, {15, 15.5})
           .cubicTo({14.5, 17.5}, {13, 19}, {12, 20.5})
           .cubicTo({11, 19}, {11.5, 16.5}, {10.5, 15})
           .cubicTo({10, 14}, {10, 13}, {11, 12.5})
           .close();
       // Both land masses are subpaths of one path, so a single erase cuts them.
       p.knockFill(land);
       p.knockFill(circle(17.5, 7.5, 1.3));
     }},
    {"person.2.fill", 1.35,
     [](Pen& p) {
       // Drawn back to front: the rear person, then a cut-out slightly larger than the front
       // person, then the front person inside it. The front head has a radius of about 4.5 and its
       // cut-out 5.6, which leaves a clear rim of about one unit. Changing the front figure's
       // position or scale means adjusting both cut-outs.
       person(p, 21, 3.5, 0.95);
       p.knockFill(circle(12.5, 8, 5.6));
       p.knockFill(rrect(3, 12.5, 19, 10.5, 5));
       person(p, 12.5, 3.5, 1.08);
     }},
    {"person.fill", 1.0, [](Pen& p) { person(p, 12, 2.5, 1.12); }},
    {"person.fill.checkmark", 1.35,
     [](Pen& p) {
       person(p, 11, 2.5, 1.1);
       p.stroke(Path().moveTo({21, 13}).lineTo({24, 16}).lineTo({30, 9}), 1.1);
     }},
    {"person.crop.circle.fill", 1.0,
     [](Pen& p) {
       p.fill(circle(12, 12, 10));
       p.knockFill(circle(12, 9.5, 3.6));
       p.knockFill(Path()
                       .moveTo({5.5, 18.5})
                       .cubicTo({7, 14.5}, {17, 14.5}, {18.5, 18.5})
                       .cubicTo({16.5, 20.5}, {7.5, 20.5}, {5.5, 18.5})
                       .close());
     }},
    {"person.and.background.dotted", 1.2,
     [](Pen& p) {
       for (int i = 0; i < 6; ++i) p.fill(circle(3 + i * 4, 3, 0.9));
       // Starts at 1 because the top row has already drawn the two corner dots; the sides continue
       // from y = 7.2 to 19.8.
       for (int i = 1; i < 5; ++i) {
         p.fill(circle(3, 3 + i * 4.2, 0.9));
         p.fill(circle(23, 3 + i * 4.2, 0.9));
       }
       person(p, 13, 5.5, 0.95);
     }},
    {"person.2.wave.2.fill", 1.6,
     [](Pen& p) {
       // The same back-to-front layering with a cut-out rim as in the two-person icon above.
       person(p, 23, 4.5, 0.85);
       p.knockFill(circle(15.5, 8.5, 5));
       p.knockFill(rrect(7, 12.5, 17, 10, 5));
       person(p, 15.5, 4.5, 0.95);
       // The left waves are centred on the front person and the right ones on the rear person. The
       // outer arcs reach x = 3 and x = 35.5, within the box width of 1.6 * 24 = 38.4.
       p.stroke(arc(15.5, 12, 12.5, kPi * 0.8, kPi * 1.2), 0.8);
       p.stroke(arc(15.5, 12, 9.5, kPi * 0.82, kPi * 1.18), 0.8);
       p.stroke(arc(23, 12, 12.5, -kPi * 0.2, kPi * 0.2), 0.8);
       p.stroke(arc(23, 12, 9.5, -kPi * 0.18, kPi * 0.18), 0.8);
     }},
    {"shareplay", 1.3,
     [](Pen& p) {
       person(p, 15.5, 5, 0.9);
       p.stroke(arc(15.5, 12, 9.5, kPi * 0.72, kPi * 1.28), 0.9);
       p.stroke(arc(15.5, 12, 13.5, kPi * 0.75, kPi * 1.25), 0.9);
       p.stroke(arc(15.5, 12, 9.5, -kPi * 0.28, kPi * 0.28), 0.9);
       p.stroke(arc(15.5, 12, 13.5, -kPi * 0.25, kPi * 0.25), 0.9);
     }},
    {"speaker.wave.2.fill", 1.35,
     [](Pen& p) {
       speaker(p);
       p.stroke(arc(12, 12, 5, -kPi / 4, kPi / 4), 0.9);
       p.stroke(arc(12, 12, 9.5, -kPi / 3.2, kPi / 3.2), 0.9);
     }},
    {"speaker.slash.fill", 1.35,
     [](Pen& p) {
       speaker(p);
       // Clears a wide band and then draws the slash in its middle. At regular weight the band is
       // 4.4 units and the slash 1.8, leaving 1.3 clear on either side, so the slash stays visible
       // against the filled speaker of the same colour.
       p.knockStroke(line({2, 2.5}, {22, 22.5}), 2.2);
       p.stroke(line({2, 2.5}, {22, 22.5}), 0.9);
       p.stroke(arc(12, 12, 7, -kPi / 4, kPi / 4), 0.9);
     }},
    {"die.face.1.fill", 1.0, [](Pen& p) { dieFace(p, 1); }},
    {"die.face.2.fill", 1.0, [](Pen& p) { dieFace(p, 2); }},
    {"die.face.3.fill", 1.0, [](Pen& p) { dieFace(p, 3); }},
    {"die.face.4.fill", 1.0, [](Pen& p) { dieFace(p, 4); }},
    {"die.face.5.fill", 1.0, [](Pen& p) { dieFace(p, 5); }},
    {"die.face.6.fill", 1.0, [](Pen& p) { dieFace(p, 6); }},
    {"crown.fill", 1.15,
     [](Pen& p) {
       p.fill(Path().addPolygon(
           {{2.5, 7.5}, {8.5, 12}, {13.75, 3.5}, {19, 12}, {25, 7.5}, {22.5, 18}, {5, 18}}));
       p.fill(rrect(5, 19.3, 17.5, 2.8, 1.2));
       p.fill(circle(2.5, 7, 1.6));
       p.fill(circle(13.75, 3, 1.6));
       p.fill(circle(25, 7, 1.6));
     }},
    {"arrow.clockwise.circle.fill", 1.0,
     [](Pen& p) {
       p.fill(circle(12, 12, 10.5));
       // Sweeps 306 degrees clockwise from the upper right round to the upper left, leaving a
       // 54-degree gap centred at the top.
       p.knockStroke(arc(12, 12.5, 5, -kPi * 0.35, kPi * 1.35), 0.95);
       p.knockFill(Path().addPolygon({{14.2, 4.4}, {18.8, 7.2}, {14.2, 10.2}}));
     }},
    {"play.circle.fill", 1.0,
     [](Pen& p) {
       p.fill(circle(12, 12, 10.5));
       // The three corners average to (12, 12), so the triangle's centre of area sits on the
       // disc's centre although its bounding box lies to the right.
       p.knockFill(Path().addPolygon({{9.5, 7}, {17, 12}, {9.5, 17}}));
     }},
    {"plus.circle.fill", 1.0,
     [](Pen& p) {
       p.fill(circle(12, 12, 10.5));
       p.knockStroke(Path().moveTo({12, 7}).lineTo({12, 17}).moveTo({7, 12}).lineTo({17, 12}), 1.0);
     }},
    {"minus.circle.fill", 1.0,
     [](Pen& p) {
       p.fill(circle(12, 12, 10.5));
       p.knockStroke(line({7, 12}, {17, 12}), 1.0);
     }},
    {"chevron.right.circle.fill", 1.0,
     [](Pen& p) {
       p.fill(circle(12, 12, 10.5));
       p.knockStroke(Path().moveTo({10, 7}).lineTo({15, 12}).lineTo({10, 17}), 1.0);
     }},
    {"bolt.circle.fill", 1.0,
     [](Pen& p) {
       p.fill(circle(12, 12, 10.5));
       p.knockFill(Path().addPolygon({{13.5, 4.5}, {7, 13}, {11.5, 13}, {10.5, 19.5}, {17, 11}, {12.5, 11}}));
     }},
    {"record.circle", 1.0,
     [](Pen& p) {
       p.stroke(circle(12, 12, 9.5));
       p.fill(circle(12, 12, 5.5));
     }},
    {"square.on.circle", 1.0,
     [](Pen& p) {
       p.stroke(circle(9, 9, 6.5));
       // Clears the circle from under the whole square; the square is just an outline, so the
       // circle would otherwise show through it.
       p.knockFill(rrect(9.5, 9.5, 12.5, 12.5, 2.5));
       p.stroke(rrect(10.5, 10.5, 11, 11, 2));
     }},
    {"mic.fill", 0.8,
     [](Pen& p) {
       p.fill(rrect(5.5, 2, 8, 13, 4));
       p.stroke(Path().moveTo({3, 11}).cubicTo({3, 19}, {16, 19}, {16, 11}), 0.85);
       p.stroke(line({9.5, 18.5}, {9.5, 22}), 0.85);
     }},
    {"mic.slash.fill", 0.9,
     [](Pen& p) {
       // The plain microphone shifted one unit to the right, to stay centred in the wider box.
       p.fill(rrect(6.5, 2, 8, 13, 4));
       p.stroke(Path().moveTo({4, 11}).cubicTo({4, 19}, {17, 19}, {17, 11}), 0.85);
       p.stroke(line({10.5, 18.5}, {10.5, 22}), 0.85);
       // Must follow the body, stand and foot so that the band cuts through all three; the visible
       // slash then goes into the gap.
       p.knockStroke(line({2, 2}, {20, 21}), 2.2);
       p.stroke(line({2, 2}, {20, 21}), 0.85);
     }},
    {"scope", 1.0,
     [](Pen& p) {
       p.stroke(circle(12, 12, 8.5));
       p.stroke(circle(12, 12, 3), 0.8);
       p.stroke(line({12, 1}, {12, 6.5}));
       p.stroke(line({12, 17.5}, {12, 23}));
       p.stroke(line({1, 12}, {6.5, 12}));
       p.stroke(line({17.5, 12}, {23, 12}));
     }},
    {"flame.fill", 0.85,
     [](Pen& p) {
       p.fill(Path()
                  .moveTo({10, 1.5})
                  .cubicTo({13, 6}, {18.5, 9}, {18, 15})
                  .cubicTo({17.5, 20}, {14, 22.5}, {10, 22.5})
                  .cubicTo({5.5, 22.5}, {2, 19.5}, {2, 15})
                  .cubicTo({2, 11}, {5, 9}, {6, 6})
                  .cubicTo({7.5, 8}, {8, 9.5}, {8, 11})
                  .cubicTo({10, 8.5}, {11, 5}, {10, 1.5})
                  .close());
       // A smaller flame cut out of the lower part of the outer one.
       p.knockFill(Path()
                       .moveTo({10, 12.5})
                       .cubicTo({12, 15}, {14, 16.5}, {13.5, 18.5})
                       .cubicTo({13, 20.5}, {7, 20.5}, {6.5, 18.5})
                       .cubicTo({6.2, 17}, {8, 15}, {10, 12.5})
                       .close());
     }},
    {"icloud.fill", 1.4,
     [](Pen& p) {
       Path cloud;
       // The lobes and the base overlap in one path that is filled once. An even-odd fill would
       // open holes where they overlap.
       cloud.addEllipse({3, 10, 10, 10}).addEllipse({8, 4, 14, 14}).addEllipse({18, 9, 11, 11});
       cloud.addRoundedRect({8, 12, 16, 8}, 2, false);
       p.fill(cloud);
     }},
    {"waveform.circle.fill", 1.0,
     [](Pen& p) {
       p.fill(circle(12, 12, 10.5));
       const double heights[] = {3, 7, 11, 6, 9, 4};
       for (int i = 0; i < 6; ++i) {
         // Six bars 2.4 units apart run from x = 6 to 18, so the group is centred on 12. Each is
         // also centred on y = 12: height 11 spans 6.5 to 17.5, plus the round caps.
         const double x = 6 + i * 2.4;
         p.knockStroke(line({x, 12 - heights[i] / 2}, {x, 12 + heights[i] / 2}), 0.6);
       }
     }},
    {"sparkles.tv.fill", 1.25,
     [](Pen& p) {
       p.fill(rrect(2, 3.5, 26, 16, 3));
       p.fill(rrect(9, 20.5, 12, 2, 1));
       p.knockFill(star(12, 11.5, 5.5));
       p.knockFill(star(20, 8, 2.6));
     }},
    {"xmark", 1.0,
     [](Pen& p) {
       p.stroke(Path().moveTo({6, 6}).lineTo({18, 18}).moveTo({18, 6}).lineTo({6, 18}), 1.1);
     }},
}};

// Exact, case-sensitive match by linear search; with duplicate names the first entry would win.
// The pointer refers to the static table, so callers need not copy or free the entry.
const Entry* find(std::string_view name) {
  for (const Entry& e : kTable) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Stroke width in grid units, so it scales with the icon: regular is 2.0 of 24 units, which makes
// 1.0 in a box 12 high.
double strokeFor(canvas::FontWeight weight) {
  switch (weight) {
    case canvas::FontWeight::ultraLight:
    case canvas::FontWeight::thin:
      return 1.2;
    case canvas::FontWeight::light:
      return 1.6;
    case canvas::FontWeight::regular:
      return 2.0;
    case canvas::FontWeight::medium:
      return 2.2;
    case canvas::FontWeight::semibold:
      return 2.4;
    case canvas::FontWeight::bold:
      return 2.7;
    case canvas::FontWeight::heavy:
      return 3.0;
    case canvas::FontWeight::black:
      return 3.3;
  }
  // Reached just for a value outside the enumerators above, which is then drawn like regular.
  return 2.0;
}

}  // namespace

bool isKnown(std::string_view name) { return find(name) != nullptr; }

std::vector<std::string_view> knownNames() {
  std::vector<std::string_view> names;
  // The views point at string literals and stay valid for the whole run.
  for (const Entry& e : kTable) names.push_back(e.name);
  return names;
}

double widthFactor(std::string_view name) {
  const Entry* e = find(name);
  // Unknown names count as square, so layout still reserves a box for the placeholder.
  return e ? e->widthFactor : 1.0;
}

canvas::Size boxSize(std::string_view name, double fontSize) {
  // At font size 13 the height is 14.56, and an icon with width factor 1.4 is 20.384 wide.
  const double h = fontSize * 1.12;
  return {widthFactor(name) * h, h};
}

void draw(Canvas& canvas, std::string_view name, const Rect& box, Color color, canvas::FontWeight weight) {
  // Must come before the scaling: a zero height would make `unit` zero, and the grid width below
  // divides by it.
  if (box.width <= 0 || box.height <= 0) return;
  const Entry* entry = find(name);
  // The height alone sets the scale, for both axes. The icon starts at the box's top left corner
  // and is neither stretched nor centred in a box of other proportions, so callers should keep to
  // the shape boxSize() gives.
  const double unit = box.height / 24.0;
  canvas.save();
  canvas.translate(box.x, box.y);
  canvas.scaleBy(unit, unit);
  // The layer keeps the knock calls to the icon's own paint; without it they would erase whatever
  // the canvas already holds behind the icon. It is opened inside save() and so has to be closed
  // before restore().
  canvas.beginLayer();
  Pen pen{canvas, color, strokeFor(weight), box.width / unit};
  if (entry) {
    entry->draw(pen);
  } else {
    // Placeholder: a dashed outline, so a missing icon shows without breaking the layout.
    for (int i = 0; i < 4; ++i) {
      // i % 2 picks the column and i / 2 the row, which puts dots at (3, 3), (w - 3, 3), (3, 21)
      // and (w - 3, 21). Using the pen's width lets the placeholder fit boxes that are not square.
      const double x = 3 + (pen.w - 6) * (i % 2), y = 3 + 18 * (i / 2);
      pen.fill(circle(x, y, 1.2));
    }
    pen.stroke(rrect(6, 6, pen.w - 12, 12, 3), 0.6);
  }
  canvas.endLayer();
  canvas.restore();
}

}  // namespace platform::ui::symbols
