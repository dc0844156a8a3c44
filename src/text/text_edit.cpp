/*
 * Holds a text field's caret, anchor and input-method composition, and turns keys, clicks and
 * drags into moves and edits of Text's bytes and layout. Moves end in move_to or move_rows; edits
 * go through replace_selection, which updates both character-count caches and the layout around
 * one replace. upstream_ picks between the two rows meeting at a wrap, and preferred_x_ keeps the
 * column across consecutive vertical moves. press records drag_unit_ and drag_origin_, which drag
 * then extends by character, word or paragraph.
 */
#include "text/text_edit.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace qm {
// Cursor and segment arrive in characters and become byte offsets; a negative cursor means the
// end. For かな with cursor 1 and 5 selected: bytes 3 and 6.
Composition Composition::from_report(std::string text, int cursor, int selected) {
  Composition c;
  c.text = std::move(text);
  const std::size_t chars = char_count(c.text);
  const std::size_t at = cursor < 0 ? chars : std::min(static_cast<std::size_t>(cursor), chars);
  const std::size_t end = std::min(at + static_cast<std::size_t>(std::max(selected, 0)), chars);
  c.cursor = byte_offset_of(c.text, at);
  c.segment_end = byte_offset_of(c.text, end);
  return c;
}

// ---------------------------------------------------------------------------------------------

std::size_t TextEdit::CharCount::at(std::string_view text, std::size_t byte) {
  byte = std::min(byte, text.size());
  // A cached position past the end is stale after the text shrank, so it is dropped first.
  if (byte_ > text.size()) forget();
  // Counts only the bytes between the cached and asked positions, so nearby queries stay cheap.
  if (byte >= byte_)
    chars_ += char_count(text.substr(byte_, byte - byte_));
  else
    chars_ -= char_count(text.substr(byte, byte_ - byte));
  byte_ = byte;
  return chars_;
}

void TextEdit::CharCount::edit(std::string_view text, std::size_t at, std::size_t removed,
                               std::string_view inserted) {
  // Reads the removed bytes from the text before the edit. A cache at or before the edit keeps its
  // count.
  if (byte_ <= at) return;
  // Inside the removed bytes, the cache falls back to the edit's start.
  if (byte_ < at + removed) {
    chars_ -= char_count(text.substr(at, byte_ - at));
    byte_ = at;
    return;
  }
  // E.g. cached at byte 9 after three kana, replacing the second with "ab" gives 3 - 1 + 2 = 4
  // characters at byte 8.
  chars_ = chars_ - char_count(text.substr(at, removed)) + char_count(inserted);
  byte_ = byte_ - removed + inserted.size();
}

// ---------------------------------------------------------------------------------------------

std::string_view TextEdit::selected(std::string_view bytes) const {
  const auto [from, to] = selection();
  // from is clamped and substr trims the length, so a stale selection gives a shorter or empty
  // view.
  return bytes.substr(std::min(from, bytes.size()), to - from);
}

std::pair<std::size_t, std::size_t> TextEdit::selection_in_chars(std::string_view bytes) {
  return std::minmax(caret_chars_.at(bytes, caret_), anchor_chars_.at(bytes, anchor_));
}

void TextEdit::select(std::string_view bytes, std::size_t anchor, std::size_t caret) {
  anchor_ = code_point_start(bytes, anchor);
  caret_ = code_point_start(bytes, caret);
  upstream_ = false;
  preferred_x_.reset();
}

void TextEdit::text_replaced(std::string_view bytes) {
  // The selection collapses onto the caret, snapped to a character start, and both counts start
  // over.
  caret_ = anchor_ = code_point_start(bytes, caret_);
  upstream_ = false;
  preferred_x_.reset();
  caret_chars_.forget();
  anchor_chars_.forget();
  // A drag in progress continues from the caret.
  if (drag_unit_ != 0) drag_origin_ = {caret_, caret_};
}

EditResult TextEdit::move_to(std::size_t offset, bool extend, bool upstream) {
  caret_ = offset;
  if (!extend) anchor_ = caret_;
  upstream_ = upstream;
  // Any move other than a vertical one forgets the remembered column.
  preferred_x_.reset();
  return {.moved = true};
}

