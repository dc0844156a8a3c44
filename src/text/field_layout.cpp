/*
 * Keeps a TextLayout together with the Source and byte size it last synced to. sync chooses
 * between reading the text afresh, laying it out again for a new width or new glyphs, or doing
 * nothing. edit applies the field's own change in place, and adopt_revision then records the new
 * revision, so the next sync sees no change. Row queries lay out the paragraph concerned before
 * they read it.
 */
#include "text/field_layout.hpp"

namespace qm {

FieldLayout::Change FieldLayout::sync(std::string_view text, const Source& source,
                                      GlyphWidths& widths) {
  // A size that disagrees with an unchanged revision also forces the text to be read afresh.
  const bool replaced = !seen_ || source_.revision != source.revision || size_ != text.size();
  const bool new_glyphs = source_.glyphs != source.glyphs || source_.font_size != source.font_size;
  Change change = Change::None;
  if (replaced) {
    layout_.set_width(source.width, source.estimate_per_byte);
    layout_.reset(text);
    change = Change::Text;
  } else if (layout_.set_width(source.width, source.estimate_per_byte) || new_glyphs) {
    // A new width alone made every paragraph stale; new glyphs at the same width do it here.
    if (new_glyphs) layout_.invalidate();
    change = Change::Glyphs;
  }
  seen_ = true;
  source_ = source;
  size_ = text.size();
  // Small texts are laid out whole here; a 300 KiB text stays lazy and is filled in by
  // lay_out_some or on demand.
  if (!layout_.complete() && text.size() <= WHOLE_LAYOUT_BYTES)
    layout_.lay_out(text, widths, 0, layout_.paragraph_count());
  return change;
}

void FieldLayout::edit(std::string_view text, std::size_t at, std::size_t removed,
                       std::size_t inserted, GlyphWidths& widths) {
  // replace returns the paragraph range the edit touched, which is laid out at once.
  const ByteRange touched = layout_.replace(text, at, removed, inserted);
  layout_.lay_out(text, widths, touched.first, touched.second);
  size_ = text.size();
}

ByteRange FieldLayout::row(std::string_view text, GlyphWidths& widths, std::size_t row) {
  // The row is read twice because laying out its paragraph can move the row's bytes.
  lay_out_at(text, widths, layout_.row(row, text.size()).first);
  return layout_.row(row, text.size());
}

bool FieldLayout::is_wrap_end(std::string_view text, GlyphWidths& widths, std::size_t row,
                              std::size_t offset) {
  const ByteRange bytes = this->row(text, widths, row);
  const std::size_t p = layout_.paragraph_of_row(row);
  // The row ends at a wrap point only if its paragraph goes on past the row's end.
  return offset == bytes.second && bytes.second != layout_.paragraph(p, text.size()).second;
}

ByteRange FieldLayout::paragraph_at(std::string_view text, std::size_t offset) const {
  return layout_.paragraph(layout_.paragraph_of(offset), text.size());
}

void FieldLayout::lay_out_at(std::string_view text, GlyphWidths& widths, std::size_t offset) {
  const std::size_t p = layout_.paragraph_of(offset);
  layout_.lay_out(text, widths, p, p + 1);
}

void FieldLayout::lay_out_rows(std::string_view text, GlyphWidths& widths, std::size_t first,
                               std::size_t last) {
  // The end is one past the last row's paragraph, so both the first and the last row's paragraphs
  // are included.
  layout_.lay_out(text, widths, layout_.paragraph_of_row(first),
                  layout_.paragraph_of_row(last) + 1);
}

}  // namespace qm
