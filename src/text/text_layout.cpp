/*
 * Splits a text at line feeds into paragraphs, wraps each at the layout's width into row starts,
 * and answers which bytes a row holds and which row shows an offset. reset and replace rebuild the
 * paragraph list, and each paragraph they touch becomes stale with an estimated row count. lay_out
 * and lay_out_some wrap stale paragraphs through wrap_paragraph, which measures with pen_advance
 * and asks LineBreaks only once a row overflows. row_starts_ is a running sum of the paragraphs'
 * row counts, rebuilt on first use after any call sets row_starts_stale_. stale_ must equal the
 * number of paragraphs whose laid_out is false, so every path that sets or clears that flag
 * adjusts it.
 */
#include "text/text_layout.hpp"

#include <algorithm>
#include <cstring>

namespace qm {
namespace {

// A space at a row's end hangs past the edge instead of wrapping on its own.
bool hangs(char32_t c) { return c == U' '; }

// Truncated to 32 bits. Together with the length, it only tells whether a paragraph's bytes are
// still those it was laid out from.
std::uint32_t hash_of(std::string_view bytes) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(bytes));
}

}  // namespace

std::int64_t pen_advance(char32_t c, std::int64_t x, GlyphWidths& widths) {
  if (c == U'\r') return 0;
  if (c == U'\t') {
    // The max keeps the stop nonzero, so the division below cannot be by zero when a space has no
    // width.
    const std::int64_t stop =
        std::max<std::int64_t>(std::int64_t{widths.advance(U' ')} * TAB_STOP_SPACES, 1);
    // Example with a stop of 1536: at x = 1000 the tab moves 536, to 1536; at x = 1536 it moves a
    // full 1536, to 3072.
    return (x / stop + 1) * stop - x;
  }
  return widths.advance(c);
}

std::int64_t x_in_row(std::string_view text, std::size_t row_start, std::size_t offset,
                      GlyphWidths& widths) {
  std::int64_t x = 0;
  offset = std::min(offset, text.size());
  // A tab's advance depends on the pen, so the measure must walk from the row's start and cannot
  // begin midway.
  for (std::size_t pos = row_start; pos < offset;) {
    const DecodedChar d = decode_at(text, pos);
    x += pen_advance(d.c, x, widths);
    pos += d.length;
  }
  return x;
}

std::size_t offset_in_row(std::string_view text, ByteRange row, std::int64_t x,
                          GlyphWidths& widths) {
  std::int64_t pen = 0;
  std::size_t pos = row.first;
  while (pos < row.second) {
    // The cluster's end is clamped to the row's end, so a cluster cut by a wrap is measured only
    // up to the row's edge.
    const std::size_t next = std::min(next_grapheme(text, pos), row.second);
    std::int64_t after = pen;
    for (std::size_t at = pos; at < next;) {
      const DecodedChar d = decode_at(text, at);
      after += pen_advance(d.c, after, widths);
      at += d.length;
    }
    // Example: a cluster from pen 100 to 300 has its middle at 200; x = 199 returns the cluster's
    // start and x = 200 goes on to the next one. An x past every cluster returns the row's end.
    if (x < pen + (after - pen) / 2) return pos;
    pen = after;
    pos = next;
  }
  return row.second;
}

void wrap_paragraph(std::string_view paragraph, std::int64_t width, GlyphWidths& widths,
                    LineBreaks& breaks, std::vector<std::uint32_t>& row_starts) {
  row_starts.clear();
  bool breaks_ready = false;
  std::size_t row_start = 0;
  std::size_t pos = 0;
  std::int64_t x = 0;
  while (pos < paragraph.size()) {
    const DecodedChar d = decode_at(paragraph, pos);
    const std::int64_t advance = pen_advance(d.c, x, widths);
    // A character is kept when it fits, when it is the row's first (so every row advances), or
    // when it is a hanging space.
    if (x + advance <= width || pos == row_start || hangs(d.c)) {
      x += advance;
      pos += d.length;
      continue;
    }
    // The character at `pos` overflows: the row ends at the last opportunity before it, or
    // inside a word that is longer than the row.
    if (!breaks_ready) {
      // Prepared only at the first overflow, so a paragraph that fits in one row never runs the
      // line-break analysis.
      breaks.set_text(paragraph);
      breaks_ready = true;
    }
    std::size_t next_row = breaks.last_break(pos, row_start);
    // When no break lies after the row's start, the row is cut at a grapheme boundary instead.
    if (next_row == row_start) next_row = breaks.last_grapheme(pos, row_start);
    // A cluster wider than the row that ends the paragraph ends its last row, not one more.
    if (next_row >= paragraph.size()) break;
    row_starts.push_back(static_cast<std::uint32_t>(next_row));
    row_start = next_row;
    // A cut at or past `pos` starts the new row with an empty pen.
    if (next_row >= pos) {
      pos = next_row;
      x = 0;
    } else {
      // Otherwise `pos` does not advance: the pen is measured again from the new row's start, and
      // the overflowing character is tested on that row. Example: "ab cd" with "d" overflowing at
      // 4 and a break at 3 gives x = the width of "c".
      x = x_in_row(paragraph, next_row, pos, widths);
    }
  }
}

