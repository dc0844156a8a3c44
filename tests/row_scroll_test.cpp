// Where a tall field's rows lie in its scroll area, against a stand-in for the toolkit's scroll
// area: offsets are whole pixels between 0 and the greatest, the wheel's requests apply in the
// next frame relative to the offset as it then is, and the field re-bases at once after a frame.
#include "text/row_scroll.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace qm {
namespace {

constexpr double ROW = 20.0;
constexpr double PADDING = 10.0;  // above and below the rows together
constexpr double VIEW = 600.0;
constexpr std::size_t FIFTY_MILLION = 50'000'000;

class ScrollArea {
 public:
  explicit ScrollArea(std::size_t rows) : rows_(rows) { field.set_rows(rows, ROW, PADDING); }

  // The view, in pixels below the top of the field's row base().
  double top() const { return scroll - PADDING / 2.0; }
  double bottom() const { return top() + VIEW; }
  double scroll_max() const { return std::max(field.height() - VIEW, 0.0); }
  // The view's top in the whole text, in pixels below its first row.
  double text_top() const { return static_cast<double>(field.base()) * ROW + top(); }
  std::size_t last_row() const { return rows_ - 1; }

  void frame() {
    if (request) scroll = std::clamp(std::round(*request), 0.0, scroll_max());
    request.reset();
    field.show_edges(top(), bottom());
    if (const auto target = field.recentre(top(), bottom(), scroll, scroll_max())) scroll = *target;
  }
  void wheel(double px) { request = scroll + px; }
  void bring_into_view(std::size_t row) {
    if (const auto target = field.bring_into_view(row, top(), bottom(), scroll, scroll_max()))
      scroll = *target;
  }
  // The scrollbar's thumb held at `fraction` of the offset's range.
  void hold_thumb(double fraction) {
    scroll = std::round(fraction * scroll_max());
    field.follow_thumb(true, fraction, top(), bottom());
  }
  void release_thumb() {
    field.follow_thumb(false, scroll / scroll_max(), top(), bottom());
    frame();
  }

  RowScroll field;
  double scroll = 0.0;
  std::optional<double> request;

