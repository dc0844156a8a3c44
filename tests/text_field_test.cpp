// The multi-line text field through the real frames: typing and deleting over grapheme
// clusters, the caret's moves, mouse selection, the clipboard keys, the input method's
// composition, the secondary click's range, a text that changes under the field, and a text of
// fifty million rows. The installed Japanese font draws at the default text size, 20 px a row.
#include "views/text_field.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "commands/plot_actions.hpp"
#include "commands/search.hpp"
#include "core/history.hpp"
#include "imgui_internal.h"
#include "support/fake_clipboard.hpp"
#include "support/frame_driver.hpp"
#include "text/row_scroll.hpp"

namespace qm {
namespace {

using testing::FakeClipboard;
using testing::FrameDriver;

constexpr float ROW = 20.0f;  // the default text size
const ImVec2 PADDING(10.0f, 5.0f);

std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

class TextField : public ::testing::Test {
 protected:
  TextField() {
    app_.plots = {{0, ""}, {1, "other"}};
    driver_.fonts().install(FontChoice::YuGothic);
    driver_.frames(2);
    clipboard_.attach();
    kana_ = ImGui::GetIO().Fonts->Fonts[0]->GetFontBaked(ROW)->GetCharAdvance(U'あ');
  }

  // Gives a field the keyboard; the caret lands where the click does (past the text's end).
  void focus(const char* field) {
    ASSERT_TRUE(driver_.click(field));
    driver_.frame();
  }

  // A key held over a frame, as a hand presses it: the field sees each press once.
  const FrameOutput& press(SDL_Keycode key, Uint16 mods = KMOD_NONE, int times = 1) {
    for (int i = 0; i < times; ++i) {
      driver_.key_down(key, mods);
      driver_.frame();
      driver_.key_up(key);
      driver_.frame();
    }
    return driver_.frame();
  }

  void set_text(std::string text) {
    PlotFragment& plot = app_.plots[0];
    qm::set_text(app_, plot.text, plot.version, std::move(text));
    driver_.frame();
  }

  CharRange selection() const {
    EXPECT_TRUE(app_.keyboard_field);
    return app_.keyboard_field ? app_.keyboard_field->selection : CharRange{};
  }

  ImRect field_rect(const char* label) const {
    const auto item = driver_.find(label);
    EXPECT_TRUE(item) << label;
    return item ? item->rect : ImRect();
  }

  // A point in row `row` of the plot field, `x` from the text's left edge.
  ImVec2 in_first_field(float x, int row) const {
    const ImVec2 origin = field_rect("##plot_field_0").Min + PADDING;
    return ImVec2(origin.x + x, origin.y + (static_cast<float>(row) + 0.5f) * ROW);
  }

  void drag(ImVec2 from, ImVec2 to) {
    driver_.move_mouse(from);
    driver_.frame();
    driver_.mouse_button(SDL_BUTTON_LEFT, true);
    driver_.frame();
    driver_.move_mouse(to);
    driver_.frame();
    driver_.mouse_button(SDL_BUTTON_LEFT, false);
    driver_.frame();
  }

