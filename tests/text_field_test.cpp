// The multi-line text field through the real frames: typing and deleting over grapheme
// clusters, the caret's moves, mouse selection, the clipboard keys, the input method's
// composition, the secondary click's range and a text that changes under the field. The
// installed Japanese font draws at the default text size, 20 px a row.
#include "views/text_field.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/history.hpp"
#include "core/text.hpp"
#include "imgui_internal.h"
#include "support/fake_clipboard.hpp"
#include "support/frame_driver.hpp"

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

}  // namespace
}  // namespace qm
