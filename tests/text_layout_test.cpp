// Wrapping, caret steps and word selection of Japanese text, with glyph widths of our own: an
// ASCII character is 1 px wide, a combining mark, a zero-width joiner or a variation selector
// takes no room, and every other character is 2 px.
#include "text/text_layout.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/fixed_widths.hpp"

namespace qm {
namespace {

constexpr std::int32_t PX = 64;

using testing::FixedWidths;

std::vector<std::string> rows_of(const TextLayout& layout, std::string_view text) {
  std::vector<std::string> rows;
  for (std::size_t r = 0; r < layout.row_count(); ++r) {
    const ByteRange row = layout.row(r, text.size());
    rows.emplace_back(text.substr(row.first, row.second - row.first));
  }
  return rows;
}

std::vector<std::string> wrap(std::string_view text, int width_px) {
  FixedWidths widths;
  TextLayout layout;
  layout.set_width(width_px * PX, PX);
  layout.reset(text);
  layout.lay_out(text, widths, 0, layout.paragraph_count());
  EXPECT_TRUE(layout.complete());
  return rows_of(layout, text);
}

struct WrapCase {
  const char* name;
  const char* text;
  int width_px;
  std::vector<std::string> rows;
};

class Wrapping : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrapping, BreaksRowsWhereJapaneseTypesettingAllows) {
  EXPECT_EQ(wrap(GetParam().text, GetParam().width_px), GetParam().rows);
}

// Ten pixels hold five Japanese characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, Wrapping,
    ::testing::Values(
        WrapCase{"exact_fit", "あいうえおかきくけこ", 10, {"あいうえお", "かきくけこ"}},
        WrapCase{"full_stop_never_starts_a_row", "あいうえお。かき", 10, {"あいうえ", "お。かき"}},
        WrapCase{"comma_never_starts_a_row", "あいうえお、かき", 10, {"あいうえ", "お、かき"}},
        WrapCase{
            "closing_bracket_never_starts_a_row", "あいうえお」かき", 10, {"あいうえ", "お」かき"}},
        WrapCase{
            "opening_bracket_never_ends_a_row", "あいうえ「おか」", 10, {"あいうえ", "「おか」"}},
        WrapCase{"small_kana_stays_with_the_character_before",
                 "あいうえおょか",
                 10,
                 {"あいうえ", "おょか"}},
        WrapCase{"long_vowel_mark_stays_with_the_character_before",
                 "あいうえおーか",
                 10,
                 {"あいうえ", "おーか"}},
        WrapCase{"latin_words_stay_whole_and_spaces_hang",
                 "hello world foo",
                 8,
                 {"hello ", "world ", "foo"}},
        WrapCase{
            "latin_word_longer_than_a_row_is_split", "abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
        WrapCase{"mixed_latin_in_japanese", "私はRustが好き", 7, {"私は", "Rustが", "好き"}},
        WrapCase{"tab_goes_to_the_next_stop", "a\tb", 5, {"a\tb"}},
        WrapCase{"tab_at_the_edge", "a\tb", 4, {"a\t", "b"}}, WrapCase{"empty_text", "", 10, {""}},
        WrapCase{"empty_paragraph", "あ\n\nい", 10, {"あ", "", "い"}},
        WrapCase{"final_line_feed", "あ\n", 10, {"あ", ""}},
        WrapCase{"carriage_return_takes_no_room", "あいうえお\r\nか", 10, {"あいうえお\r", "か"}},
        WrapCase{"four_byte_characters", "𠮷𠮷𠮷𠮷𠮷𠮷", 10, {"𠮷𠮷𠮷𠮷𠮷", "𠮷"}},
        WrapCase{"combining_marks_stay_on_their_base",
                 "e\u0301e\u0301e\u0301",
                 2,
                 {"e\u0301e\u0301", "e\u0301"}},
        WrapCase{"character_wider_than_the_row_has_a_row_of_its_own", "あい", 1, {"あ", "い"}},
        WrapCase{"cluster_wider_than_the_row_at_the_paragraphs_end",
                 "a👨‍👩‍👧\nb",
                 3,
                 {"a", "👨‍👩‍👧", "b"}}),
    [](const ::testing::TestParamInfo<WrapCase>& param) { return std::string(param.param.name); });

TEST(Wrapping, RowsSeparateEveryParagraphAndTheCaretRowFollowsItsSide) {
  const std::string text = "あいうえおかき\nくけ";
  FixedWidths widths;
  TextLayout layout;
  layout.set_width(10 * PX, PX);
  layout.reset(text);
  layout.lay_out(text, widths, 0, layout.paragraph_count());
  ASSERT_EQ(rows_of(layout, text), (std::vector<std::string>{"あいうえお", "かき", "くけ"}));

  const std::size_t wrap_point = std::string("あいうえお").size();
  EXPECT_EQ(layout.row_of(wrap_point, false), 1u);  // start of the lower row
  EXPECT_EQ(layout.row_of(wrap_point, true), 0u);   // end of the upper row
  EXPECT_EQ(layout.row_of(0, true), 0u);
  EXPECT_EQ(layout.row_of(text.find('\n'), false), 1u);  // the line feed ends its paragraph
  EXPECT_EQ(layout.row_of(text.size(), false), 2u);
  EXPECT_EQ(layout.paragraph_of_row(2), 1u);
  EXPECT_EQ(layout.first_row_of(1), 2u);
}

// The strongest check of the cache: after any sequence of edits, re-laying only the touched
// paragraphs gives the rows a fresh layout of the result gives.
TEST(Wrapping, IncrementalLayoutEqualsAFreshLayoutAfterRandomEdits) {
  const std::vector<std::string> pieces = {"あ",  "い。",      "「う」", "\n",
                                           "ab ", "cdefghijk", "ー",     "👨‍👩‍👧",
                                           "\t",  "",          "\n\n",   "東京に行きます"};
  std::mt19937 random(20261217);
  FixedWidths widths;
  std::string text = "はじめの段落です。\n二つ目";
  TextLayout layout;
  layout.set_width(12 * PX, PX);
  layout.reset(text);
  layout.lay_out(text, widths, 0, layout.paragraph_count());

  for (int step = 0; step < 2000; ++step) {
    const std::size_t at = code_point_start(text, random() % (text.size() + 1));
    const std::size_t end = code_point_start(text, std::min(text.size(), at + random() % 12));
    const std::string& piece = pieces[random() % pieces.size()];
    text.replace(at, end - at, piece);
    if (step % 7 == 0) {
      // A change the layout is not told about: it takes over what it can and re-lays the rest.
      layout.reset(text);
      layout.lay_out(text, widths, 0, layout.paragraph_count());
    } else {
      const ByteRange touched = layout.replace(text, at, end - at, piece.size());
      layout.lay_out(text, widths, touched.first, touched.second);
    }
    if (step % 97 == 0) {
      // A new width leaves the layout stale until it is laid out again, a little at a time.
      layout.set_width(static_cast<std::int32_t>(6 + random() % 20) * PX, PX);
      for (int i = 0; !layout.lay_out_some(text, widths, [&i] { return i++ % 3 != 0; });) {
      }
    }
    ASSERT_TRUE(layout.complete()) << "step " << step;
    ASSERT_EQ(rows_of(layout, text), wrap(text, static_cast<int>(layout.width() / PX)))
        << "step " << step;
  }
}

TEST(Wrapping, ANewTextKeepsTheRowsOfItsUnchangedFirstAndLastParagraphs) {
  FixedWidths widths;
  TextLayout layout;
  layout.set_width(4 * PX, PX);
  std::string text = "あいうえ\nかきくけ\nさしすせ\nたちつてと";
  layout.reset(text);
  layout.lay_out(text, widths, 0, layout.paragraph_count());

  // The same length, and one paragraph of the same length that now wraps differently.
  text = "あいうえ\nかきXYZけ\nさしすせ\nたちつてと";
  layout.reset(text);
  EXPECT_TRUE(layout.laid_out(0));
  EXPECT_FALSE(layout.laid_out(1));
  EXPECT_TRUE(layout.laid_out(2));
  EXPECT_TRUE(layout.laid_out(3));
  layout.lay_out(text, widths, 0, layout.paragraph_count());
  EXPECT_EQ(rows_of(layout, text), wrap(text, 4));

  text = "前\n" + text.substr(text.find('\n') + 1);  // the first paragraph changed length
  layout.reset(text);
  EXPECT_FALSE(layout.laid_out(0));
  EXPECT_TRUE(layout.laid_out(1));
  EXPECT_TRUE(layout.laid_out(2));
  EXPECT_TRUE(layout.laid_out(3));
  layout.lay_out(text, widths, 0, layout.paragraph_count());
  EXPECT_EQ(rows_of(layout, text), wrap(text, 4));
}

TEST(Wrapping, ParagraphsNotLaidOutCountAnEstimateUntilTheyAre) {
  std::string text(30000, 'a');
  text += "\n";
  text += std::string(3000, 'b');
  FixedWidths widths;
  TextLayout layout;
  layout.set_width(100 * PX, PX);  // one byte estimated at 1 px
  layout.reset(text);
  EXPECT_FALSE(layout.complete());
  EXPECT_EQ(layout.row_count(), 301u + 31u);
  layout.lay_out(text, widths, 1, 2);
  EXPECT_EQ(layout.row_count(), 301u + 30u);
  EXPECT_TRUE(layout.laid_out(1));
  EXPECT_FALSE(layout.laid_out(0));
  for (int i = 0; !layout.lay_out_some(text, widths, [&i] { return i++ % 2 == 0; });) {
  }
  EXPECT_EQ(layout.row_count(), 300u + 30u);
  // A layout takes a few bytes per row, far below the text's own size.
  EXPECT_LT(layout.memory_bytes(), text.size() / 10);
}

// ---------------------------------------------------------------------------------------------
// Between kana and ideographs the line-break opportunities are decided without ICU
// (LineBreaks::Lookup::KanaPairs). These compare them with ICU asked at every boundary.

// Where the two lookups first disagree on the last opportunity at a code point boundary of
// `text`, counted from the paragraph's start and from the character before; empty when nowhere.
std::string first_disagreement(std::string_view text) {
  LineBreaks pairs;
  LineBreaks icu(LineBreaks::Lookup::Icu);
  pairs.set_text(text);
  icu.set_text(text);
  for (std::size_t pos = 0, before = 0;; before = pos, pos = next_code_point(text, pos)) {
    for (const std::size_t after : {std::size_t{0}, before}) {
      const std::size_t expected = icu.last_break(pos, after);
      const std::size_t found = pairs.last_break(pos, after);
      if (found == expected) continue;
      const std::size_t from = previous_code_point(text, before);
      const std::size_t to = next_code_point(text, next_code_point(text, pos));
      return "byte " + std::to_string(pos) + " after " + std::to_string(after) + " in \"" +
             std::string(text.substr(from, to - from)) + "\": " + std::to_string(found) + ", ICU " +
             std::to_string(expected);
    }
    if (pos == text.size()) return {};
  }
}

// Every code point, each between two of a kind: an ideograph or kana (class ID), a small kana
// (CJ) and an iteration mark (NS), the three classes that the shortcut decides on.
TEST(KanaPairs, EveryCharacterBesideKanaBreaksAsIcuSays) {
  for (const std::string_view neighbour : {"あ", "ょ", "々"}) {
    std::string text(neighbour);
    for (char32_t c = 0; c <= 0x3FFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates are no characters
      append_utf8(text, c);
      text += neighbour;
    }
    EXPECT_EQ(first_disagreement(text), "") << "beside " << neighbour;
  }
}

// Japanese in pieces: first what the shortcut decides on, then everything that sends a boundary
// to ICU.
const std::vector<std::string> KANA_PIECES = {
    // ID: kanji (4-byte, with a variation selector, an emoji), kana, full-width and half-width
    "漢", "字", "東京", "日本語", "𠮷", "葛󠄀", "あ", "いう", "ひらがな", "ゟ", "カタカナ", "ヲ",
    "ヿ", "〆", "〇", "㊗", "ＡＢＣ", "１２３", "ｶﾀｶﾅ",
    // CJ: small kana and the long vowel mark
    "ぁ", "ぃ", "ゃ", "っ", "ゅ", "ょ", "ァ", "ッ", "ャ", "ゎ", "ヵ", "ㇰ", "ー", "ｰ", "ｯ",
    // NS: iteration and sound marks, the middle dot, the wave dash
    "々", "ゝ", "ゞ", "ヽ", "ヾ", "〻", "゛", "゜", "ﾞ", "・", "〜"};
const std::vector<std::string> OTHER_PIECES = {
    // punctuation
    "、", "。", "「", "」", "（", "）", "…", "‥", "『", "』", "！", "？", "％", "＄",
    // Latin, digits, other scripts
    "!", "?", "abc", "Rust", "123", "3.14", "$5", "50%", "(", ")", "\"", "-", "/", "한국", "ไทย",
    // emoji and combining marks
    "😀", "👍🏽", "👨‍👩‍👧", "🇯🇵", "☺️", "か\u3099", "\u3099", "e\u0301",
    "\u0301",
    // spaces, joiners, line ends
    " ", "  ", "\u3000", "\t", "\u00A0", "\u200B", "\u2060", "\u200D", "\n", "\r\n", "\n\n",
    // ill-formed bytes
    "\xE3\x81", "\x81", "\xFF"};

// Random texts of those pieces, two thirds of them kana, so that rows end in long runs of kana
// as well as next to everything else.
std::vector<std::string> kana_corpus(std::size_t count) {
  std::mt19937 random(20240611);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    for (std::size_t n = 1 + random() % 80; n > 0; --n) {
      const std::vector<std::string>& pieces = random() % 3 != 0 ? KANA_PIECES : OTHER_PIECES;
      text += pieces[random() % pieces.size()];
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// The pieces of `text` between line feeds, which the lookups see one at a time.
std::vector<std::string_view> paragraphs_of(std::string_view text) {
  std::vector<std::string_view> paragraphs;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    paragraphs.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return paragraphs;
}

TEST(KanaPairs, MixedTextBreaksAsIcuSaysAtEveryBoundary) {
  for (const std::string& text : kana_corpus(300))
    for (const std::string_view paragraph : paragraphs_of(text))
      ASSERT_EQ(first_disagreement(paragraph), "") << paragraph;
}

// The rows that ICU alone gives.
std::vector<std::string> icu_rows(std::string_view text, int width_px) {
  FixedWidths widths;
  LineBreaks icu(LineBreaks::Lookup::Icu);
  std::vector<std::uint32_t> starts;
  std::vector<std::string> rows;
  for (const std::string_view paragraph : paragraphs_of(text)) {
    wrap_paragraph(paragraph, width_px * PX, widths, icu, starts);
    std::size_t row_start = 0;
    for (const std::uint32_t next : starts) {
      rows.emplace_back(paragraph.substr(row_start, next - row_start));
      row_start = next;
    }
    rows.emplace_back(paragraph.substr(row_start));
  }
  return rows;
}

TEST(KanaPairs, RowsEqualThoseOfIcuAloneAtEveryWidth) {
  for (const std::string& text : kana_corpus(300))
    for (int width_px = 1; width_px <= 25; ++width_px)
      ASSERT_EQ(wrap(text, width_px), icu_rows(text, width_px)) << width_px << " px: " << text;
}

// ---------------------------------------------------------------------------------------------

// Every caret stop of `text`, walking forwards and walking backwards.
std::vector<std::size_t> forward_stops(std::string_view text) {
  std::vector<std::size_t> stops{0};
  while (stops.back() < text.size()) stops.push_back(next_grapheme(text, stops.back()));
  return stops;
}
std::vector<std::size_t> backward_stops(std::string_view text) {
  std::vector<std::size_t> stops{text.size()};
  while (stops.back() > 0) stops.push_back(previous_grapheme(text, stops.back()));
  return {stops.rbegin(), stops.rend()};
}

TEST(Graphemes, ClustersAreOneStepEitherWay) {
  struct Case {
    std::string text;
    std::vector<std::size_t> stops;
  };
  const std::string family =
      "👨‍👩‍👧";           // three people joined by two zero-width joiners: 18 bytes
  const std::string ivs = "葛󠄀";  // 葛 and a variation selector: 3 + 4 bytes
  const std::vector<Case> cases = {
      {family + "a", {0, 18, 19}},
      {"a" + ivs + "b", {0, 1, 8, 9}},
      {"e\u0301x", {0, 3, 4}},
      {"a\r\nb", {0, 1, 3, 4}},
      {"日本", {0, 3, 6}},
      {"🇯🇵🇯🇵", {0, 8, 16}},
      {"", {0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forward_stops(c.text), c.stops) << c.text;
    EXPECT_EQ(backward_stops(c.text), c.stops) << c.text;
  }
  // Past the ends, the steps stay at the ends.
  EXPECT_EQ(next_grapheme("ab", 7), 2u);
  EXPECT_EQ(previous_grapheme("ab", 0), 0u);
}

TEST(Words, JapaneseIsSegmentedByDictionary) {
  const std::string text = "私は東京に行きます";
  const std::size_t tokyo = text.find("東京");
  EXPECT_EQ(word_at(text, tokyo), (ByteRange{tokyo, tokyo + 6}));
  EXPECT_EQ(word_at(text, tokyo + 3), (ByteRange{tokyo, tokyo + 6}));

  const std::string latin = "hello  world.";
  EXPECT_EQ(word_at(latin, 1), (ByteRange{0, 5}));
  EXPECT_EQ(word_at(latin, 6), (ByteRange{5, 7}));  // the run of spaces
  EXPECT_EQ(word_at(latin, latin.size()), (ByteRange{12, 13}));
  EXPECT_EQ(word_at("", 0), (ByteRange{0, 0}));
}

TEST(Words, WordWiseMovesSkipSpaces) {
  const std::string text = "hello  world foo";
  EXPECT_EQ(next_word_end(text, 0), 5u);
  EXPECT_EQ(next_word_end(text, 5), 12u);
  EXPECT_EQ(next_word_end(text, text.size()), text.size());
  EXPECT_EQ(previous_word_start(text, text.size()), 13u);
  EXPECT_EQ(previous_word_start(text, 13), 7u);
  EXPECT_EQ(previous_word_start(text, 3), 0u);
  EXPECT_EQ(previous_word_start(text, 0), 0u);

  const std::string japanese = "私は東京に行きます";
  EXPECT_EQ(previous_word_start(japanese, japanese.find("に")), japanese.find("東京"));
}

TEST(RowGeometry, PenPositionsAndClicksWithinARow) {
  FixedWidths widths;
  const std::string text = "aあ\tb👨‍👩‍👧";
  // a: 0..1, あ: 1..3, tab to 4, b: 4..5, the family: 5..11 (three people at 2 px, joiners 0).
  EXPECT_EQ(x_in_row(text, 0, 1, widths), 1 * PX);
  EXPECT_EQ(x_in_row(text, 0, 4, widths), 3 * PX);
  EXPECT_EQ(x_in_row(text, 0, 5, widths), 4 * PX);
  EXPECT_EQ(x_in_row(text, 0, text.size(), widths), 11 * PX);

  const ByteRange row{0, text.size()};
  EXPECT_EQ(offset_in_row(text, row, 0, widths), 0u);
  EXPECT_EQ(offset_in_row(text, row, 2 * PX - 1, widths), 1u);  // left half of あ
  EXPECT_EQ(offset_in_row(text, row, 2 * PX, widths), 4u);      // right half of あ
  EXPECT_EQ(offset_in_row(text, row, 7 * PX, widths), 6u);      // left half of the family
  EXPECT_EQ(offset_in_row(text, row, 9 * PX, widths), text.size());
  EXPECT_EQ(offset_in_row(text, row, 1000 * PX, widths), text.size());
}

// A space at a row's end hangs past the edge instead of wrapping, so a paragraph of spaces is one
// row however long: 3.4 million spaces of 10 px take the pen past 2^31 subpixels, where a 32-bit
// pen would turn negative and let the next word in.
TEST(RowGeometry, MillionsOfHangingSpacesKeepTheirPenPositions) {
  class TenPixels final : public GlyphWidths {
   public:
    std::int32_t advance(char32_t) override { return 10 * PX; }
  };
  constexpr std::size_t SPACES = 3'400'000;
  std::string text(SPACES, ' ');
  text += "ab";
  TenPixels widths;
  TextLayout layout;
  layout.set_width(100 * PX, PX);
  layout.reset(text);
  layout.lay_out(text, widths, 0, layout.paragraph_count());
  ASSERT_EQ(layout.row_count(), 2u);
  EXPECT_EQ(layout.row(0, text.size()), (ByteRange{0, SPACES}));
  EXPECT_EQ(layout.row(1, text.size()), (ByteRange{SPACES, SPACES + 2}));

  const std::int64_t pen = std::int64_t{SPACES} * 10 * PX;
  ASSERT_GT(pen, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(x_in_row(text, 0, SPACES, widths), pen);
  EXPECT_EQ(x_in_row(text, 0, text.size(), widths), pen + 20 * PX);
  EXPECT_EQ(layout.row_of(SPACES, true), 0u);  // the caret after the spaces stays on their row
  // A tab after them goes to the next stop past the pen, not before it.
  text.back() = '\t';
  EXPECT_EQ(x_in_row(text, 0, text.size(), widths), pen + 40 * PX);
}

TEST(Decoding, IllFormedBytesAreOneReplacementCharacterEach) {
  const std::string text = "a\xE3\x81\xff\xC0\x80";
  EXPECT_EQ(decode_at(text, 0).c, U'a');
  EXPECT_EQ(decode_at(text, 1).c, U'\uFFFD');
  EXPECT_EQ(decode_at(text, 1).length, 1u);
  EXPECT_EQ(decode_at(text, 4).c, U'\uFFFD');      // overlong
  EXPECT_EQ(decode_at("\xF0\x9F", 0).length, 1u);  // cut short
  // Wrapped, every byte lies in exactly one row.
  std::string joined;
  for (const std::string& row : wrap(text, 2)) {
    EXPECT_FALSE(row.empty());
    joined += row;
  }
  EXPECT_EQ(joined, text);
}

}  // namespace
}  // namespace qm
