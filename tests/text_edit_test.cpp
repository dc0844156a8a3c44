// The text field's editing model without a toolkit: keys, mouse and the input method's
// composition on a text and its rows, with glyph widths of our own: an ASCII character is 1 px
// wide, a combining mark, a zero-width joiner or a variation selector takes no room, and every
// other character is 2 px. Texts are written with the caret as '|' and, when there is a
// selection, its other end as '^'.
#include "text/text_edit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/fixed_widths.hpp"

namespace qm {
namespace {

constexpr std::int64_t PX = 64;

using testing::FixedWidths;

// A field `width_px` wide holding a text, with the model on it.
class Editor {
 public:
  explicit Editor(std::string_view marked, int width_px = 100) : width_px_(width_px) {
    std::string text(marked);
    const std::size_t caret = text.find('|');
    text.erase(caret, 1);
    std::size_t anchor = text.find('^');
    if (anchor == std::string::npos) {
      anchor = caret;
    } else {
      text.erase(anchor, 1);
    }
    bytes_ = text;
    sync();
    // The markers were taken out of the bytes before them.
    edit.select(bytes_, anchor, anchor < caret ? caret - 1 : caret);
  }

  TextEdit::Text text() { return {bytes_, layout, widths}; }
  const std::string& bytes() const { return bytes_; }

  EditResult key(EditKey key, EditMods mods = {}, std::size_t page_rows = 1) {
    TextEdit::Text t = text();
    return edit.key(t, key, mods, page_rows);
  }
  EditResult type(std::string_view typed) {
    TextEdit::Text t = text();
    return edit.type(t, typed);
  }
  EditResult press(std::size_t row, std::int64_t x_px, int clicks = 1, bool shift = false) {
    TextEdit::Text t = text();
    return edit.press(t, {row, x_px * PX}, clicks, shift);
  }
  EditResult drag(std::size_t row, std::int64_t x_px) {
    TextEdit::Text t = text();
    return edit.drag(t, {row, x_px * PX});
  }

  // The bytes replaced from outside, as a command does it: a new revision.
  void replace_outside(std::size_t at, std::size_t length, std::string_view with) {
    bytes_.replace(at, length, with);
    sync();
  }

  // The text with the caret and the selection's other end marked.
  std::string marked() const {
    std::string text = bytes_;
    const std::size_t caret = edit.caret();
    const std::size_t anchor = edit.anchor();
    if (anchor != caret && anchor > caret) text.insert(anchor, "^");
    text.insert(caret, "|");
    if (anchor != caret && anchor < caret) text.insert(anchor, "^");
    return text;
  }

  std::vector<std::string> rows() {
    std::vector<std::string> rows;
    for (std::size_t r = 0; r < layout.row_count(); ++r) {
      const ByteRange row = layout.row(bytes_, widths, r);
      rows.push_back(bytes_.substr(row.first, row.second - row.first));
    }
    return rows;
  }

  FixedWidths widths;
  FieldLayout layout;
  TextEdit edit;

 private:
  void sync() {
    const FieldLayout::Source source{
        .revision = ++revision_, .width = width_px_ * PX, .estimate_per_byte = PX};
    if (layout.sync(bytes_, source, widths) == FieldLayout::Change::Text)
      edit.text_replaced(bytes_);
  }