  EditorApp app_;
  FrameDriver driver_{app_};
  FakeClipboard clipboard_;
  float kana_ = 0.0f;  // every kana and kanji is this wide
};

TEST_F(TextField, TypingAndDeletingStepOverWholeClusters) {
  focus("##plot_field_0");
  driver_.type("a👨‍👩‍👧葛󠄀e\u0301b");
  driver_.frame();
  ASSERT_EQ(app_.plots[0].text, "a👨‍👩‍👧葛󠄀e\u0301b");
  EXPECT_EQ(selection(), (CharRange{11, 11}));  // characters, not bytes or clusters

  press(SDLK_LEFT);       // before b
  press(SDLK_BACKSPACE);  // e and its accent
  EXPECT_EQ(app_.plots[0].text, "a👨‍👩‍👧葛󠄀b");
  press(SDLK_BACKSPACE);  // 葛 and its variation selector
  press(SDLK_BACKSPACE);  // the family of three
  EXPECT_EQ(app_.plots[0].text, "ab");
  press(SDLK_HOME);
  press(SDLK_DELETE);
  EXPECT_EQ(app_.plots[0].text, "b");
  press(SDLK_RETURN);
  EXPECT_EQ(app_.plots[0].text, "\nb");

  EXPECT_TRUE(app_.is_modified);
  EXPECT_TRUE(app_.undo_stack.empty());  // typing takes no snapshot
}

TEST_F(TextField, TextWithNulBytesAndTabsIsEditedWhole) {
  set_text(std::string("a\0b\tc", 5));
  focus("##plot_field_0");
  press(SDLK_END, KMOD_LCTRL);
  driver_.type("!");
  driver_.frame();
  EXPECT_EQ(app_.plots[0].text, std::string("a\0b\tc!", 6));
}

// The clipboard stops at a NUL: a selection holding one is neither copied nor cut, while one
// beside it still is.
TEST_F(TextField, ClipboardKeysLeaveASelectionHoldingANul) {
  set_text(std::string("a\0b\tc", 5));
  clipboard_.contents = "held";
  focus("##plot_field_0");
  press(SDLK_a, KMOD_LCTRL);
  press(SDLK_c, KMOD_LCTRL);
  press(SDLK_x, KMOD_LCTRL);
  EXPECT_EQ(clipboard_.contents, "held");
  EXPECT_EQ(app_.plots[0].text, std::string("a\0b\tc", 5));
  EXPECT_FALSE(app_.is_modified);

  press(SDLK_END);
  press(SDLK_LEFT, KMOD_LSHIFT, 3);  // b, the tab and c
  press(SDLK_x, KMOD_LCTRL);
  EXPECT_EQ(clipboard_.contents, "b\tc");
  EXPECT_EQ(app_.plots[0].text, std::string("a\0", 2));
}

TEST_F(TextField, UpAndDownKeepTheCaretsColumnAcrossShorterRows) {
  set_text("あいうえお\nab\nかきくけこ");
  focus("##plot_field_0");
  press(SDLK_HOME, KMOD_LCTRL);
  press(SDLK_RIGHT, KMOD_NONE, 3);
  EXPECT_EQ(selection(), (CharRange{3, 3}));
  press(SDLK_DOWN);
  EXPECT_EQ(selection(), (CharRange{8, 8}));  // the end of the short row
  press(SDLK_DOWN);
  EXPECT_EQ(selection(), (CharRange{12, 12}));  // back in the column it started in
  press(SDLK_UP, KMOD_LSHIFT);
  EXPECT_EQ(selection(), (CharRange{8, 12}));
  press(SDLK_UP);
  EXPECT_EQ(selection(), (CharRange{3, 3}));
  press(SDLK_UP);
  EXPECT_EQ(selection(), (CharRange{0, 0}));  // up from the first row goes to the start
  press(SDLK_END, KMOD_LCTRL);
  EXPECT_EQ(selection(), (CharRange{14, 14}));
}

TEST_F(TextField, HomeAndEndWorkWithinTheWrappedRow) {
  const std::string text = repeat("あ", 100);
  set_text(text);
  focus("##plot_field_0");
  press(SDLK_HOME, KMOD_LCTRL);
  press(SDLK_END);
  const std::size_t row_end = selection().first;
  EXPECT_GT(row_end, 10u);
  EXPECT_LT(row_end, 100u);

  // At the wrap point the caret stays at the end of the upper row: typing goes there.
  driver_.type("x");
  driver_.frame();
  EXPECT_EQ(app_.plots[0].text, repeat("あ", static_cast<int>(row_end)) + "x" +
                                    repeat("あ", 100 - static_cast<int>(row_end)));
  press(SDLK_HOME, KMOD_LSHIFT);
  EXPECT_EQ(selection(), (CharRange{0, row_end + 1}));
  driver_.type("y");  // typing replaces the selection
  driver_.frame();
  EXPECT_EQ(app_.plots[0].text, "y" + repeat("あ", 100 - static_cast<int>(row_end)));
}

TEST_F(TextField, PageKeysMoveByAWindowAndTheColumnScrollsWithTheCaret) {
  std::string rows;
  for (int i = 0; i < 300; ++i) rows += "行" + std::to_string(i) + "\n";
  qm::set_text(app_, app_.composed_text, app_.composed_version, rows);
  driver_.frame();
  driver_.click_at(field_rect("##output_field").Min + ImVec2(20.0f, 10.0f));  // its top row
  driver_.frame();
  press(SDLK_HOME, KMOD_LCTRL);
  const float top = field_rect("##output_field").Min.y;
  EXPECT_EQ(selection(), (CharRange{0, 0}));

  press(SDLK_PAGEDOWN);
  const std::size_t down = selection().first;
  const auto rows_moved =
      std::count(app_.composed_text.begin(),
                 app_.composed_text.begin() +
                     static_cast<std::ptrdiff_t>(byte_offset_of(app_.composed_text, down)),
                 '\n');
  EXPECT_GT(rows_moved, 20);  // the window shows some thirty rows
  EXPECT_LT(rows_moved, 40);
  EXPECT_LT(field_rect("##output_field").Min.y, top - 20.0f * ROW);  // scrolled along

  press(SDLK_END, KMOD_LCTRL);  // far below: the column scrolls to show the caret
  EXPECT_LT(field_rect("##output_field").Min.y, top - 250.0f * ROW);
  press(SDLK_PAGEUP);
  press(SDLK_HOME, KMOD_LCTRL);
  EXPECT_EQ(field_rect("##output_field").Min.y, top);
}

TEST_F(TextField, FieldsGrowToShowEveryWrappedRow) {
  qm::set_text(app_, app_.composed_text, app_.composed_version, repeat("吾輩は猫である。", 400));
  set_text(repeat("あ", 600));
  const ImRect plot = field_rect("##plot_field_0");
  const float plot_rows = (plot.GetHeight() - 2.0f * PADDING.y) / ROW;
  const float per_row = std::floor((plot.GetWidth() - 2.0f * PADDING.x) / kana_);
  EXPECT_FLOAT_EQ(plot_rows, std::ceil(600.0f / per_row));
  EXPECT_GT(field_rect("##plot_field_1").Min.y, plot.Max.y);  // the next row moved down

  const ImRect output = field_rect("##output_field");
  EXPECT_GT((output.GetHeight() - 2.0f * PADDING.y) / ROW, 60.0f);
}

TEST_F(TextField, DraggingSelectsAndTheClipboardKeysEditWithoutSnapshots) {
  set_text("abc\ndef");
  focus("##plot_field_0");
  drag(in_first_field(0.0f, 0), in_first_field(400.0f, 0));
  press(SDLK_c, KMOD_LCTRL);
  EXPECT_EQ(clipboard_.contents, "abc");
  EXPECT_FALSE(app_.is_modified);

  drag(in_first_field(0.0f, 0), in_first_field(400.0f, 1));
  press(SDLK_x, KMOD_LCTRL);
  EXPECT_EQ(clipboard_.contents, "abc\ndef");
  EXPECT_EQ(app_.plots[0].text, "");
  EXPECT_TRUE(app_.is_modified);
  EXPECT_TRUE(app_.undo_stack.empty());

  press(SDLK_v, KMOD_LCTRL, 2);
  EXPECT_EQ(app_.plots[0].text, "abc\ndefabc\ndef");
  clipboard_.contents = "\t一\r\n";  // a paste keeps what it brings
  press(SDLK_a, KMOD_LCTRL);
  press(SDLK_v, KMOD_LCTRL);
  EXPECT_EQ(app_.plots[0].text, "\t一\r\n");
  EXPECT_TRUE(app_.undo_stack.empty());
}

TEST_F(TextField, DoubleClickSelectsAWordAndTripleClickTheParagraph) {
  set_text("私は東京に行きます\n二行目");
  focus("##plot_field_0");
  const ImVec2 on_kyo = in_first_field(3.5f * kana_, 0);  // 京
  driver_.click_at(on_kyo);
  driver_.click_at(on_kyo);
  driver_.frame();
  EXPECT_EQ(selection(), (CharRange{2, 4}));  // 東京, by dictionary
  driver_.click_at(on_kyo);
  driver_.frame();
  EXPECT_EQ(selection(), (CharRange{0, 9}));
}

TEST_F(TextField, SecondaryClickKeepsTheSelectionAndReportsItInCharacters) {
  set_text("あいうえお");
  focus("##plot_field_0");
  press(SDLK_END);
  press(SDLK_LEFT, KMOD_LSHIFT, 2);
  ASSERT_TRUE(driver_.click("##plot_field_0", SDL_BUTTON_RIGHT));
  driver_.frame();
  EXPECT_EQ(app_.context_selection, (CharRange{3, 5}));
  ASSERT_TRUE(driver_.click("コピー (Ctrl+C)"));
  EXPECT_EQ(clipboard_.contents, "えお");
}

// Every vertex of the last frame inside `area`: glyphs (textured) or plain fills.
struct Ink {
  int glyph_vertices = 0;
  int fill_vertices = 0;
};
Ink ink_in(const ImRect& area) {
  Ink ink;
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
    for (const ImDrawVert& v : list->VtxBuffer) {
      if (!area.Contains(v.pos)) continue;
      if (v.uv.x == white.x && v.uv.y == white.y)
        ++ink.fill_vertices;
      else
        ++ink.glyph_vertices;
    }
  return ink;
}

// The scroll area named `name` ("left_scroll", "right_scroll") in the last frame.
ImGuiWindow* scroll_area(std::string_view name) {
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    const std::string_view full = window->Name;
    if (full.substr(full.rfind('/') + 1).starts_with(std::string(name) + "_")) return window;
  }
  return nullptr;
}

// The text that `window` drew in the last frame inside `area`, row by row from the row whose top
// is `top`. Each glyph is known by where its picture lies in the font atlas; spaces draw nothing
// and are missing.
std::vector<std::string> drawn_rows(const ImGuiWindow* window, const ImRect& area, float top) {
  struct Glyph {
    char32_t c;
    float y0;  // the picture's top below the row's
  };
  std::map<std::pair<float, float>, Glyph> glyphs;
  for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
    for (const ImFontGlyph& glyph : font->GetFontBaked(ROW)->Glyphs)
      if (glyph.Visible) glyphs[{glyph.U0, glyph.V0}] = {glyph.Codepoint, glyph.Y0};
  std::map<int, std::map<float, char32_t>> rows;
  // A glyph is a quad whose first corner carries the top left of its picture.
  for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
    const auto glyph = glyphs.find({v.uv.x, v.uv.y});
    if (glyph == glyphs.end() || !area.Contains(v.pos)) continue;
    const float row_top = v.pos.y - glyph->second.y0;
    rows[static_cast<int>(std::lround((row_top - top) / ROW))][v.pos.x] = glyph->second.c;
  }
  std::vector<std::string> text(rows.empty() ? 0
                                             : static_cast<std::size_t>(rows.rbegin()->first + 1));
  for (const auto& [row, line] : rows) {
    if (row < 0) continue;
    for (const auto& [x, c] : line) append_utf8(text[static_cast<std::size_t>(row)], c);
  }
  return text;
}

