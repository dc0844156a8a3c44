// A field's rows kept between frames: the wrapped layout of its text and what it was made from,
// so that the field knows when the rows no longer fit the text, the glyphs or the width. Rows are
// laid out on demand: whatever a caller asks of a row lays out its paragraph first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "text/segments.hpp"
#include "text/text_layout.hpp"

namespace qm {

class FieldLayout {
 public:
  // What the rows are made from besides the bytes.
  struct Source {
    std::uint64_t revision = 0;          // of the text: moves with every change of its bytes
    std::uint64_t glyphs = 0;            // moves whenever the fonts change
    std::int64_t font_size = 0;          // 1/64 px
    std::int64_t width = 0;              // of a row, 1/64 px
    std::int64_t estimate_per_byte = 1;  // for paragraphs not laid out yet, 1/64 px
  };

  // A text up to this size is laid out whole when it is first seen; the rows of a longer one are
  // laid out where they are asked for and, a share a frame, everywhere else.
  static constexpr std::size_t WHOLE_LAYOUT_BYTES = 256 * 1024;

  enum class Change {
    None,
    Glyphs,  // same text, new glyphs or width: every paragraph is laid out again, lazily
    Text,    // a new text: read afresh, keeping the rows of its unchanged first and last paragraphs
  };

  // Brings the rows in step with `text` as `source` describes it. The text is read afresh
  // exactly when its revision moved, or when its size no longer matches (which the field treats
  // as a fault of whoever changed it).
  Change sync(std::string_view text, const Source& source, GlyphWidths& widths);

  // Whether the rows were made from the text at `revision`.
  bool follows(std::uint64_t revision) const { return seen_ && source_.revision == revision; }
  // The size of the text the rows were made from.
  std::size_t text_size() const { return size_; }

  // The field's own edit: bytes [at, at + removed) of the former text are [at, at + inserted) of
  // `text` now. Lays out the paragraphs it touched.
  void edit(std::string_view text, std::size_t at, std::size_t removed, std::size_t inserted,
            GlyphWidths& widths);
  // The text as it stands now, whose rows follow it already, carries `revision`.
  void adopt_revision(std::uint64_t revision) { source_.revision = revision; }

  std::size_t row_count() const { return layout_.row_count(); }
  // The bytes of `row`, without its line feed.
  ByteRange row(std::string_view text, GlyphWidths& widths, std::size_t row);
  // The row that shows the caret at `offset`; `upstream` picks the upper row at a wrap point.
  std::size_t row_of(std::size_t offset, bool upstream) const {
    return layout_.row_of(offset, upstream);
  }
  // Whether `offset` ends `row` at a wrap point rather than at its paragraph's end.
  bool is_wrap_end(std::string_view text, GlyphWidths& widths, std::size_t row, std::size_t offset);
  // The paragraph holding `offset`, without its line feed.
  ByteRange paragraph_at(std::string_view text, std::size_t offset) const;

  // Lays out the paragraph holding `offset`.
  void lay_out_at(std::string_view text, GlyphWidths& widths, std::size_t offset);
  // Lays out the paragraphs of rows [first, last].
  void lay_out_rows(std::string_view text, GlyphWidths& widths, std::size_t first,
                    std::size_t last);
  // Lays out stale paragraphs anywhere while `keep_going` says so; returns whether all are done.
  bool lay_out_some(std::string_view text, GlyphWidths& widths,
                    const std::function<bool()>& keep_going) {
    return layout_.lay_out_some(text, widths, keep_going);
  }
  bool complete() const { return layout_.complete(); }

  std::size_t memory_bytes() const { return layout_.memory_bytes(); }

 private:
  TextLayout layout_;
  bool seen_ = false;
  Source source_;
  std::size_t size_ = 0;
};

}  // namespace qm