EditResult TextEdit::move_rows(Text& text, std::ptrdiff_t step, bool extend) {
  const std::size_t row = caret_row(text);
  // Repeated vertical moves reuse the remembered column, so crossing a short row keeps it.
  const std::int64_t x =
      preferred_x_ ? *preferred_x_
                   : x_in_row(text.bytes, text.layout.row(text.bytes, text.widths, row).first,
                              caret_, text.widths);
  const std::size_t count = text.layout.row_count();
  EditResult result;
  // Steps past the first row go to the start, past the last to the end: row 8 of 10 with step 2
  // gives 2 >= 10 - 8.
  if (step < 0 && static_cast<std::size_t>(-step) > row) {
    result = move_to(0, extend, false);
  } else if (step > 0 && static_cast<std::size_t>(step) >= count - row) {
    result = move_to(text.bytes.size(), extend, false);
  } else {
    const auto target = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(row) + step);
    const ByteRange bytes = text.layout.row(text.bytes, text.widths, target);
    caret_ = offset_in_row(text.bytes, bytes, x, text.widths);
    // At the target row's wrap end the caret stays upstream, drawn at that row's end.
    upstream_ = text.layout.is_wrap_end(text.bytes, text.widths, target, caret_);
    if (!extend) anchor_ = caret_;
    result.moved = true;
  }
  // Stored after the move, since move_to clears it.
  preferred_x_ = x;
  return result;
}

EditResult TextEdit::key(Text& text, EditKey key, EditMods mods, std::size_t page_rows) {
  // Keys go to the input method while composing.
  if (composition_.open()) return {};
  const std::string_view bytes = text.bytes;
  const bool extend = mods.shift;
  const auto page = static_cast<std::ptrdiff_t>(std::max<std::size_t>(page_rows, 1));
  switch (key) {
    case EditKey::Left:
      // An unshifted arrow collapses a selection to its edge on that side.
      if (has_selection() && !extend) return move_to(selection().first, false, false);
      return move_to(
          mods.ctrl ? previous_word_start(bytes, caret_) : previous_grapheme(bytes, caret_), extend,
          false);
    case EditKey::Right:
      if (has_selection() && !extend) return move_to(selection().second, false, false);
      return move_to(mods.ctrl ? next_word_end(bytes, caret_) : next_grapheme(bytes, caret_),
                     extend, false);
    case EditKey::Up: return move_rows(text, -1, extend);
    case EditKey::Down: return move_rows(text, 1, extend);
    case EditKey::PageUp: return move_rows(text, -page, extend);
    case EditKey::PageDown: return move_rows(text, page, extend);
    case EditKey::Home:
      if (mods.ctrl) return move_to(0, extend, false);
      return move_to(text.layout.row(bytes, text.widths, caret_row(text)).first, extend, false);
    case EditKey::End: {
      if (mods.ctrl) return move_to(bytes.size(), extend, false);
      const std::size_t row = caret_row(text);
      const std::size_t end = text.layout.row(bytes, text.widths, row).second;
      return move_to(end, extend, text.layout.is_wrap_end(bytes, text.widths, row, end));
    }
    case EditKey::Backspace:
      // Selects the cluster or word before the caret and deletes it; at the text's start both ends
      // are 0 and nothing changes.
      if (!has_selection())
        anchor_ = mods.ctrl ? previous_word_start(bytes, caret_) : previous_grapheme(bytes, caret_);
      return replace_selection(text, "");
    case EditKey::Delete:
      if (!has_selection())
        anchor_ = mods.ctrl ? next_word_end(bytes, caret_) : next_grapheme(bytes, caret_);
      return replace_selection(text, "");
    case EditKey::Enter: return replace_selection(text, "\n");
  }
  return {};
}

EditResult TextEdit::select_all(Text& text) {
  anchor_ = 0;
  return move_to(text.bytes.size(), true, false);
}

