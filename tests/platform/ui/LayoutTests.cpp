#include <gtest/gtest.h>

#include <numbers>

#include "platform/ui/Layout.h"

using namespace platform::ui;

namespace {

// A missing tag records a failure that names it and yields a zero rectangle, so the test goes on
// to its other checks instead of throwing on an empty optional.
Rect frameOf(const LayoutTree& tree, const std::string& tag) {
  const auto r = tree.screenFrame(tag);
  EXPECT_TRUE(r.has_value()) << tag;
  return r.value_or(Rect{});
}

// The tag goes on after the frame, so looking it up gives the w by h box.
View box(double w, double h, const std::string& tag) {
  return FilledShape(RectangleShape(), Color::white()).frame(w, h).tag(tag);
}

void expectRect(const Rect& actual, const Rect& expected) {
  EXPECT_NEAR(actual.x, expected.x, 0.01);
  EXPECT_NEAR(actual.y, expected.y, 0.01);
  EXPECT_NEAR(actual.width, expected.width, 0.01);
  EXPECT_NEAR(actual.height, expected.height, 0.01);
}

}  // namespace

TEST(Layout, StacksPlaceChildrenWithSpacingAndAlignment) {
  struct Case {
    const char* name;
    View view;
    std::vector<std::pair<std::string, Rect>> expected;
  };
  // In the first case "a" is centred at y = (50 - 20) / 2 = 15 and "b" ends at the right edge, x =
  // 300 - 30 = 270. With an empty child, 10 + 10 + 10 fills the 30-point row exactly; a second gap
  // would push "b" out of place. The insets run top, leading, bottom, trailing, so "p" is 10 + 2 +
  // 4 = 16 wide and 10 + 1 + 3 = 14 high.
  const std::vector<Case> cases = {
      {"spacer pushes to the edges",
       HStack(VAlign::center, 8, {box(40, 20, "a"), Spacer(), box(30, 10, "b")}).frame(300, 50),
       {{"a", {0, 15, 40, 20}}, {"b", {270, 20, 30, 10}}}},
      {"vstack leading with spacing",
       VStack(HAlign::leading, 6, {box(40, 20, "a"), box(80, 10, "b")})
           .frame(200, 100, Alignment::topLeading()),
       {{"a", {0, 0, 40, 20}}, {"b", {0, 26, 80, 10}}}},
      {"vstack trailing",
       VStack(HAlign::trailing, 0, {box(40, 20, "a"), box(80, 10, "b")}).frame(80, 30),
       {{"a", {40, 0, 40, 20}}, {"b", {0, 20, 80, 10}}}},
      {"hstack top aligned",
       HStack(VAlign::top, 4, {box(10, 30, "a"), box(10, 10, "b")}).frame(24, 30),
       {{"a", {0, 0, 10, 30}}, {"b", {14, 0, 10, 10}}}},
      {"empty children take no spacing",
       HStack(VAlign::center, 10, {box(10, 10, "a"), View(), box(10, 10, "b")}).frame(30, 10),
       {{"a", {0, 0, 10, 10}}, {"b", {20, 0, 10, 10}}}},
      {"padding insets its content",
       box(10, 10, "a").padding(EdgeInsets{1, 2, 3, 4}).tag("p").frame(100, 100, Alignment::topLeading()),
       {{"a", {2, 1, 10, 10}}, {"p", {0, 0, 16, 14}}}},
      {"flexible frame fills the offer",
       box(10, 10, "a")
           .frame(std::nullopt, kInfinity, std::nullopt, std::nullopt, Alignment::trailing())
           .tag("f")
           .frame(120, 10),
       {{"f", {0, 0, 120, 10}}, {"a", {110, 0, 10, 10}}}},
      {"minimum frame holds its floor",
       box(10, 10, "a")
           .frame(60.0, std::nullopt, std::nullopt, std::nullopt, Alignment::leading())
           .tag("f")
           .frame(30, 10, Alignment::leading()),
       {{"f", {0, 0, 60, 10}}}},
      {"zstack centres its layers",
       ZStack(Alignment::center(), {box(100, 50, "back"), box(20, 10, "front")}).frame(100, 50),
       {{"back", {0, 0, 100, 50}}, {"front", {40, 20, 20, 10}}}},
      {"zstack aligns bottom trailing",
       ZStack(Alignment::bottomTrailing(), {box(100, 50, "back"), box(20, 10, "front")}).frame(100, 50),
       {{"front", {80, 40, 20, 10}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pins each case's own frame to the origin, so the expected rectangles need no centring
    // offset. Centred in 400 x 300, the 300 x 50 row would start at (50, 125) instead.
    const LayoutTree tree = layoutView(c.view.frame(400, 300, Alignment::topLeading()), {400, 300});
    for (const auto& [tag, rect] : c.expected) expectRect(frameOf(tree, tag), rect);
  }
}

TEST(Layout, LessFlexibleChildrenAreServedFirst) {
  // A fixed-size chip between two flexible spacers keeps its width however tight the row is.
  const View row =
      HStack(VAlign::center, 0,
             {Spacer(4), Text("Knight of Ember").lineLimit(1).fixedSize(true, false).tag("t"), Spacer(4)});
  const LayoutTree wide = layoutView(row.frame(600, 40), {600, 40});
  // 60 points is a tight offer for this text; the two layouts are compared with each other, so no
  // font-specific width is written down.
  const LayoutTree tight = layoutView(row.frame(60, 40), {60, 40});
  EXPECT_NEAR(frameOf(wide, "t").width, frameOf(tight, "t").width, 0.01);
  // Equal spacers on both sides put the text's middle at 600 / 2 = 300.
  EXPECT_NEAR(frameOf(wide, "t").midX(), 300, 0.5);
}

TEST(Layout, TextShrinksToItsMinimumScaleThenTruncates) {
  const View text =
      Text("The Ember Knight breaches the brass door!").font(14, FontWeight::black).lineLimit(1);
  // With no width or height offered, the text reports the width it needs for one unscaled line;
  // the cases below are fractions of it.
  const double natural = measureView(text, std::nullopt, std::nullopt).width;
  ASSERT_GT(natural, 100);
  struct Case {
    double offer;
    double minScale;
    bool shrinks;
    bool truncates;
  };
  // At 0.9 of the natural width a scale of about 0.9 fits, which is above the 0.8 floor, so
  // nothing is cut. At 0.5 the scale stops at 0.8 and the rest is truncated. A floor of 1.0
  // forbids shrinking, so the same 0.9 offer truncates at full size.
  const Case cases[] = {{natural + 10, 0.8, false, false},
                        {natural * 0.9, 0.8, true, false},
                        {natural * 0.5, 0.8, true, true},
                        {natural * 0.9, 1.0, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offer);
    const LayoutTree tree =
        layoutView(text.minimumScaleFactor(c.minScale).tag("t").frame(c.offer, 40), {400, 40});
    // The tagged box may only wrap the text, so the loop follows first children down to the box
    // that holds it. If it reaches a box without children, at(0) throws rather than reading past
    // the end.
    int box = tree.findTag("t").front();
    while (!tree.boxes[static_cast<std::size_t>(box)].text)
      box = tree.boxes[static_cast<std::size_t>(box)].children.at(0);
    const LayoutBox& leaf = tree.boxes[static_cast<std::size_t>(box)];
    ASSERT_TRUE(leaf.text.has_value());
    EXPECT_EQ(leaf.textScale < 1, c.shrinks);
    // The small slack lets a scale sitting exactly on the floor pass despite rounding.
    EXPECT_GE(leaf.textScale, c.minScale - 1e-9);
    EXPECT_EQ(leaf.text->isTruncated(), c.truncates);
    EXPECT_LE(leaf.frame.width, c.offer + 0.5);
  }
  // A fixed-size text is never truncated: it takes the width it needs.
  const LayoutTree fixed = layoutView(text.fixedSize(true, false).tag("t").frame(50, 40), {400, 40});
  // The offer of 50 is less than half the natural width, which was asserted to exceed 100, so the
  // text has to overflow its frame to pass.
  EXPECT_NEAR(frameOf(fixed, "t").width, natural, 0.5);
}

TEST(Layout, GeometryReaderSeesTheOfferedSize) {
  // Filled in by the reader's closure, which captures it by reference, so it holds the offered
  // size only once layoutView has run.
  Size seen;
  const View view = GeometryReader([&](Size s) {
    seen = s;
    return box(s.width / 2, 10, "half");
  });
  const LayoutTree tree = layoutView(view, {320, 200});
  EXPECT_EQ(seen.width, 320);
  EXPECT_EQ(seen.height, 200);
  // Half of 320 is 160, and the content sits at the reader's top left corner rather than its
  // centre.
  expectRect(frameOf(tree, "half"), {0, 0, 160, 10});
}

TEST(Layout, OffsetAndRotationMoveDrawingNotLayout) {
  const View view =
      VStack(HAlign::center, 0,
             {box(100, 20, "top").rotation(std::numbers::pi), box(100, 20, "shifted").offset(5, 7)})
          .frame(100, 40);
  const LayoutTree tree = layoutView(view, {100, 40});
  expectRect(frameOf(tree, "top"), {0, 0, 100, 20});  // a half turn about its own centre
  // The second row is laid out at y = 20, below the 20-point first row; the offset then moves it
  // to (0 + 5, 20 + 7).
  expectRect(frameOf(tree, "shifted"), {5, 27, 100, 20});
  // A quarter turn swaps the bounding box's sides about the centre.
  const LayoutTree turned =
      layoutView(box(100, 20, "q").rotation(std::numbers::pi / 2).frame(100, 100), {100, 100});
  // Before turning, the box spans y 40 to 60 around the centre (50, 50). Turned, it is 20 wide and
  // 100 high, so x starts at 50 - 10 = 40.
  expectRect(frameOf(turned, "q"), {40, 0, 20, 100});
}

TEST(Layout, AScaleEffectGrowsTheDrawingAboutItsAnchorNotTheLayout) {
  const View view =
      VStack(HAlign::center, 0,
             {box(100, 20, "half").scaleEffect(0.5),
              box(100, 20, "lead").scaleEffect(0.5, UnitPoint::leading()), box(100, 20, "after")})
          .frame(100, 60);
  const LayoutTree tree = layoutView(view, {100, 60});
  expectRect(frameOf(tree, "half"), {25, 5, 50, 10});
  expectRect(frameOf(tree, "lead"), {0, 25, 50, 10});
  expectRect(frameOf(tree, "after"), {0, 40, 100, 20});
}

TEST(Layout, ForEachTagsRowsByTheirId) {
  struct Item {
    int id;
    const char* name;
  };
  // The ids are deliberately out of numeric order: the last check then shows that rows follow the
  // list and are not sorted by id.
  const std::vector<Item> items = {{7, "seven"}, {3, "three"}};
  const View row = HStack(VAlign::center, 4,
                          ForEach(
                              items, [](const Item& i) { return std::to_string(i.id); },
                              [](const Item& i) { return Text(i.name); }));
  const LayoutTree tree = layoutView(row, {300, 40});
  ASSERT_EQ(tree.findTag("7").size(), 1u);
  EXPECT_EQ(tree.textsUnder(tree.findTag("3").front()), std::vector<std::string>{"three"});
  EXPECT_LT(frameOf(tree, "7").x, frameOf(tree, "3").x);
}