TEST_F(TextField, CompositionIsDrawnAtTheCaretAndStoredOnlyWhenCommitted) {
  set_text("前");
  focus("##plot_field_0");
  const ImVec2 caret = press(SDLK_END).caret_pos;
  // Right of the caret, along its row, the text so far ends.
  const ImRect beside(caret.x - 0.5f, caret.y, caret.x + 4.0f * kana_, caret.y + ROW);
  const int before = ink_in(beside).glyph_vertices;

  driver_.compose("かな");
  const FrameOutput& composing = driver_.frame();
  EXPECT_EQ(app_.plots[0].text, "前");
  EXPECT_FALSE(app_.is_modified);
  EXPECT_EQ(ink_in(beside).glyph_vertices, before + 8);  // two kana, four corners each
  // Underlined: a fill along the bottom of the row, below the kana.
  const ImRect underline(caret.x - 0.5f, caret.y + ROW - 3.0f, caret.x + 2.0f * kana_ + 0.5f,
                         caret.y + ROW - 0.5f);
  EXPECT_GT(ink_in(underline).fill_vertices, 0);
  // The candidate window follows the caret inside the composition.
  EXPECT_NEAR(composing.caret_pos.x, caret.x + 2.0f * kana_, 1.0f);
  // While the input method converts the first kana, that segment is underlined thicker and the
  // caret stands before it.
  driver_.compose("かな", 0, 1);
  EXPECT_NEAR(driver_.frame().caret_pos.x, caret.x, 1.0f);
  const ImRect thick(caret.x - 0.5f, caret.y + ROW - 3.5f, caret.x + kana_ + 0.5f,
                     caret.y + ROW - 2.5f);
  EXPECT_GT(ink_in(thick).fill_vertices, 0);

  // The Enter that confirms a conversion, and keys the input method lets through, change
  // nothing while it composes.
  driver_.compose("かなに");
  driver_.key_down(SDLK_RETURN);
  driver_.frame();
  driver_.key_up(SDLK_RETURN);
  driver_.frame();
  press(SDLK_BACKSPACE);
  EXPECT_EQ(app_.plots[0].text, "前");

  driver_.commit("仮名");
  driver_.frame();
  EXPECT_EQ(app_.plots[0].text, "前仮名");
  EXPECT_TRUE(app_.is_modified);
  EXPECT_NEAR(driver_.frame().caret_pos.x, caret.x + 2.0f * kana_, 1.0f);
}