// ---------------------------------------------------------------------------------------------

TextLayout::Paragraph TextLayout::fresh_paragraph(std::size_t start, std::size_t length) const {
  Paragraph p;
  p.start = start;
  // A row holds a byte at least, so no paragraph has more rows than bytes and one: the row
  // numbers of the whole text stay below its size plus one.
  const std::uint64_t estimate = std::uint64_t{length} *
                                 static_cast<std::uint64_t>(estimate_per_byte_) /
                                 static_cast<std::uint64_t>(std::max<std::int64_t>(width_, 1));
  // Example: 1000 bytes at 512 per byte and a width of 64000 estimate 8 + 1 = 9 rows. An empty
  // paragraph gets exactly 1 row.
  const std::uint64_t most = std::min<std::uint64_t>(std::uint64_t{length} + 1, MAX_ROWS);
  p.rows = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(estimate + 1, 1, most)) & MAX_ROWS;
  return p;
}

void TextLayout::reset(std::string_view text) {
  std::vector<Paragraph> former = std::exchange(paragraphs_, {});
  std::vector<std::size_t> former_ends;
  former_ends.reserve(former.size());
  // Each former paragraph ends just before the next one's start, at its line feed. These ends must
  // be read before text_size_ is overwritten below.
  for (std::size_t p = 0; p + 1 < former.size(); ++p)
    former_ends.push_back(former[p + 1].start - 1);
  former_ends.push_back(text_size_);

  std::size_t start = 0;
  while (true) {
    const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
    const std::size_t end =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data())
              : text.size();
    // A text that ends with a line feed gets a last empty paragraph, and an empty text gets a
    // single one.
    paragraphs_.push_back(fresh_paragraph(start, end - start));
    if (!found) break;
    start = end + 1;
  }
  text_size_ = text.size();

  // Takes over former paragraph `from` as paragraph `to` when its bytes are the same.
  const auto take_over = [&](std::size_t from, std::size_t to) {
    Paragraph& old = former[from];
    Paragraph& now = paragraphs_[to];
    const ByteRange bytes = paragraph(to, text.size());
    const std::size_t length = bytes.second - bytes.first;
    // Taken over only when it was laid out and has the same length and hash.
    if (!old.laid_out || former_ends[from] - old.start != length ||
        old.hash != hash_of(text.substr(bytes.first, length)))
      return false;
    now.breaks = std::move(old.breaks);
    now.rows = old.rows;
    now.hash = old.hash;
    now.laid_out = true;
    return true;
  };
  std::size_t head = 0;
  while (head < former.size() && head < paragraphs_.size() && take_over(head, head)) ++head;
  std::size_t tail = 0;
  // head + tail stays within the shorter list, so no paragraph matches from both ends. Example: 5
  // former and 6 new paragraphs, with the first 2 and the last 3 matching, leave 1 stale.
  while (head + tail < std::min(former.size(), paragraphs_.size()) &&
         take_over(former.size() - 1 - tail, paragraphs_.size() - 1 - tail))
    ++tail;
  stale_ = paragraphs_.size() - head - tail;
  // lay_out_some begins at the first paragraph that did not match.
  next_stale_ = head;
  row_starts_stale_ = true;
}

bool TextLayout::set_width(std::int64_t width, std::int64_t estimate_per_byte) {
  width = std::max<std::int64_t>(width, 1);
  estimate_per_byte_ = std::max<std::int64_t>(estimate_per_byte, 1);
  // estimate_per_byte_ is updated even when the width stays the same.
  if (width == width_) return false;
  // The rows laid out at the old width are the best estimate at the new one.
  const double scale = width_ > 0 ? static_cast<double>(width_) / static_cast<double>(width) : 1.0;
  width_ = width;
  for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
    Paragraph& p = paragraphs_[i];
    if (!p.laid_out) continue;
    const auto most = static_cast<double>(
        std::min<std::size_t>(paragraph_end(i, text_size_) - p.start + 1, MAX_ROWS));
    p.rows = static_cast<std::uint32_t>(
                 std::clamp(static_cast<double>(p.rows) * scale + 0.5, 1.0, most)) &
             MAX_ROWS;
  }
  invalidate();
  return true;
}