EditResult TextEdit::replace_selection(Text& text, std::string_view with) {
  const auto [from, to] = selection();
  if (from == to && with.empty()) return {};
  // The caches must see the removed bytes, so they update before the replace.
  caret_chars_.edit(text.bytes, from, to - from, with);
  anchor_chars_.edit(text.bytes, from, to - from, with);
  text.bytes.replace(from, to - from, with);
  text.layout.edit(text.bytes, from, to - from, with.size(), text.widths);
  caret_ = anchor_ = from + with.size();
  // Text typed at the end of a row stays on that row, with the caret after it.
  const std::size_t row = text.layout.row_of(caret_, true);
  // After a typed newline the caret is never upstream.
  upstream_ = !with.empty() && with.back() != '\n' &&
              text.layout.is_wrap_end(text.bytes, text.widths, row, caret_);
  preferred_x_.reset();
  return {.moved = true, .changed = true};
}

// ---------------------------------------------------------------------------------------------

std::pair<std::size_t, bool> TextEdit::hit(Text& text, RowPoint at) {
  // A point below the last row hits the last row.
  const std::size_t row = std::min(at.row, text.layout.row_count() - 1);
  const ByteRange bytes = text.layout.row(text.bytes, text.widths, row);
  const std::size_t offset = offset_in_row(text.bytes, bytes, at.x, text.widths);
  return {offset, text.layout.is_wrap_end(text.bytes, text.widths, row, offset)};
}

ByteRange TextEdit::unit_at(Text& text, std::size_t offset, int unit) const {
  if (unit == 1) return {offset, offset};
  const ByteRange p = text.layout.paragraph_at(text.bytes, offset);
  if (unit == 3) return p;
  // The word under the pointer is the one the click's cluster belongs to.
  const std::size_t inside =
      offset < p.second || offset == p.first ? offset : previous_grapheme(text.bytes, offset);
  const std::string_view paragraph =
      std::string_view(text.bytes).substr(p.first, p.second - p.first);
  const ByteRange word = word_at(paragraph, std::max(inside, p.first) - p.first);
  return {p.first + word.first, p.first + word.second};
}

EditResult TextEdit::press(Text& text, RowPoint at, int clicks, bool shift) {
  const auto [offset, upstream] = hit(text, at);
  clicks = std::clamp(clicks, 1, 3);
  drag_unit_ = clicks;
  // Shift-click keeps the anchor, and drags extend from it as an empty unit.
  if (clicks == 1 && shift) {
    caret_ = offset;
    upstream_ = upstream;
    drag_origin_ = {anchor_, anchor_};
  } else {
    // A double click selects the word, a triple the paragraph; only a single click keeps the hit's
    // upstream flag.
    drag_origin_ = unit_at(text, offset, clicks);
    anchor_ = drag_origin_.first;
    caret_ = drag_origin_.second;
    upstream_ = clicks == 1 && upstream;
  }
  preferred_x_.reset();
  return {.moved = true};
}

EditResult TextEdit::drag(Text& text, RowPoint to) {
  if (drag_unit_ == 0) return {};
  const auto [offset, upstream] = hit(text, to);
  const ByteRange unit = unit_at(text, offset, drag_unit_);
  // The origin unit stays whole: a double-click on [10, 15) dragged onto [2, 6) selects from 15
  // back to 2.
  if (unit.first < drag_origin_.first) {
    anchor_ = drag_origin_.second;
    caret_ = unit.first;
  } else {
    anchor_ = drag_origin_.first;
    caret_ = std::max(unit.second, drag_origin_.second);
  }
  upstream_ = drag_unit_ == 1 && upstream;
  preferred_x_.reset();
  return {.moved = true};
}

std::size_t TextEdit::caret_row(Text& text) const {
  // Lays out the rows around the caret before row_of reads them.
  text.layout.lay_out_at(text.bytes, text.widths, caret_);
  return text.layout.row_of(caret_, upstream_);
}

std::int64_t TextEdit::caret_x(Text& text) {
  const ByteRange row = text.layout.row(text.bytes, text.widths, caret_row(text));
  std::int64_t x = x_in_row(text.bytes, row.first, caret_, text.widths);
  // While composing, the width of the uncommitted text up to its cursor is added.
  if (composition_.open()) x += x_in_row(composition_.text, 0, composition_.cursor, text.widths);
  return x;
}

}  // namespace qm
