// Where Japanese text may be split: grapheme clusters for the caret, words for selection and
// word-wise moves, and line-break opportunities for wrapping. All positions are byte offsets into
// UTF-8 text; the text is read in place (ICU over UTF-8, no copy). Ill-formed bytes count as
// one character each.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "base/utf8.hpp"

namespace qm {

// A byte range [first, second).
using ByteRange = std::pair<std::size_t, std::size_t>;

// The grapheme cluster boundary after `pos`, or the text's size at its end. 👨‍👩‍👧, a
// letter with its combining marks, a character with a variation selector and CR LF are one step
// each.
std::size_t next_grapheme(std::string_view text, std::size_t pos);

// The grapheme cluster boundary before `pos`, or 0 at the start.
std::size_t previous_grapheme(std::string_view text, std::size_t pos);

// The word around `pos` within `text` (one paragraph): Japanese is split by dictionary (東京 in
// 私は東京に行きます), and a run of spaces or punctuation is a word of its own. At the end of
// the text, the last word; empty for an empty text.
ByteRange word_at(std::string_view text, std::size_t pos);

// The start of the word that begins before `pos`, skipping spaces; 0 at the start.
std::size_t previous_word_start(std::string_view text, std::size_t pos);

// The end of the word that ends after `pos`, skipping spaces; the text's size at the end.
std::size_t next_word_end(std::string_view text, std::size_t pos);

// The line-break opportunities of one paragraph under the strict Japanese rules: "。", "、",
// "」", small kana and "ー" never start a row, "「" never ends one, and Latin words stay whole.
// One per thread; it reads the paragraph in place until the next set_text.
class LineBreaks {
 public:
  // How the opportunities are found. `KanaPairs` decides a boundary between two kana or
  // ideographs (line-break classes ID, NS and CJ) from those two characters alone, as the strict
  // rules do there, and asks ICU only elsewhere: in Japanese prose most row ends are found
  // without it. `Icu` asks ICU at every boundary; both give the same opportunities.
  enum class Lookup { KanaPairs, Icu };

  explicit LineBreaks(Lookup lookup = Lookup::KanaPairs);
  ~LineBreaks();
  LineBreaks(const LineBreaks&) = delete;
  LineBreaks& operator=(const LineBreaks&) = delete;

  void set_text(std::string_view paragraph);
  // The last opportunity at or before `pos` and after `after`, or nothing (returned as `after`).
  std::size_t last_break(std::size_t pos, std::size_t after);
  // The last grapheme boundary at or before `pos` and after `after`, or the first one after
  // `after`: a row holds at least one cluster.
  std::size_t last_grapheme(std::size_t pos, std::size_t after);

 private:
  struct Iterators;
  std::unique_ptr<Iterators> iterators_;
  Lookup lookup_;
};

}  // namespace qm