void TextLayout::invalidate() {
  for (Paragraph& p : paragraphs_) {
    p.laid_out = false;
    p.breaks.reset();
  }
  stale_ = paragraphs_.size();
  row_starts_stale_ = true;
}

std::size_t TextLayout::paragraph_end(std::size_t p, std::size_t text_size) const {
  return p + 1 < paragraphs_.size() ? paragraphs_[p + 1].start - 1 : text_size;
}

ByteRange TextLayout::paragraph(std::size_t p, std::size_t text_size) const {
  return {paragraphs_[p].start, paragraph_end(p, text_size)};
}

std::size_t TextLayout::paragraph_of(std::size_t offset) const {
  // The paragraph before the first one that starts after `offset` holds it. Because the next
  // paragraph starts past the line feed, an offset on a line feed stays with the paragraph it
  // ends.
  const auto after =
      std::upper_bound(paragraphs_.begin(), paragraphs_.end(), offset,
                       [](std::size_t o, const Paragraph& p) { return o < p.start; });
  return static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - paragraphs_.begin() - 1, 0));
}

ByteRange TextLayout::replace(std::string_view text, std::size_t at, std::size_t removed,
                              std::size_t inserted) {
  // Looked up in the old starts, before any shift. Example: "ab\ncd" with bytes 1..4 replaced by
  // "X" gives first 0 and last 1, old_end 5, delta −2 and new_end 3.
  const std::size_t first = paragraph_of(at);
  const std::size_t last = paragraph_of(at + removed);
  const std::size_t old_size = text.size() + removed - inserted;
  const std::size_t old_end = paragraph_end(last, old_size);
  const std::ptrdiff_t delta =
      static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(removed);
  const std::size_t new_end =
      static_cast<std::size_t>(static_cast<std::ptrdiff_t>(old_end) + delta);

  std::vector<Paragraph> fresh;
  std::size_t start = paragraphs_[first].start;
  // Each line feed among the inserted bytes ends one fresh paragraph, and the rest runs to
  // new_end.
  for (std::size_t pos = at; pos < at + inserted; ++pos) {
    if (text[pos] != '\n') continue;
    fresh.push_back(fresh_paragraph(start, pos - start));
    start = pos + 1;
  }
  fresh.push_back(fresh_paragraph(start, new_end - start));

  // The stale count drops the replaced paragraphs that were stale and counts every fresh one.
  for (std::size_t p = first; p <= last; ++p)
    if (!paragraphs_[p].laid_out) --stale_;
  stale_ += fresh.size();
  // The later starts shift before the erase, while their indices are still those of the old list.
  for (std::size_t p = last + 1; p < paragraphs_.size(); ++p)
    paragraphs_[p].start =
        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(paragraphs_[p].start) + delta);
  const auto at_first = paragraphs_.begin() + static_cast<std::ptrdiff_t>(first);
  paragraphs_.erase(at_first, at_first + static_cast<std::ptrdiff_t>(last - first + 1));
  paragraphs_.insert(paragraphs_.begin() + static_cast<std::ptrdiff_t>(first),
                     std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  next_stale_ = first;
  row_starts_stale_ = true;
  text_size_ = text.size();
  // A range of paragraph indices, not of bytes.
  return {first, first + fresh.size()};
}

void TextLayout::lay_out_paragraph(std::string_view text, std::size_t index, GlyphWidths& widths) {
  Paragraph& paragraph = paragraphs_[index];
  const std::size_t start = paragraph.start;
  // This overview and the other line's comments are the only text for the file.
  const std::string_view bytes = text.substr(start, paragraph_end(index, text.size()) - start);
  // The paragraph's row starts, in a buffer shared by every layout of the thread.
  thread_local std::vector<std::uint32_t> found;
  // ICU's iterators cost some 15 KiB and 20 µs each: one pair serves every layout of the thread.
  thread_local LineBreaks breaks;
  wrap_paragraph(bytes, width_, widths, breaks, found);
  const bool was_stale = !paragraph.laid_out;
  // rows is one more than the starts found; a paragraph that fits in one row keeps no breaks
  // array.
  paragraph.rows =
      static_cast<std::uint32_t>(std::min<std::size_t>(found.size() + 1, MAX_ROWS)) & MAX_ROWS;
  paragraph.breaks.reset();
  if (!found.empty()) {
    paragraph.breaks = std::make_unique<std::uint32_t[]>(found.size());
    std::copy(found.begin(), found.end(), paragraph.breaks.get());
  }
  paragraph.hash = hash_of(bytes);
  paragraph.laid_out = true;
  // Laying out a paragraph that was already laid out leaves stale_ unchanged.
  if (was_stale) --stale_;
  row_starts_stale_ = true;
}