TEST_F(TextField, EscapeAndTabLetGoOfTheFieldAndOnlyTheActiveFieldBlinks) {
  focus("##plot_field_0");
  const int wake = driver_.frame().wake_after_ms;
  EXPECT_GT(wake, 0);
  EXPECT_LE(wake, 501);
  EXPECT_EQ(press(SDLK_ESCAPE).want_text_input, false);
  EXPECT_EQ(driver_.frame().wake_after_ms, -1);

  focus("##plot_field_0");
  EXPECT_TRUE(driver_.frame().want_text_input);
  press(SDLK_TAB);
  EXPECT_FALSE(driver_.frame().want_text_input);
  EXPECT_EQ(app_.plots[0].text, "");
}

// The search and replace windows' fields are the same field on one row.
class SingleLineField : public TextField {
 protected:
  // Opens the search window and gives its field the keyboard.
  void focus_search_field() {
    driver_.tap(SDLK_f, KMOD_LCTRL);
    driver_.frames(2);  // a new window shows its widgets from its second frame
    focus("##search_text");
  }
};

TEST_F(SingleLineField, DrawsTheCompositionAtItsCaretAndCommitsToTheSearchString) {
  focus_search_field();
  driver_.type("前");
  driver_.frame();
  const FrameOutput& typed = driver_.frame();
  const ImVec2 caret = typed.caret_pos;
  const ImRect field = field_rect("##search_text");
  ASSERT_TRUE(field.Contains(caret));
  const ImRect beside(caret.x - 0.5f, field.Min.y, field.Max.x, field.Max.y);
  const int before = ink_in(beside).glyph_vertices;

  driver_.compose("かな");
  const FrameOutput& composing = driver_.frame();
  EXPECT_EQ(ink_in(beside).glyph_vertices, before + 8);  // two kana, four corners each
  EXPECT_GT(ink_in(ImRect(caret.x, field.Max.y - 8.0f, field.Max.x, field.Max.y)).fill_vertices,
            0);  // underlined
  EXPECT_TRUE(composing.want_text_input);
  EXPECT_GT(composing.caret_pos.x, caret.x + 10.0f);  // the candidate window follows it
  EXPECT_NEAR(composing.caret_pos.y, caret.y, 0.5f);
  EXPECT_EQ(app_.search_text, "前");

  driver_.commit("仮名");
  driver_.frame();
  EXPECT_EQ(app_.search_text, "前仮名");
  // The search string is not the document.
  EXPECT_FALSE(app_.is_modified);
  EXPECT_TRUE(app_.undo_stack.empty());
}

// Enter, Up, Down and the page keys do nothing on one row; a paste comes in as one line, tabs
// kept; clusters are deleted whole; Escape lets go and keeps the text.
TEST_F(SingleLineField, KeepsOneLine) {
  focus_search_field();
  driver_.type("ae\u0301");
  driver_.frame();
  for (const SDL_Keycode key : {SDLK_RETURN, SDLK_KP_ENTER, SDLK_UP, SDLK_DOWN, SDLK_PAGEUP})
    press(key);
  EXPECT_EQ(app_.search_text, "ae\u0301");
  EXPECT_EQ(selection(), (CharRange{3, 3}));
  EXPECT_TRUE(app_.search_matches.empty());  // Enter does not search
  press(SDLK_BACKSPACE);
  EXPECT_EQ(app_.search_text, "a");

  clipboard_.contents = "1\r\n2\n3\t4\r";
  press(SDLK_v, KMOD_LCTRL);
  EXPECT_EQ(app_.search_text, "a1 2 3\t4");
  clipboard_.contents = "\r";
  press(SDLK_v, KMOD_LCTRL);
  EXPECT_EQ(app_.search_text, "a1 2 3\t4");
  EXPECT_FALSE(app_.is_modified);

  EXPECT_FALSE(press(SDLK_ESCAPE).want_text_input);
  EXPECT_EQ(app_.search_text, "a1 2 3\t4");
  EXPECT_FALSE(app_.keyboard_field);
}