 private:
  std::size_t rows_;
};

TEST(RowScroll, BelowTheLimitTheFieldIsAsTallAsItsRowsAndNeverRebases) {
  const std::size_t at_limit = static_cast<std::size_t>((RowScroll::MAX_HEIGHT - PADDING) / ROW);
  const struct {
    std::size_t rows;
    double height;
    bool capped;
  } cases[] = {
      {1, ROW + PADDING, false},
      {60, 60 * ROW + PADDING, false},
      {at_limit, static_cast<double>(at_limit) * ROW + PADDING, false},
      {at_limit + 1, RowScroll::MAX_HEIGHT, true},
      {FIFTY_MILLION, RowScroll::MAX_HEIGHT, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    ScrollArea area(c.rows);
    EXPECT_EQ(area.field.height(), c.height);
    EXPECT_EQ(area.field.capped(), c.capped);
    if (c.capped) continue;
    for (const double fraction : {0.0, 0.5, 1.0}) {
      area.scroll = std::round(fraction * area.scroll_max());
      area.frame();
      area.bring_into_view(c.rows - 1);
      area.bring_into_view(0);
      EXPECT_EQ(area.field.base(), 0u);
      EXPECT_EQ(area.scroll, std::round(fraction * area.scroll_max()));
    }
  }
}

// The wheel every frame, down through the whole text and back: each notch moves the view by
// exactly its pixels, whatever re-basing happened in between.
TEST(RowScroll, WheelingThroughFiftyMillionRowsNeverLosesAPixel) {
  ScrollArea area(FIFTY_MILLION);
  constexpr double STEP = 98'765.0;
  const double start = area.text_top();
  // At the greatest offset the window ends with the text.
  const double end = static_cast<double>(FIFTY_MILLION - area.field.window_rows()) * ROW +
                     area.scroll_max() - PADDING / 2.0;
  std::set<std::size_t> bases;
  double expected = start;
  while (expected < end) {
    area.wheel(STEP);
    area.frame();
    expected = std::min(expected + STEP, end);
    ASSERT_EQ(area.text_top(), expected);
    bases.insert(area.field.base());
  }
  EXPECT_GT(bases.size(), 200u);
  EXPECT_EQ(area.field.row_at(area.bottom() - PADDING * 2), area.last_row());

  while (expected > start) {
    area.wheel(-STEP);
    area.frame();
    expected = std::max(expected - STEP, start);
    ASSERT_EQ(area.text_top(), expected);
  }
  EXPECT_EQ(area.field.base(), 0u);
}

TEST(RowScroll, ARowFarAwayIsBroughtIntoViewAtTheEdgeItComesFrom) {
  ScrollArea area(FIFTY_MILLION);
  const struct {
    std::size_t row;
    bool at_bottom;
  } cases[] = {
      {FIFTY_MILLION - 1, true}, {0, false}, {FIFTY_MILLION / 2, true}, {12'345, false},
      {FIFTY_MILLION - 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    area.bring_into_view(c.row);
    area.frame();  // nothing moves after it
    const double y = area.field.y_of(c.row);
    // The first and the last row come with the field's padding.
    const double pad = c.row == 0 || c.row == area.last_row() ? PADDING / 2.0 : 0.0;
    if (c.at_bottom)
      EXPECT_EQ(y + ROW + pad, area.bottom());
    else
      EXPECT_EQ(y - pad, area.top());
    // A click lands on the row it is on, and on its neighbours above and below.
    EXPECT_EQ(area.field.row_at(y + ROW / 2.0), c.row);
    EXPECT_EQ(area.field.row_at(y + ROW * 1.5), std::min(c.row + 1, area.last_row()));
    if (c.row > 0) {
      EXPECT_EQ(area.field.row_at(y - ROW / 2.0), c.row - 1);
    }
    // Once in the window, the row is scrolled to as any item is.
    EXPECT_FALSE(area.field.bring_into_view(c.row, area.top(), area.bottom(), area.scroll,
                                            area.scroll_max()));
  }
}

TEST(RowScroll, TheThumbStandsForTheWholeText) {
  ScrollArea area(FIFTY_MILLION);
  area.bring_into_view(FIFTY_MILLION / 3);
  area.frame();
  const double grabbed_at = area.scroll / area.scroll_max();
  const std::size_t top_row = area.field.row_at(area.top());
  area.hold_thumb(grabbed_at);
  EXPECT_EQ(area.field.row_at(area.top()), top_row);

  area.hold_thumb(0.0);
  EXPECT_EQ(area.field.row_at(area.top()), 0u);
  area.hold_thumb(1.0);
  EXPECT_EQ(area.field.row_at(area.bottom() - PADDING * 2), area.last_row());
  area.hold_thumb(grabbed_at);
  EXPECT_EQ(area.field.row_at(area.top()), top_row);
  area.hold_thumb((1.0 + grabbed_at) / 2.0);
  const double middle = static_cast<double>(top_row + area.last_row()) / 2.0;
  EXPECT_NEAR(static_cast<double>(area.field.row_at(area.top())), middle, 1e-4 * middle);

  // Let go, the rows in sight stay where they are; the wheel goes on from there.
  const double before = area.text_top();
  area.release_thumb();
  EXPECT_EQ(area.text_top(), before);
  area.wheel(ROW);
  area.frame();
  EXPECT_EQ(area.text_top(), before + ROW);
}

// An offset set by someone else (a jump to the top, to the bottom) that shows the field's edge
// shows the text's first or last row there.
TEST(RowScroll, TheFieldsEdgesInSightShowItsFirstAndLastRows) {
  ScrollArea area(FIFTY_MILLION);
  area.bring_into_view(FIFTY_MILLION / 2);
  ASSERT_GT(area.field.base(), 0u);
  area.request = 0.0;
  area.frame();
  EXPECT_EQ(area.field.base(), 0u);
  EXPECT_EQ(area.field.row_at(0.0), 0u);

  area.bring_into_view(FIFTY_MILLION / 2);
  area.request = area.scroll_max();
  area.frame();
  EXPECT_EQ(area.field.row_at(area.bottom() - PADDING * 2), area.last_row());
}

}  // namespace
}  // namespace qm
