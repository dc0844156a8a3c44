// Where a field's rows lie in the scroll area around it. The toolkit scrolls by a float offset:
// it names every whole pixel only up to 2^24, and a row of a long text lies far beyond that (50
// million rows of 20 px are a billion pixels). So a field taller than MAX_HEIGHT reports
// MAX_HEIGHT to the toolkit and shows there a window of its rows, from row base() on. When the
// view nears the window's edges, or the caret must be shown outside it, the field moves the
// window by whole rows (it re-bases) and the scroll offset by as many pixels, so the rows in
// sight stay where they were. Below MAX_HEIGHT the base is 0 and none of this happens.
//
// Positions are pixels below the top of row base() (the field's text origin), as doubles.
// Offsets handed to the toolkit are whole pixels, which a float holds exactly below MAX_HEIGHT.
#pragma once

#include <cstddef>
#include <optional>

namespace qm {

class RowScroll {
 public:
  static constexpr double MAX_HEIGHT = 4194304.0;  // 2^22 px

  // The field's height for `rows` rows `row_height` px each and `padding` px above and below
  // them together: its full height, up to MAX_HEIGHT.
  static double height_for(std::size_t rows, double row_height, double padding);

  // The rows the field shows now; call it whenever their number may have changed.
  void set_rows(std::size_t rows, double row_height, double padding);
  double height() const { return height_for(rows_, row_height_, padding_); }
  bool capped() const { return window_rows_ < rows_; }
  std::size_t base() const { return base_; }
  // How many rows the window holds: all of them below MAX_HEIGHT.
  std::size_t window_rows() const { return window_rows_; }

  // The row at `y`, within [0, rows).
  std::size_t row_at(double y) const;
  // The top of `row`, which may lie outside the window.
  double y_of(std::size_t row) const;

  // The view [view_top, view_bottom) of this frame, before anything else looks at the rows:
  // when it shows the field's top or bottom edge, the window starts or ends with the text.
  void show_edges(double view_top, double view_bottom);

  // While the scrollbar's thumb is held, the thumb stands for the whole text: the row at the
  // view's top follows it proportionally, from where it was grabbed to either end, and the
  // window moves under the view without moving the offset; the field's edges in sight still show
  // the text's ends. `fraction` is the offset over its greatest value.
  void follow_thumb(bool held, double fraction, double view_top, double view_bottom);

  // When the view came near the window's edges and the window can move further, re-bases the
  // window so that the view stands in its middle, and returns the scroll offset that keeps the
  // rows in sight where they are. The caller sets the offset at once, before the toolkit or
  // anything else uses it again: the base and the offset move together or not at all.
  std::optional<double> recentre(double view_top, double view_bottom, double scroll,
                                 double scroll_max);

  // When `row` lies outside the window, re-bases the window around it and returns the scroll
  // offset that brings it into the view at the edge it comes from; the caller sets it at once.
  // Nothing for a row inside the window, which the toolkit scrolls to as to any item.
  std::optional<double> bring_into_view(std::size_t row, double view_top, double view_bottom,
                                        double scroll, double scroll_max);

 private:
  struct Grab {
    double fraction;
    double top_row;
  };

  std::size_t clamp_base(double base) const;

  std::size_t rows_ = 1;
  double row_height_ = 1.0;
  double padding_ = 0.0;
  std::size_t window_rows_ = 1;
  std::size_t base_ = 0;
  std::optional<Grab> grab_;
};

}  // namespace qm