// A text longer than the field scrolls sideways with the caret and shows its start again when
// the field lets go.
TEST_F(SingleLineField, ScrollsSidewaysToKeepTheCaretInSight) {
  focus_search_field();
  const ImRect field = field_rect("##search_text");
  driver_.type(repeat("あいうえお", 20));
  driver_.frame();
  const FrameOutput& at_end = driver_.frame();
  EXPECT_TRUE(field.Contains(at_end.caret_pos));
  EXPECT_GT(at_end.caret_pos.x, field.GetCenter().x);
  EXPECT_GT(ink_in(field).glyph_vertices, 0);
  EXPECT_EQ(field_rect("##search_text").GetHeight(), field.GetHeight());  // still one row

  const FrameOutput& at_start = press(SDLK_HOME);
  EXPECT_NEAR(at_start.caret_pos.x, field.Min.x + PADDING.x - 1.0f, 1.0f);
  press(SDLK_END);
  press(SDLK_BACKSPACE, KMOD_NONE, 10);
  EXPECT_TRUE(field.Contains(driver_.frame().caret_pos));
}

TEST_F(SingleLineField, HasNoContextMenuButServesTheEditMenu) {
  focus_search_field();
  driver_.type("検索語");
  driver_.frame();
  ASSERT_TRUE(driver_.click("##search_text", SDL_BUTTON_RIGHT));
  driver_.frame();
  EXPECT_FALSE(driver_.find("コピー (Ctrl+C)"));

  // The menu's press takes the keyboard from the field: select again before each entry.
  const auto select_all = [&] {
    focus("##search_text");
    press(SDLK_END);
    press(SDLK_HOME, KMOD_LSHIFT);
  };
  const auto edit_menu = [&](const char* entry) {
    ASSERT_TRUE(driver_.click("編集"));
    driver_.frame();
    ASSERT_TRUE(driver_.click(entry));
    driver_.frame();
  };
  select_all();
  edit_menu("コピー (Ctrl+C)");
  EXPECT_EQ(clipboard_.contents, "検索語");
  select_all();
  edit_menu("切り取り (Ctrl+X)");
  EXPECT_EQ(app_.search_text, "");
  clipboard_.contents = "二\r\n行";
  focus("##search_text");
  edit_menu("貼り付け (Ctrl+V)");
  EXPECT_EQ(app_.search_text, "二 行");
  EXPECT_FALSE(app_.is_modified);
  EXPECT_TRUE(app_.undo_stack.empty());
}

// A command may put a text of the same length in place, in the same buffer: the field must
// still lay it out afresh.
TEST_F(TextField, ATextReplacedByACommandIsLaidOutAfresh) {
  set_text(repeat("i", 2000));
  const float narrow = field_rect("##plot_field_0").GetHeight();
  push_snapshot(app_);
  std::fill(app_.plots[0].text.begin(), app_.plots[0].text.end(), 'W');
  mark_changed(app_, app_.plots[0].version);
  driver_.frame();
  EXPECT_GT(field_rect("##plot_field_0").GetHeight(), narrow);

  undo(app_);
  driver_.frame();
  EXPECT_EQ(field_rect("##plot_field_0").GetHeight(), narrow);
}

// A replace-all from its window runs before the fields are drawn: the field it changes shows the
// rows of the new text in that very frame. "WW" wraps where "ii" did not.
TEST_F(TextField, ReplaceAllShowsItsRowsInTheFrameItRunsIn) {
  set_text(repeat("ii", 60));
  qm::set_text(app_, app_.plots[1].text, app_.plots[1].version, "W");  // 'W' is in the atlas
  focus("##plot_field_0");
  app_.search_text = "ii";
  app_.replace_text = "WW";
  app_.show_replace_window = true;
  driver_.frames(2);  // a new window shows its widgets from its second frame
  const auto button = driver_.find("すべて置換");
  ASSERT_TRUE(button);
  driver_.move_mouse(button->rect.GetCenter());
  driver_.frame();
  driver_.mouse_button(SDL_BUTTON_LEFT, true);
  driver_.frame();
  driver_.mouse_button(SDL_BUTTON_LEFT, false);
  driver_.frame();  // the press completes: the replacement runs, then the field is drawn
  ASSERT_EQ(app_.plots[0].text, repeat("W", 120));

  const ImRect field = field_rect("##plot_field_0");
  const float wide = ImGui::GetIO().Fonts->Fonts[0]->GetFontBaked(ROW)->GetCharAdvance(U'W');
  const auto per_row = static_cast<int>(std::lround((field.GetWidth() - 2.0f * PADDING.x) * 64.0f) /
                                        std::lround(wide * 64.0f));
  ASSERT_LT(per_row, 120);
  std::vector<std::string> rows;
  for (int left = 120; left > 0; left -= per_row)
    rows.push_back(repeat("W", std::min(left, per_row)));
  EXPECT_EQ(drawn_rows(scroll_area("left_scroll"), field, field.Min.y + PADDING.y), rows);
}

