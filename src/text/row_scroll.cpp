/*
 * Keeps the window of rows that a field taller than MAX_HEIGHT shows, and moves it by whole rows
 * as the view travels. set_rows sizes the window first; show_edges runs first in each frame.
 * follow_thumb moves the base under a held thumb. recentre and bring_into_view move it and return
 * an offset for the caller to apply at once. row_at and y_of convert between window pixels and
 * text rows through base_.
 */
#include "text/row_scroll.hpp"

#include <algorithm>
#include <cmath>

namespace qm {
namespace {

// How near the view may come to the window's edges before the window moves: far more than a
// frame of wheel, keys or drag can scroll, so that the items around the field never show beside
// a window that does not start or end with the text.
constexpr double MARGIN = RowScroll::MAX_HEIGHT / 16.0;

}  // namespace

// E.g. 1,000 rows of 20 px with 8 px padding give 20,008 px; 300,000 such rows give MAX_HEIGHT.
double RowScroll::height_for(std::size_t rows, double row_height, double padding) {
  return std::min(static_cast<double>(rows) * row_height + padding, MAX_HEIGHT);
}

void RowScroll::set_rows(std::size_t rows, double row_height, double padding) {
  // No rows count as one and a non-positive height as 1 px, keeping the divisions by row_height_
  // and rows_ - 1 defined.
  rows_ = std::max<std::size_t>(rows, 1);
  row_height_ = row_height > 0.0 ? row_height : 1.0;
  padding_ = padding;
  // All rows fit: the window is the whole text, so capped() is false and the other methods return
  // early.
  if (static_cast<double>(rows_) * row_height_ + padding_ <= MAX_HEIGHT) {
    window_rows_ = rows_;
    base_ = 0;
    grab_.reset();
    return;
  }
  // Rows that fit after the padding, kept below rows_ so capped() holds; 20 px rows and no padding
  // give floor(4194304 / 20) = 209,715.
  window_rows_ = std::clamp<std::size_t>(
      static_cast<std::size_t>(std::max(std::floor((MAX_HEIGHT - padding_) / row_height_), 1.0)), 1,
      rows_ - 1);
  // A shrinking text pulls the base back so the window never runs past the last row.
  base_ = std::min(base_, rows_ - window_rows_);
}

std::size_t RowScroll::clamp_base(double base) const {
  const auto most = static_cast<double>(rows_ - window_rows_);
  return static_cast<std::size_t>(std::clamp(std::round(base), 0.0, most));
}

// A y above the text gives a negative row, clamped to 0.
std::size_t RowScroll::row_at(double y) const {
  const double row = static_cast<double>(base_) + std::floor(y / row_height_);
  return static_cast<std::size_t>(std::clamp(row, 0.0, static_cast<double>(rows_ - 1)));
}

double RowScroll::y_of(std::size_t row) const {
  return (static_cast<double>(row) - static_cast<double>(base_)) * row_height_;
}

void RowScroll::show_edges(double view_top, double view_bottom) {
  if (!capped()) return;
  // A view above the text origin shows the top padding, so the window starts at row 0; one past
  // the window's last row makes it end with the text.
  if (view_top < 0.0)
    base_ = 0;
  else if (view_bottom > static_cast<double>(window_rows_) * row_height_)
    base_ = rows_ - window_rows_;
}

void RowScroll::follow_thumb(bool held, double fraction, double view_top, double view_bottom) {
  if (!capped() || !held) {
    grab_.reset();
    return;
  }
  const double above = std::max(view_top, 0.0) / row_height_;  // window rows above the view
  if (!grab_) {
    // The first held frame only records the fraction and the text row at the view's top; later
    // frames move from this grab.
    grab_ = Grab{fraction, static_cast<double>(base_) + above};
    return;
  }
  const double last_top =
      std::max(static_cast<double>(rows_) - (view_bottom - view_top) / row_height_, 0.0);
  double top = grab_->top_row;
  // E.g. grabbed at 0.5 on row 1,000,000, a fraction of 0.25 gives row 500,000; above the grab,
  // top moves toward last_top instead.
  if (fraction < grab_->fraction)
    top = grab_->top_row * fraction / grab_->fraction;
  else if (fraction > grab_->fraction)
    top += (last_top - grab_->top_row) * (fraction - grab_->fraction) / (1.0 - grab_->fraction);
  // With the offset unchanged, this puts row top at the view's top.
  base_ = clamp_base(top - above);
  show_edges(view_top, view_bottom);
}

std::optional<double> RowScroll::recentre(double view_top, double view_bottom, double scroll,
                                          double scroll_max) {
  // A held thumb owns the base, so nothing re-bases here.
  if (!capped() || grab_) return std::nullopt;
  const double window_bottom = static_cast<double>(window_rows_) * row_height_;
  const bool near_top = view_top < MARGIN && base_ > 0;
  const bool near_bottom = view_bottom > window_bottom - MARGIN && base_ < rows_ - window_rows_;
  if (!near_top && !near_bottom) return std::nullopt;
  const double centre = static_cast<double>(base_) + (view_top + view_bottom) / 2.0 / row_height_;
  const std::size_t base = clamp_base(centre - static_cast<double>(window_rows_) / 2.0);
  if (base == base_) return std::nullopt;
  const double shift = (static_cast<double>(base) - static_cast<double>(base_)) * row_height_;
  // A base k rows further moves every row up by k row heights, so the offset drops as much: 5 rows
  // of 20 px lower it by 100 px.
  const double target = std::round(scroll - shift);
  // An offset the toolkit would clamp would move the rows in sight.
  if (target < 0.0 || target > scroll_max) return std::nullopt;
  base_ = base;
  return target;
}

std::optional<double> RowScroll::bring_into_view(std::size_t row, double view_top,
                                                 double view_bottom, double scroll,
                                                 double scroll_max) {
  if (!capped() || (row >= base_ && row - base_ < window_rows_)) return std::nullopt;
  const bool above = row < base_;
  const std::size_t base =
      clamp_base(static_cast<double>(row) - static_cast<double>(window_rows_) / 2.0);
  // The first and the last row show with the field's padding, as at its ends.
  double y = (static_cast<double>(row) - static_cast<double>(base)) * row_height_;
  if (row == 0) y -= padding_ / 2.0;
  if (row + 1 == rows_) y += padding_ / 2.0;
  // scroll - view_top is the text origin's place in the scroll area, which re-basing leaves alone,
  // so y becomes an offset directly.
  const double target = above ? scroll + (y - view_top) : scroll + (y + row_height_ - view_bottom);
  base_ = base;
  return std::clamp(std::round(target), 0.0, std::max(scroll_max, 0.0));
}

}  // namespace qm