  std::string bytes_;
  int width_px_;
  std::uint64_t revision_ = 0;
};

// A fresh layout of `text` at `width_px`.
std::vector<std::string> wrapped(std::string_view text, int width_px) {
  FixedWidths widths;
  TextLayout layout;
  layout.set_width(width_px * PX, PX);
  layout.reset(text);
  layout.lay_out(text, widths, 0, layout.paragraph_count());
  std::vector<std::string> rows;
  for (std::size_t r = 0; r < layout.row_count(); ++r) {
    const ByteRange row = layout.row(r, text.size());
    rows.emplace_back(text.substr(row.first, row.second - row.first));
  }
  return rows;
}

TEST(EditorFixture, MarksRoundTrip) {
  for (const char* marked : {"|", "ab|", "a^bc|d", "a|bc^d", "|ab^"})
    EXPECT_EQ(Editor(marked).marked(), marked);
}

// ---------------------------------------------------------------------------------------------

constexpr EditMods NONE{};
constexpr EditMods CTRL{.ctrl = true};
constexpr EditMods SHIFT{.shift = true};
constexpr EditMods CTRL_SHIFT{.ctrl = true, .shift = true};

struct MoveCase {
  const char* name;
  const char* before;
  EditKey key;
  EditMods mods;
  const char* after;
  int width_px = 100;
  std::size_t page_rows = 1;
  bool upstream = false;  // the caret shows at the end of the upper row
};

class CaretMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(CaretMoves, LandOnClusterBoundaries) {
  const MoveCase& c = GetParam();
  Editor editor(c.before, c.width_px);
  const EditResult result = editor.key(c.key, c.mods, c.page_rows);
  EXPECT_EQ(editor.marked(), c.after);
  EXPECT_EQ(editor.edit.upstream(), c.upstream);
  EXPECT_TRUE(result.moved);
  EXPECT_FALSE(result.changed);
}

// Four pixels hold "abcd" and the space after it hangs: "abcd efgh" is two rows.
INSTANTIATE_TEST_SUITE_P(
    Table, CaretMoves,
    ::testing::Values(
        MoveCase{"left_over_a_family", "a👨‍👩‍👧|b", EditKey::Left, NONE,
                 "a|👨‍👩‍👧b"},
        MoveCase{"right_over_a_letter_and_its_accent", "|e\u0301x", EditKey::Right, NONE,
                 "e\u0301|x"},
        MoveCase{"right_over_a_variation_sequence", "a|葛󠄀b", EditKey::Right, NONE,
                 "a葛󠄀|b"},
        MoveCase{"right_over_cr_lf", "a|\r\nb", EditKey::Right, NONE, "a\r\n|b"},
        MoveCase{"ctrl_right_to_the_word_end", "|hello  world", EditKey::Right, CTRL,
                 "hello|  world"},
        MoveCase{"ctrl_right_skips_spaces", "hello|  world", EditKey::Right, CTRL, "hello  world|"},
        MoveCase{"ctrl_left_to_the_word_start", "hello  wor|ld", EditKey::Left, CTRL,
                 "hello  |world"},
        MoveCase{"ctrl_left_over_a_japanese_word", "私は東京|に", EditKey::Left, CTRL,
                 "私は|東京に"},
        MoveCase{"shift_right_extends", "ab|cd", EditKey::Right, SHIFT, "ab^c|d"},
        MoveCase{"ctrl_shift_left_extends_by_a_word", "hello wor|ld", EditKey::Left, CTRL_SHIFT,
                 "hello |wor^ld"},
        MoveCase{"left_collapses_a_selection_to_its_start", "a^bc|d", EditKey::Left, NONE, "a|bcd"},
        MoveCase{"right_collapses_a_selection_to_its_end", "a|bc^d", EditKey::Right, NONE, "abc|d"},
        MoveCase{"home_to_the_start_of_the_wrapped_row", "abcd efg|h", EditKey::Home, NONE,
                 "abcd |efgh", 4},
        MoveCase{"end_stops_at_the_wrap_point", "a|bcd efgh", EditKey::End, NONE, "abcd |efgh", 4,
                 1, true},
        MoveCase{"end_of_the_last_row_is_the_paragraphs_end", "abcd e|fgh", EditKey::End, NONE,
                 "abcd efgh|", 4},
        MoveCase{"shift_home_selects_to_the_row_start", "abcd ef|gh", EditKey::Home, SHIFT,
                 "abcd |ef^gh", 4},
        MoveCase{"ctrl_home_to_the_start", "ab\ncd|", EditKey::Home, CTRL, "|ab\ncd"},
        MoveCase{"ctrl_end_to_the_end", "|ab\ncd", EditKey::End, CTRL, "ab\ncd|"},
        MoveCase{"up_from_the_first_row_to_the_start", "ab|c\nd", EditKey::Up, NONE, "|abc\nd"},
        MoveCase{"down_from_the_last_row_to_the_end", "a\nb|cd", EditKey::Down, NONE, "a\nbcd|"},
        MoveCase{"down_keeps_the_column", "ab|cd\nefgh", EditKey::Down, NONE, "abcd\nef|gh"},
        MoveCase{"down_by_pixels_not_characters", "あい|う\nabcdef", EditKey::Down, NONE,
                 "あいう\nabcd|ef"},
        MoveCase{"down_into_a_shorter_row_stops_at_its_end", "abc|d\nef", EditKey::Down, NONE,
                 "abcd\nef|"},
        MoveCase{"down_from_a_wrapped_row", "ab|cd efgh", EditKey::Down, NONE, "abcd ef|gh", 4},
        MoveCase{"page_down_by_the_page", "|a\nb\nc\nd\ne", EditKey::PageDown, NONE,
                 "a\nb\nc\n|d\ne", 100, 3},
        MoveCase{"page_up_past_the_start", "a\nb|", EditKey::PageUp, NONE, "|a\nb", 100, 5},
        MoveCase{"shift_page_down_extends", "|a\nb\nc", EditKey::PageDown, SHIFT, "^a\n|b\nc"}),
    [](const ::testing::TestParamInfo<MoveCase>& param) { return std::string(param.param.name); });

TEST(CaretMoves, UpAndDownKeepTheirColumnAcrossShorterRows) {
  Editor editor("あいう|えお\nab\nかきくけこ");
  editor.key(EditKey::Down);
  EXPECT_EQ(editor.marked(), "あいうえお\nab|\nかきくけこ");
  editor.key(EditKey::Down);
  EXPECT_EQ(editor.marked(), "あいうえお\nab\nかきく|けこ");
  editor.key(EditKey::Up, SHIFT);
  EXPECT_EQ(editor.marked(), "あいうえお\nab|\nかきく^けこ");
  editor.key(EditKey::Up);
  EXPECT_EQ(editor.marked(), "あいう|えお\nab\nかきくけこ");
}

// ---------------------------------------------------------------------------------------------

struct EditCase {
  const char* name;
  const char* before;
  EditKey key;
  EditMods mods;
  const char* after;
  bool changed = true;
};

class Edits : public ::testing::TestWithParam<EditCase> {};

TEST_P(Edits, TakeWholeClustersWordsOrTheSelection) {
  const EditCase& c = GetParam();
  Editor editor(c.before);
  EXPECT_EQ(editor.key(c.key, c.mods).changed, c.changed);
  EXPECT_EQ(editor.marked(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Edits,
    ::testing::Values(
        EditCase{"backspace_takes_a_family", "a👨‍👩‍👧|b", EditKey::Backspace, NONE,
                 "a|b"},
        EditCase{"delete_takes_a_variation_sequence", "a|葛󠄀b", EditKey::Delete, NONE, "a|b"},
        EditCase{"backspace_takes_a_letter_with_its_accent", "ae\u0301|x", EditKey::Backspace, NONE,
                 "a|x"},
        EditCase{"backspace_takes_cr_lf", "a\r\n|b", EditKey::Backspace, NONE, "a|b"},
        EditCase{"delete_takes_cr_lf", "a|\r\nb", EditKey::Delete, NONE, "a|b"},
        EditCase{"backspace_joins_paragraphs", "ab\n|cd", EditKey::Backspace, NONE, "ab|cd"},
        EditCase{"ctrl_backspace_takes_the_word_before", "hello wor|ld", EditKey::Backspace, CTRL,
                 "hello |ld"},
        EditCase{"ctrl_backspace_takes_spaces_with_the_word", "ab   |x", EditKey::Backspace, CTRL,
                 "|x"},
        EditCase{"ctrl_delete_takes_to_the_word_end", "he|llo world", EditKey::Delete, CTRL,
                 "he| world"},
        EditCase{"backspace_takes_only_the_selection", "ab^cd|e", EditKey::Backspace, NONE, "ab|e"},
        EditCase{"delete_takes_only_the_selection", "a|bc^d", EditKey::Delete, NONE, "a|d"},
        EditCase{"enter_replaces_the_selection", "a^b|c", EditKey::Enter, NONE, "a\n|c"},
        EditCase{"backspace_at_the_start_changes_nothing", "|ab", EditKey::Backspace, NONE, "|ab",
                 false},
        EditCase{"delete_at_the_end_changes_nothing", "ab|", EditKey::Delete, NONE, "ab|", false}),
    [](const ::testing::TestParamInfo<EditCase>& param) { return std::string(param.param.name); });

TEST(Typing, ReplacesTheSelectionAndSelectAllTakesEverything) {
  Editor editor("ab^cd|ef");
  EXPECT_TRUE(editor.type("XY").changed);
  EXPECT_EQ(editor.marked(), "abXY|ef");
  TextEdit::Text text = editor.text();
  editor.edit.select_all(text);
  EXPECT_EQ(editor.marked(), "^abXYef|");
  EXPECT_EQ(editor.edit.selected(editor.bytes()), "abXYef");
  editor.type("一\n二");
  EXPECT_EQ(editor.marked(), "一\n二|");
  EXPECT_EQ(editor.rows(), (std::vector<std::string>{"一", "二"}));
}

// A command may replace the text under the field with one of the same length, in which the
// caret's offset falls inside a character: typing must still go between characters.
TEST(Typing, AfterAReplacementFromOutsideGoesBetweenCharacters) {
  Editor editor("aaaa|aa");
  editor.replace_outside(0, 6, "ああ");
  EXPECT_EQ(editor.marked(), "あ|あ");
  editor.type("b");
  EXPECT_EQ(editor.bytes(), "あbあ");

  Editor selecting("a^aaa|aa");  // a selection taken in the old bytes marks nothing now
  selecting.replace_outside(0, 6, "ああ");
  EXPECT_FALSE(selecting.edit.has_selection());
}

// ---------------------------------------------------------------------------------------------

TEST(Mouse, ClicksPlaceTheCaretAndDragsExtendByTheirUnit) {
  Editor editor("|hello world foo\nbar");
  editor.press(0, 7);  // in "world", which spans 6..11 px
  EXPECT_EQ(editor.marked(), "hello w|orld foo\nbar");
  editor.press(0, 3, 1, true);  // Shift extends from where the selection started
  EXPECT_EQ(editor.marked(), "hel|lo w^orld foo\nbar");

  editor.press(0, 7, 2);  // a word
  EXPECT_EQ(editor.marked(), "hello ^world| foo\nbar");
  editor.drag(0, 13);  // on to "foo", word by word
  EXPECT_EQ(editor.marked(), "hello ^world foo|\nbar");
  editor.drag(0, 1);  // back before the word first clicked: it stays selected
  EXPECT_EQ(editor.marked(), "|hello world^ foo\nbar");
  editor.edit.release();
  editor.drag(1, 2);  // released: moving selects nothing more
  EXPECT_EQ(editor.marked(), "|hello world^ foo\nbar");

  editor.press(0, 7, 3);  // the paragraph
  EXPECT_EQ(editor.marked(), "^hello world foo|\nbar");
  editor.drag(1, 1);
  EXPECT_EQ(editor.marked(), "^hello world foo\nbar|");
}

TEST(Mouse, AClickLandsOnTheNearerSideOfAClusterAndAtTheEndOfItsRow) {
  Editor editor("|aあ👨‍👩‍👧\nabcd efgh", 4);
  editor.press(0, 1);  // あ spans 1..3 px: its left half
  EXPECT_EQ(editor.marked(), "a|あ👨‍👩‍👧\nabcd efgh");
  editor.press(0, 2);  // its right half
  EXPECT_EQ(editor.marked(), "aあ|👨‍👩‍👧\nabcd efgh");
  editor.press(1, 2);  // the family of three is a row of its own, 6 px wide
  EXPECT_EQ(editor.marked(), "aあ|👨‍👩‍👧\nabcd efgh");
  editor.press(1, 4);
  EXPECT_EQ(editor.marked(), "aあ👨‍👩‍👧|\nabcd efgh");
  // Far right of a wrapped row: its end, shown on that row and not at the next one's start.
  editor.press(2, 50);
  EXPECT_EQ(editor.marked(), "aあ👨‍👩‍👧\nabcd |efgh");
  EXPECT_TRUE(editor.edit.upstream());
  TextEdit::Text text = editor.text();
  EXPECT_EQ(editor.edit.caret_row(text), 2u);
  editor.press(99, 0);  // below the last row: the last row
  EXPECT_EQ(editor.marked(), "aあ👨‍👩‍👧\nabcd |efgh");
  EXPECT_FALSE(editor.edit.upstream());
}

// ---------------------------------------------------------------------------------------------

TEST(Composition, ReportsCountCharactersAndClampToTheText) {
  const struct {
    const char* text;
    int cursor;
    int selected;
    std::size_t cursor_bytes;
    std::size_t segment_end;
  } cases[] = {
      {"かな", -1, 0, 6, 6},  // at the end, where input methods keep it while typing
      {"かな", 0, 1, 0, 3},  {"かな", 1, 5, 3, 6}, {"かな", 9, 0, 6, 6},
      {"a漢字", 1, 2, 1, 7}, {"", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const Composition composition = Composition::from_report(c.text, c.cursor, c.selected);
    EXPECT_EQ(composition.cursor, c.cursor_bytes) << c.text << " " << c.cursor;
    EXPECT_EQ(composition.segment_end, c.segment_end) << c.text << " " << c.cursor;
  }
}

TEST(Composition, IsShownAtTheCaretButNeverStoredUntilCommitted) {
  Editor editor("前|後");
  TextEdit::Text text = editor.text();
  const std::int64_t caret_x = editor.edit.caret_x(text);
  editor.edit.compose(Composition::from_report("かな", -1, 0));
  EXPECT_EQ(editor.bytes(), "前後");
  EXPECT_EQ(editor.edit.caret_x(text), caret_x + 4 * PX);  // after the two kana
  editor.edit.compose(Composition::from_report("かな", 0, 1));
  EXPECT_EQ(editor.edit.caret_x(text), caret_x);  // before the segment being converted

  // The input method owns the keys while it composes: its Enter confirms, Backspace edits it.
  for (const EditKey key : {EditKey::Enter, EditKey::Backspace, EditKey::Delete, EditKey::Left}) {
    const EditResult result = editor.key(key);
    EXPECT_FALSE(result.changed || result.moved);
  }
  EXPECT_EQ(editor.marked(), "前|後");

  editor.type("仮名");  // the commit
  editor.edit.compose({});
  EXPECT_EQ(editor.marked(), "前仮名|後");
  EXPECT_EQ(editor.edit.caret_x(text), caret_x + 4 * PX);
  editor.key(EditKey::Backspace);
  EXPECT_EQ(editor.marked(), "前仮|後");
}

// ---------------------------------------------------------------------------------------------

// The strongest check of the model and its rows together: after any sequence of actions, the
// rows it kept are those of a fresh layout of the result, and the caret and the selection stand
// between characters and count them right.
TEST(RoundTrip, RandomEditsGiveTheRowsOfAFreshLayout) {
  const std::vector<std::string> pieces = {"あ",  "い。",      "「う」", "\n",
                                           "ab ", "cdefghijk", "ー",     "👨‍👩‍👧",
                                           "\t",  "e\u0301",   "\r\n",   "東京に行きます"};
  constexpr EditKey MOVES[] = {EditKey::Left, EditKey::Right, EditKey::Up,     EditKey::Down,
                               EditKey::Home, EditKey::End,   EditKey::PageUp, EditKey::PageDown};
  constexpr int WIDTH = 12;
  std::mt19937 random(20250611);
  Editor editor("はじめの段落です。\n|二つ目", WIDTH);

  for (int step = 0; step < 1500; ++step) {
    const auto pick = [&](std::size_t n) -> std::size_t { return random() % n; };
    const EditMods mods{.ctrl = pick(6) == 0, .shift = pick(4) == 0};
    const std::size_t rows = editor.layout.row_count();
    switch (pick(10)) {
      case 0:
      case 1:
      case 2: editor.type(pieces[pick(pieces.size())]); break;
      case 3: editor.key(EditKey::Backspace, mods); break;
      case 4: editor.key(EditKey::Delete, mods); break;
      case 5: editor.key(EditKey::Enter); break;
      case 6:
      case 7: editor.key(MOVES[pick(std::size(MOVES))], mods, 1 + pick(4)); break;
      case 8:
        editor.press(pick(rows + 1), static_cast<std::int64_t>(pick(WIDTH + 4)),
                     static_cast<int>(1 + pick(3)), mods.shift);
        editor.drag(pick(rows + 1), static_cast<std::int64_t>(pick(WIDTH + 4)));
        editor.edit.release();
        break;
      case 9: {
        const std::string& text = editor.bytes();
        const std::size_t at = code_point_start(text, pick(text.size() + 1));
        const std::size_t end = code_point_start(text, std::min(text.size(), at + pick(12)));
        editor.replace_outside(at, end - at, pieces[pick(pieces.size())]);
        break;
      }
    }
    const std::string& text = editor.bytes();
    for (const std::size_t end : {editor.edit.caret(), editor.edit.anchor()})
      ASSERT_EQ(code_point_start(text, end), end) << "step " << step;
    const ByteRange selection = editor.edit.selection();
    ASSERT_EQ(editor.edit.selection_in_chars(text),
              std::make_pair(char_count(text.substr(0, selection.first)),
                             char_count(text.substr(0, selection.second))))
        << "step " << step;
    ASSERT_EQ(editor.rows(), wrapped(text, WIDTH)) << "step " << step;
  }
}

}  // namespace
}  // namespace qm