// A redo under the active field puts back a replacement of the same length, in the frame the
// field draws: it shows the new text at once, and typing goes between characters, though the
// caret's byte offset now falls inside one.
TEST_F(TextField, ARedoUnderTheActiveFieldShowsAtOnceAndTypesBetweenCharacters) {
  qm::set_text(app_, app_.plots[1].text, app_.plots[1].version, "あ");  // 'あ' is in the atlas
  set_text("aaaaaa");
  app_.search_text = "aaa";
  app_.replace_text = "あ";
  replace_all(app_);
  driver_.frame();
  ASSERT_EQ(app_.plots[0].text, "ああ");
  undo(app_);
  driver_.frame();
  ASSERT_EQ(app_.plots[0].text, "aaaaaa");

  const float a = ImGui::GetIO().Fonts->Fonts[0]->GetFontBaked(ROW)->GetCharAdvance(U'a');
  driver_.click_at(in_first_field(4.0f * a, 0));  // between the fourth and the fifth "a"
  driver_.frame();
  ASSERT_EQ(selection(), (CharRange{4, 4}));

  driver_.tap(SDLK_y, KMOD_LCTRL);
  driver_.frame();
  ASSERT_EQ(app_.plots[0].text, "ああ");
  const ImRect field = field_rect("##plot_field_0");
  EXPECT_EQ(drawn_rows(scroll_area("left_scroll"), field, field.Min.y + PADDING.y),
            std::vector<std::string>{"ああ"});
  EXPECT_EQ(selection(), (CharRange{1, 1}));

  driver_.frames(2);  // Ctrl goes up
  driver_.type("b");
  driver_.frame();
  EXPECT_EQ(app_.plots[0].text, "あbあ");
}

// ---------------------------------------------------------------------------------------------
// A text of fifty million rows in the output field, far past what the scroll area's float offset
// can name: every character is a little wider than the field, so each is a row of its own. The
// text is 50,000 paragraphs of 1,000 characters (50 MB), which keeps the layout's paragraph
// records small, and kana are made as wide as it takes for the estimate of a paragraph not laid
// out yet to be exact, so that the rows stay put while the layout goes on in the background.

class OneCharacterARow final : public GlyphWidths {
 public:
  explicit OneCharacterARow(std::int32_t row_width) : row_width_(row_width) {}
  std::int32_t advance(char32_t c) override {
    // The field estimates a third of a kana per byte: a paragraph of 1,000 bytes then counts
    // 1,000 * (row - 1) / row + 1 = 1,000 rows.
    if (c == U'\u3042') return 3 * (row_width_ - 1);
    return row_width_ + 64;
  }

 private:
  std::int32_t row_width_;
};

class TallText : public ::testing::Test {
 protected:
  static constexpr std::size_t PARAGRAPHS = 50'000;
  static constexpr std::size_t ROWS_EACH = 1'000;
  static constexpr std::size_t CHARS = PARAGRAPHS * (ROWS_EACH + 1) - 1;  // line feeds included

  TallText() {
    driver_.frame();
    const ImRect field = driver_.find("##output_field")->rect;
    widths_ = std::make_unique<OneCharacterARow>(
        static_cast<std::int32_t>(std::lround((field.GetWidth() - 2.0f * PADDING.x) * 64.0f)));
    measure_text_fields_with(widths_.get());
    std::string text;
    text.reserve(CHARS);
    for (std::size_t p = 0; p < PARAGRAPHS; ++p) {
      if (p > 0) text += '\n';
      text.append(ROWS_EACH, 'a');
    }
    qm::set_text(app_, app_.composed_text, app_.composed_version, std::move(text));
    driver_.frames(2);
    top_ = driver_.find("##output_field")->rect.Min.y;
  }
  ~TallText() override { measure_text_fields_with(nullptr); }

  ImRect view() const { return scroll_area("right_scroll")->InnerClipRect; }
  CharRange selection() const {
    EXPECT_TRUE(app_.keyboard_field);
    return app_.keyboard_field ? app_.keyboard_field->selection : CharRange{};
  }
  // The caret's row shows whole in the output's view.
  void expect_in_view(const FrameOutput& out) const {
    EXPECT_GE(out.caret_pos.y, view().Min.y);
    EXPECT_LE(out.caret_pos.y + ROW, view().Max.y);
  }
  // A point `x` into the text of the row whose top is `top`, halfway down.
  ImVec2 in_row(float top, float x = 2.0f) const {
    return ImVec2(driver_.find("##output_field")->rect.Min.x + PADDING.x + x, top + ROW / 2.0f);
  }
  const FrameOutput& press(SDL_Keycode key, Uint16 mods = KMOD_NONE) {
    driver_.tap(key, mods);
    driver_.frame();
    return driver_.frame();
  }

  EditorApp app_;
  testing::FrameDriver driver_{app_};
  std::unique_ptr<OneCharacterARow> widths_;
  float top_ = 0.0f;  // the field's top, scrolled to the start
};

TEST_F(TallText, ClicksCaretAndPagesLandOnTheRowsTheyShowPastTheFloatLimit) {
  EXPECT_EQ(driver_.find("##output_field")->rect.GetHeight(), RowScroll::MAX_HEIGHT);
  driver_.click_at(in_row(top_ + PADDING.y + ROW));
  driver_.frame();
  ASSERT_EQ(selection(), (CharRange{1, 1}));  // the second row holds the second character

  // Ctrl+End shows the last row, a billion pixels down, with the caret after its character.
  const FrameOutput& end = press(SDLK_END, KMOD_LCTRL);
  EXPECT_EQ(selection(), (CharRange{CHARS, CHARS}));
  expect_in_view(end);
  const float last_top = end.caret_pos.y;
  const ImRect last_row(view().Min.x, last_top, view().Max.x, last_top + ROW);
  EXPECT_EQ(drawn_rows(scroll_area("right_scroll"), last_row, last_top),
            std::vector<std::string>{"a"});

  // A click on the last row lands on it, one on the row above on that one.
  driver_.click_at(in_row(last_top));
  driver_.frame();
  EXPECT_EQ(selection(), (CharRange{CHARS - 1, CHARS - 1}));
  EXPECT_EQ(driver_.frame().caret_pos.y, last_top);
  driver_.click_at(in_row(last_top - ROW));
  driver_.frame();
  EXPECT_EQ(selection(), (CharRange{CHARS - 2, CHARS - 2}));

  // Page Up moves the caret by the rows the view scrolled, and it stays where it was on screen.
  const std::size_t page = static_cast<std::size_t>(std::floor(view().GetHeight() / ROW)) - 1;
  const FrameOutput& up = press(SDLK_PAGEUP);
  EXPECT_EQ(selection(), (CharRange{CHARS - 2 - page, CHARS - 2 - page}));
  expect_in_view(up);
  EXPECT_EQ(up.caret_pos.y, last_top - ROW);

  // Back to the start, the field's top edge in sight.
  const FrameOutput& home = press(SDLK_HOME, KMOD_LCTRL);
  EXPECT_EQ(selection(), (CharRange{0, 0}));
  expect_in_view(home);
  EXPECT_EQ(driver_.find("##output_field")->rect.Min.y, top_);
}

