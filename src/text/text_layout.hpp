// The rows of a text wrapped at a width, kept per paragraph (the pieces between line feeds) so
// that an edit re-lays only the paragraphs it touched and a new width re-lays lazily. Until a
// paragraph is laid out it counts an estimated number of rows. Widths are integer 1/64 px, so
// that a row that fits exactly wraps the same way every time, and pens are 64-bit: a row of
// hanging spaces never wraps, and a paragraph of a billion of them is a trillion subpixels long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "text/segments.hpp"

namespace qm {

// The advance of one code point at the current font and size, in 1/64 px. Tabs and carriage
// returns never reach it.
class GlyphWidths {
 public:
  virtual ~GlyphWidths() = default;
  virtual std::int32_t advance(char32_t c) = 0;
};

inline constexpr int TAB_STOP_SPACES = 4;

// How far the pen moves for `c` when it stands at `x` from the row's start: a tab goes to the
// next stop, a carriage return takes no room.
std::int64_t pen_advance(char32_t c, std::int64_t x, GlyphWidths& widths);

// The pen's position at `offset` of a row that starts at `row_start`.
std::int64_t x_in_row(std::string_view text, std::size_t row_start, std::size_t offset,
                      GlyphWidths& widths);

// The grapheme boundary of row [start, end) nearest to `x`; a click on the right half of a
// cluster lands after it.
std::size_t offset_in_row(std::string_view text, ByteRange row, std::int64_t x,
                          GlyphWidths& widths);

// Wraps one paragraph (no line feed) at `width`: replaces `row_starts` with the starts of its
// rows after the first, as offsets into it. A row ends at the last opportunity that `breaks`
// finds before the character that overflows it (spaces hang past the edge), or at the last
// grapheme boundary when a word is longer than the row; a row holds a cluster at least.
void wrap_paragraph(std::string_view paragraph, std::int64_t width, GlyphWidths& widths,
                    LineBreaks& breaks, std::vector<std::uint32_t>& row_starts);

class TextLayout {
 public:
  // A new text, which may share paragraphs with the former one (an undo, a replacement): the
  // laid-out paragraphs at its start and at its end that are unchanged keep their rows, the
  // others are estimated until laid out.
  void reset(std::string_view text);
  // The row width and the estimated advance per byte for paragraphs not laid out yet. A new
  // width makes every paragraph stale; returns whether it changed.
  bool set_width(std::int64_t width, std::int64_t estimate_per_byte);
  std::int64_t width() const { return width_; }
  // The glyphs changed: every paragraph is laid out again lazily.
  void invalidate();

  // The text changed: bytes [at, at + removed) of the former text are now [at, at + inserted)
  // of `text`. The paragraphs touched become stale; returns their range in the new layout.
  ByteRange replace(std::string_view text, std::size_t at, std::size_t removed,
                    std::size_t inserted);

  // Lays out the stale paragraphs among [first, last).
  void lay_out(std::string_view text, GlyphWidths& widths, std::size_t first, std::size_t last);
  // Lays out stale paragraphs anywhere until `keep_going` says stop (it is asked after each
  // paragraph); returns whether every paragraph is laid out.
  bool lay_out_some(std::string_view text, GlyphWidths& widths,
                    const std::function<bool()>& keep_going);
  bool complete() const { return stale_ == 0; }

  std::size_t paragraph_count() const { return paragraphs_.size(); }
  // The paragraph holding byte `offset`; an offset at a line feed belongs to the paragraph it
  // ends.
  std::size_t paragraph_of(std::size_t offset) const;
  // Paragraph `p` without its line feed.
  ByteRange paragraph(std::size_t p, std::size_t text_size) const;
  bool laid_out(std::size_t p) const { return paragraphs_[p].laid_out; }

  std::size_t row_count() const;
  std::size_t first_row_of(std::size_t p) const;
  std::size_t paragraph_of_row(std::size_t row) const;
  // The bytes of `row` (its paragraph laid out), without the line feed that ends it.
  ByteRange row(std::size_t row, std::size_t text_size) const;
  // The row that shows the caret at `offset`. At a wrap point the offset both ends a row and
  // starts the next; `upstream` picks the upper one.
  std::size_t row_of(std::size_t offset, bool upstream) const;

  // What the layout holds in memory, in bytes.
  std::size_t memory_bytes() const;

 private:
  struct Paragraph {
    std::size_t start = 0;
    std::unique_ptr<std::uint32_t[]> breaks;  // the starts of rows 2..rows, from `start`
    std::uint32_t hash = 0;                   // of the bytes it was laid out from
    // Exact once laid out, estimated before; a paragraph of more rows is not laid out.
    std::uint32_t rows : 31 = 1;
    std::uint32_t laid_out : 1 = false;
  };
  static constexpr std::uint32_t MAX_ROWS = (1u << 31) - 1;

  Paragraph fresh_paragraph(std::size_t start, std::size_t length) const;
  std::size_t paragraph_end(std::size_t p, std::size_t text_size) const;
  void lay_out_paragraph(std::string_view text, std::size_t p, GlyphWidths& widths);
  const std::vector<std::uint32_t>& row_starts() const;

  std::vector<Paragraph> paragraphs_{1};
  std::size_t text_size_ = 0;
  std::int64_t width_ = 0;
  std::int64_t estimate_per_byte_ = 1;
  std::size_t stale_ = 1;
  std::size_t next_stale_ = 0;  // where lay_out_some looks first
  // The first row of each paragraph and, last, the number of rows; rebuilt when stale. A row
  // holds a byte at least, estimates included, so rows never outnumber the text's bytes plus one
  // and 32 bits hold them for any text under 4 GiB (a document is at most 1 GiB).
  mutable std::vector<std::uint32_t> row_starts_;
  mutable bool row_starts_stale_ = true;
};

}  // namespace qm
