// The editing model of a multi-line text field: the caret and the selection, what the keys, the
// mouse and the input method do to them and to the text, on the caller's string edited in place
// and its rows. It knows no toolkit: the widget turns the toolkit's input into these calls, and
// tests drive them directly with glyph widths of their own.
//
// Everything is byte offsets on grapheme boundaries. A point of the text area is a row and a pen
// position in 1/64 px from the row's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/field_layout.hpp"
#include "text/segments.hpp"
#include "text/text_layout.hpp"

namespace qm {

// The input method's composition: shown at the caret, never part of the text until the input
// method commits it, which arrives as typed text.
struct Composition {
  std::string text;
  std::size_t cursor = 0;       // bytes into text
  std::size_t segment_end = 0;  // [cursor, segment_end) is being converted

  bool open() const { return !text.empty(); }

  // The input method's report, whose cursor and converted length count characters; a cursor
  // below zero stands at the end.
  static Composition from_report(std::string text, int cursor, int selected);

  friend bool operator==(const Composition&, const Composition&) = default;
};

enum class EditKey { Left, Right, Up, Down, Home, End, PageUp, PageDown, Backspace, Delete, Enter };

struct EditMods {
  bool ctrl = false;   // by word, or to the text's ends
  bool shift = false;  // extends the selection
};

struct RowPoint {
  std::size_t row = 0;
  std::int64_t x = 0;  // 1/64 px from the row's start
};

// What an action did.
struct EditResult {
  bool moved = false;    // the caret or the selection moved
  bool changed = false;  // the text's bytes changed

  EditResult& operator|=(const EditResult& other) {
    moved = moved || other.moved;
    changed = changed || other.changed;
    return *this;
  }
};

class TextEdit {
 public:
  // The text as a field holds it in one frame: the bytes, edited in place, their rows and the
  // glyphs' widths.
  struct Text {
    std::string& bytes;
    FieldLayout& layout;
    GlyphWidths& widths;
  };

  std::size_t caret() const { return caret_; }
  std::size_t anchor() const { return anchor_; }
  // At a wrap point, whether the caret shows at the end of the upper row.
  bool upstream() const { return upstream_; }
  ByteRange selection() const { return std::minmax(caret_, anchor_); }
  bool has_selection() const { return caret_ != anchor_; }
  std::string_view selected(std::string_view bytes) const;
  // The selection in characters (Unicode scalar values), start <= end. Each end remembers where
  // it was counted, so a caret deep in a long text costs no full count.
  std::pair<std::size_t, std::size_t> selection_in_chars(std::string_view bytes);

  // Selects from `anchor` to `caret`, each moved back to a character's start.
  void select(std::string_view bytes, std::size_t anchor, std::size_t caret);

  // The text was replaced from outside (an undo, a replacement): the caret stays at its offset,
  // moved back to a character's start, and the selection collapses there, since a selection
  // taken in the old bytes would mark other characters in the new ones.
  void text_replaced(std::string_view bytes);

  // A key, with Ctrl and Shift as held. Page Up and Page Down move by `page_rows`. While a
  // composition is open the input method owns the keys: nothing happens.
  EditResult key(Text& text, EditKey key, EditMods mods, std::size_t page_rows = 1);
  EditResult select_all(Text& text);
  // Typed or committed text, or a paste: it replaces the selection.
  EditResult type(Text& text, std::string_view utf8) { return replace_selection(text, utf8); }
  EditResult replace_selection(Text& text, std::string_view with);

  void compose(Composition composition) { composition_ = std::move(composition); }
  const Composition& composition() const { return composition_; }

  // A press of the primary button: one click places the caret (Shift+click extends the
  // selection), two select the word under the pointer, three its paragraph. Moving while held
  // extends the selection by the same unit.
  EditResult press(Text& text, RowPoint at, int clicks, bool shift);
  EditResult drag(Text& text, RowPoint to);
  void release() { drag_unit_ = 0; }
  bool dragging() const { return drag_unit_ != 0; }

  // Where the caret shows: its row, and its pen position there with the composition's part
  // before its cursor. Its paragraph is laid out first: an estimate has no rows to stand in.
  std::size_t caret_row(Text& text) const;
  std::int64_t caret_x(Text& text);

 private:
  // Remembers the character count at one byte offset, so that the next count near it counts
  // only the bytes in between.
  class CharCount {
   public:
    std::size_t at(std::string_view text, std::size_t byte);
    // Before bytes [at, at + removed) of `text` become `inserted`.
    void edit(std::string_view text, std::size_t at, std::size_t removed,
              std::string_view inserted);
    void forget() { byte_ = chars_ = 0; }

   private:
    std::size_t byte_ = 0;
    std::size_t chars_ = 0;
  };

  EditResult move_to(std::size_t offset, bool extend, bool upstream);
  EditResult move_rows(Text& text, std::ptrdiff_t step, bool extend);
  std::pair<std::size_t, bool> hit(Text& text, RowPoint at);
  ByteRange unit_at(Text& text, std::size_t offset, int unit) const;

  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;  // the selection's other end
  bool upstream_ = false;
  std::optional<std::int64_t> preferred_x_;  // kept by Up, Down, Page Up and Page Down
  Composition composition_;
  int drag_unit_ = 0;  // while the button is held: 1 characters, 2 words, 3 paragraphs
  ByteRange drag_origin_;
  CharCount caret_chars_;
  CharCount anchor_chars_;
};

}  // namespace qm