TEST_F(TallText, DraggingAndScrollingPastTheFloatLimitKeepTheRowsInPlace) {
  driver_.click_at(driver_.find("##output_field")->rect.Min + ImVec2(PADDING.x + 2.0f, 1.0f));
  const float last_top = press(SDLK_END, KMOD_LCTRL).caret_pos.y;

  // A drag from the last row past the view's top scrolls up while it selects.
  driver_.move_mouse(in_row(last_top));
  driver_.frame();
  driver_.mouse_button(SDL_BUTTON_LEFT, true);
  driver_.frame();
  driver_.move_mouse(ImVec2(in_row(last_top).x, view().Min.y - 100.0f));
  driver_.frames(40);  // 25 px a frame
  driver_.mouse_button(SDL_BUTTON_LEFT, false);
  const FrameOutput& dragged = driver_.frame();
  const auto [from, to] = selection();
  EXPECT_EQ(to, CHARS - 1);
  const auto rows_in_view = static_cast<std::size_t>(view().GetHeight() / ROW);
  EXPECT_GT(to - from, rows_in_view + 40);
  EXPECT_LT(to - from, rows_in_view + 60);
  EXPECT_NEAR(dragged.caret_pos.y, view().Min.y - 100.0f, ROW);  // the row under the pointer

  // Scrolled next to the top of the window of rows the field shows, it moves the window and the
  // offset together: the caret's row stays where the scroll put it, and a click there finds it.
  ImGuiWindow* scroll = scroll_area("right_scroll");
  const auto margin = static_cast<float>(RowScroll::MAX_HEIGHT / 16.0);
  const float field_top = driver_.find("##output_field")->rect.Min.y;
  ImGui::SetScrollY(scroll, scroll->Scroll.y - (view().Min.y - field_top) + margin + 100.0f);
  driver_.frame();
  driver_.click_at(in_row(view().Min.y + 10.0f * ROW));
  driver_.frame();
  const std::size_t clicked = selection().first;
  const float before = driver_.frame().caret_pos.y;
  ImGui::SetScrollY(scroll, scroll->Scroll.y - 300.0f);  // into the margin
  const float moved = driver_.frame().caret_pos.y;
  EXPECT_EQ(moved, before + 300.0f);
  EXPECT_GT(scroll->Scroll.y, 2.0f * margin);  // the window moved, the offset with it
  EXPECT_EQ(driver_.frame().caret_pos.y, moved);
  driver_.click_at(in_row(moved));
  driver_.frame();
  EXPECT_EQ(selection().first, clicked);

  // So does a drag that scrolls into the margin, while it goes on: the row under the pointer
  // is the one selected to.
  const float top = driver_.find("##output_field")->rect.Min.y;
  ImGui::SetScrollY(scroll, scroll->Scroll.y - (view().Min.y - top) + margin + 50.0f);
  driver_.frame();
  const ImVec2 start = in_row(view().Min.y + 5.0f * ROW);
  driver_.move_mouse(start);
  driver_.frame();
  driver_.mouse_button(SDL_BUTTON_LEFT, true);
  driver_.frame();
  const std::size_t anchor = selection().first;
  const ImVec2 above(start.x, view().Min.y - 100.0f);
  driver_.move_mouse(above);
  driver_.frames(6);  // 25 px a frame, into the margin
  EXPECT_GT(scroll->Scroll.y, 2.0f * margin);
  EXPECT_NEAR(driver_.frame().caret_pos.y, above.y, ROW);
  // Ten rows from the start to the pointer, and some eight that scrolled in: not the hundred
  // thousand a window that moved without its offset would make.
  EXPECT_NEAR(static_cast<double>(anchor - selection().first), 18.0, 4.0);
  driver_.mouse_button(SDL_BUTTON_LEFT, false);
  driver_.frame();
}