void TextLayout::lay_out(std::string_view text, GlyphWidths& widths, std::size_t first,
                         std::size_t last) {
  last = std::min(last, paragraphs_.size());
  for (std::size_t p = first; p < last; ++p)
    if (!paragraphs_[p].laid_out) lay_out_paragraph(text, p, widths);
}

bool TextLayout::lay_out_some(std::string_view text, GlyphWidths& widths,
                              const std::function<bool()>& keep_going) {
  const std::size_t count = paragraphs_.size();
  // The sweep starts at next_stale_, wraps past the end, and visits each index at most once per
  // call. It stops early when nothing is stale or keep_going returns false.
  for (std::size_t seen = 0; stale_ > 0 && seen < count && keep_going(); ++seen) {
    if (next_stale_ >= count) next_stale_ = 0;
    const std::size_t p = next_stale_++;
    if (!paragraphs_[p].laid_out) lay_out_paragraph(text, p, widths);
  }
  return stale_ == 0;
}

const std::vector<std::uint32_t>& TextLayout::row_starts() const {
  if (row_starts_stale_) {
    row_starts_.resize(paragraphs_.size() + 1);
    std::uint32_t rows = 0;
    for (std::size_t p = 0; p < paragraphs_.size(); ++p) {
      row_starts_[p] = rows;
      // Example: rows 3, 1 and 2 give starts [0, 3, 4, 6].
      rows += paragraphs_[p].rows;
    }
    row_starts_.back() = rows;
    row_starts_stale_ = false;
  }
  return row_starts_;
}

std::size_t TextLayout::row_count() const { return row_starts().back(); }

std::size_t TextLayout::first_row_of(std::size_t p) const { return row_starts()[p]; }

std::size_t TextLayout::paragraph_of_row(std::size_t row) const {
  const std::vector<std::uint32_t>& starts = row_starts();
  // The search leaves out the final total, so a row past the end maps to the last paragraph. Every
  // paragraph has a row at least, so no two starts are equal.
  const auto after = std::upper_bound(starts.begin(), starts.end() - 1, row);
  return static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - starts.begin() - 1, 0));
}

ByteRange TextLayout::row(std::size_t row, std::size_t text_size) const {
  const std::size_t p = paragraph_of_row(row);
  const Paragraph& paragraph = paragraphs_[p];
  const std::size_t end = paragraph_end(p, text_size);
  const std::size_t k = row - first_row_of(p);
  // A paragraph not laid out shows whole in its first row, and its other estimated rows are empty
  // at its end.
  if (!paragraph.laid_out) return k == 0 ? ByteRange{paragraph.start, end} : ByteRange{end, end};
  if (k >= paragraph.rows) return {end, end};
  const std::size_t first = k == 0 ? paragraph.start : paragraph.start + paragraph.breaks[k - 1];
  // Example: start 100, breaks {20, 45} and 3 rows give row 1 = [120, 145) and row 2 = [145, end).
  const std::size_t last = k + 1 < paragraph.rows ? paragraph.start + paragraph.breaks[k] : end;
  return {first, last};
}

std::size_t TextLayout::row_of(std::size_t offset, bool upstream) const {
  const std::size_t p = paragraph_of(offset);
  const Paragraph& paragraph = paragraphs_[p];
  std::size_t k = 0;
  if (paragraph.laid_out && paragraph.rows > 1) {
    const std::uint32_t* begin = paragraph.breaks.get();
    const std::uint32_t* end = begin + paragraph.rows - 1;
    const auto relative = static_cast<std::uint32_t>(offset - paragraph.start);
    // Counts the breaks at or before the offset. Example: with breaks {20, 45} and relative 20, k
    // is 1, the start of the second row; upstream steps back to 0, the end of the first.
    k = static_cast<std::size_t>(std::upper_bound(begin, end, relative) - begin);
    if (upstream && k > 0 && begin[k - 1] == relative) --k;
  }
  return first_row_of(p) + k;
}

std::size_t TextLayout::memory_bytes() const {
  std::size_t bytes = sizeof(*this) + paragraphs_.capacity() * sizeof(Paragraph) +
                      row_starts_.capacity() * sizeof(std::uint32_t);
  for (const Paragraph& p : paragraphs_)
    if (p.breaks) bytes += (p.rows - 1) * sizeof(std::uint32_t);
  return bytes;
}

}  // namespace qm