// The scrollbar's thumb stands for the whole text, not for the rows the field reports alone.
TEST_F(TallText, TheScrollbarThumbReachesTheWholeText) {
  const ImRect track = ImGui::GetWindowScrollbarRect(scroll_area("right_scroll"), ImGuiAxis_Y);
  const auto drag_thumb = [&](float from, float to) {
    driver_.move_mouse(ImVec2(track.GetCenter().x, from));
    driver_.frame();
    driver_.mouse_button(SDL_BUTTON_LEFT, true);
    driver_.frame();
    driver_.move_mouse(ImVec2(track.GetCenter().x, to));
    driver_.frames(2);

    driver_.mouse_button(SDL_BUTTON_LEFT, false);
    driver_.frame();
  };
  const auto clicked_in_view = [&] {
    driver_.click_at(in_row(view().GetCenter().y));
    driver_.frame();
    return selection().first;
  };
  // The thumb lies 3 px inside the track, as short as the style lets it be.
  drag_thumb(track.Min.y + 3.0f + ImGui::GetStyle().GrabMinSize / 2.0f, track.GetCenter().y);
  EXPECT_NEAR(static_cast<double>(clicked_in_view()), CHARS / 2.0, CHARS / 50.0);
  drag_thumb(track.GetCenter().y, track.Max.y + 50.0f);
  EXPECT_GT(clicked_in_view(), CHARS - static_cast<std::size_t>(view().GetHeight() / ROW));
}

// What a plot field shows of a long kana text and where a click at a point of it lands, at a
// display scale; positions from the field's top-left corner.
struct ScaledField {
  float height = 0.0f;
  std::size_t per_row = 0;  // kana in a row at 96 dpi
  CharRange clicked;
  ImVec2 caret;  // where the input method's candidate window goes
  float caret_height = 0.0f;
};

constexpr std::size_t SCALED_TEXT_KANA = 500;

ScaledField field_at_scale(float scale) {
  EditorApp app;
  app.plots = {{0, repeat("あいうえおかきくけこさしすせそたちつてとなにぬねの",
                          static_cast<int>(SCALED_TEXT_KANA / 25))}};
  FrameDriver driver(app, ImVec2(1344.0f, 756.0f) * scale, scale);
  driver.fonts().install(FontChoice::YuGothic);
  driver.frames(2);
  const auto field = driver.find("##plot_field_0");
  if (!field) {
    ADD_FAILURE() << "no plot field";
    return {};
  }
  // Every kana is this wide at 96 dpi, and the scale times as wide at the scale.
  const float kana = ImGui::GetIO().Fonts->Fonts[0]->GetFontBaked(ROW)->GetCharAdvance(U'あ');
  const float text_width = field->rect.GetWidth() / scale - 2.0f * PADDING.x;
  // On the third row, a third of the way into its fifth character.
  const ImVec2 point = ImVec2(PADDING.x + 4.3f * kana, PADDING.y + 2.5f * ROW) * scale;
  driver.click_at(field->rect.Min + point);
  const FrameOutput& output = driver.frame();
  EXPECT_TRUE(output.want_text_input && app.keyboard_field);
  return {field->rect.GetHeight(), static_cast<std::size_t>(std::floor(text_width / kana)),
          app.keyboard_field ? app.keyboard_field->selection : CharRange{},
          output.caret_pos - field->rect.Min, output.caret_height};
}

// At a display scale a field measures its glyphs at the size it draws them, and the pointer, the
// caret and the input method's rectangle are all in the window's pixels: the text wraps into the
// same rows, a click lands on the same character, and the candidate window opens at the caret.
TEST(TextFieldAtDisplayScale, RowsClicksAndTheInputMethodAgreeWithTheDrawing) {
  const ScaledField at_96_dpi = field_at_scale(1.0f);
  ASSERT_GT(at_96_dpi.per_row, 5u);
  const std::size_t rows = (SCALED_TEXT_KANA + at_96_dpi.per_row - 1) / at_96_dpi.per_row;
  ASSERT_GT(rows, 10u);  // taller than the field's least height, so its height shows its rows
  EXPECT_FLOAT_EQ(at_96_dpi.height, static_cast<float>(rows) * ROW + 2.0f * PADDING.y);
  const std::size_t on_click = 2 * at_96_dpi.per_row + 4;
  EXPECT_EQ(at_96_dpi.clicked, (CharRange{on_click, on_click}));
  for (const float scale : {1.25f, 1.5f, 2.0f}) {
    SCOPED_TRACE(::testing::Message() << "scale " << scale);
    const ScaledField at_scale = field_at_scale(scale);
    EXPECT_FLOAT_EQ(at_scale.height, at_96_dpi.height * scale);
    EXPECT_EQ(at_scale.clicked, at_96_dpi.clicked);
    EXPECT_NEAR(at_scale.caret.x, at_96_dpi.caret.x * scale, 1.5f);
    EXPECT_NEAR(at_scale.caret.y, at_96_dpi.caret.y * scale, 1.5f);
    EXPECT_FLOAT_EQ(at_scale.caret_height, ROW * scale);
  }
}

// A deleted plot's field lets go of its rows a few frames later; the fields still there, in sight
// or not, keep theirs frame after frame.
TEST(TextFieldStore, ADeletedPlotsFieldLetsGoOfItsRows) {
  EditorApp app;
  app.plots.clear();
  for (std::uint64_t id = 0; id < 40; ++id)
    app.plots.push_back({id, repeat("物語の一行。", 30 + static_cast<int>(id))});
  app.next_id = 40;
  FrameDriver driver(app);
  driver.frames(3);
  const std::size_t all = text_fields_layout_bytes();
  driver.frames(3);
  ASSERT_EQ(text_fields_layout_bytes(), all) << "fields let go while their plots are there";

  app.pending_delete_id = 7;
  confirm_pending_delete(app);
  ASSERT_EQ(app.plots.size(), 39u);
  driver.frames(4);
  const std::size_t left = text_fields_layout_bytes();
  EXPECT_LT(left, all);
  driver.frames(3);
  EXPECT_EQ(text_fields_layout_bytes(), left);
}

}  // namespace
}  // namespace qm
