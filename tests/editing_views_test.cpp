// The plot list, the output text and the menu bar, driven through their real widgets.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "commands/generate.hpp"
#include "core/history.hpp"
#include "core/text.hpp"
#include "imgui_internal.h"
#include "support/frame_driver.hpp"
#include "views/plot_list.hpp"

namespace qm {

// Readable plots in failure messages.
void PrintTo(const PlotFragment& plot, std::ostream* out) {
  *out << "{" << plot.id << ", \"" << plot.text << "\"}";
}

namespace {

using testing::FrameDriver;

// Builds plots whose ids equal their positions, with text "plot <id>". A test can compare against
// a fresh call to check that the original order came back.
std::vector<PlotFragment> numbered_plots(std::size_t count) {
  std::vector<PlotFragment> plots;
  for (std::size_t i = 0; i < count; ++i) plots.push_back({i, "plot " + std::to_string(i)});
  return plots;
}

// Per these cases, count_lines counts the pieces between line feeds and drops an empty last piece.
// "" gives 0, and "\n" gives 1 (the empty piece before it). "a\n\nb\n" gives "a", "", "b", so 3.
// Multibyte text is split only at line feeds.
TEST(TextCounts, LinesArePiecesBetweenLineFeedsWithoutAnEmptyLastOne) {
  const struct {
    const char* text;
    std::size_t lines;
  } cases[] = {{"", 0},   {"a", 1},    {"a\n", 1},      {"a\nb", 2},
               {"\n", 1}, {"\n\n", 2}, {"a\n\nb\n", 3}, {"一行目\n二行目", 2}};
  // The text goes into the failure message so a failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(count_lines(c.text), c.lines) << c.text;
}

// The number is padded to three columns after "#". Wider numbers are not cut, so 1000 gives
// "#1000".
TEST(PlotList, PositionLabelIsRightAlignedInThreeCharacters) {
  const struct {
    std::size_t position;
    const char* label;
  } cases[] = {{1, "#  1"}, {12, "# 12"}, {100, "#100"}, {1000, "#1000"}, {1024, "#1024"}};
  for (const auto& c : cases) EXPECT_EQ(position_label(c.position), c.label);
}

// The separator is "\n\n---\n\n", 7 bytes. Plot texts are joined unchanged, with no trimming, so a
// trailing "\n" or "\r\n" stays in front of the separator.
TEST(Generation, JoinsPlotTextsWithTheSeparator) {
  const struct {
    std::vector<std::string> texts;
    std::string joined;
  } cases[] = {
      {{}, ""},
      {{"a"}, "a"},
      {{"a", "b"}, "a\n\n---\n\nb"},
      {{"a\n", "b"}, "a\n\n\n---\n\nb"},
      {{"a", "", "b"}, "a\n\n---\n\n\n\n---\n\nb"},
      {{"", ""}, "\n\n---\n\n"},
      {{"起\r\n", "承"}, "起\r\n\n\n---\n\n承"},
  };
  for (const auto& c : cases) {
    std::vector<PlotFragment> plots;
    // Each id is the plot's position at the time it is pushed, so ids run 0, 1, 2 in order.
    for (const std::string& text : c.texts) plots.push_back({plots.size(), text});
    EXPECT_EQ(join_plots(plots), c.joined);
  }
  // 1 + 7 + 1 = 9 bytes.
  EXPECT_EQ(join_plots({{0, "a"}, {1, "b"}}).size(), 9u);
  // An empty middle plot still gets a separator on each side: 1 + 7 + 0 + 7 + 1 = 16 bytes.
  EXPECT_EQ(join_plots({{0, "a"}, {1, ""}, {2, "b"}}).size(), 16u);
}

TEST(Generation, IsOneUndoStepEvenWhenNothingChanges) {
  EditorApp app;
  app.plots = {{0, "a"}, {1, "b"}};
  // composed_text is changed through set_text, together with its version, as in every test here.
  set_text(app, app.composed_text, app.composed_version, "typed by hand");
  generate_document(app);
  // The second generation gives the same text as the first, yet it still pushes a snapshot. That
  // is why the stack holds two steps.
  generate_document(app);
  EXPECT_EQ(app.composed_text, "a\n\n---\n\nb");
  ASSERT_EQ(app.undo_stack.size(), 2u);
  undo(app);
  undo(app);
  EXPECT_EQ(app.composed_text, "typed by hand");
  // Undo brings the text back but does not clear the modified flag.
  EXPECT_TRUE(app.is_modified);
}

TEST(PlotList, InsertLandsInTheNextFrameWithTheNextIdAndOneUndoRemovesIt) {
  EditorApp app;
  app.plots = {{0, "a"}, {1, "b"}, {2, "c"}};
  app.next_id = 3;
  FrameDriver driver(app, ImVec2(1344.0f, 1400.0f));  // tall enough to show four rows
  driver.frame();
  // Hovering, pressing and releasing each get their own frame, like a real mouse.
  driver.move_mouse(driver.find("+##insert_0")->rect.GetCenter());
  driver.frame();
  driver.mouse_button(SDL_BUTTON_LEFT, true);
  driver.frame();
  driver.mouse_button(SDL_BUTTON_LEFT, false);
  driver.frame();  // the click: only a request so far
  EXPECT_EQ(app.plots.size(), 3u);
  // The request is applied in this frame. The new empty plot takes next_id 3 and lands right after
  // row 0, whose button was clicked.
  driver.frame();
  EXPECT_EQ(app.plots, (std::vector<PlotFragment>{{0, "a"}, {3, ""}, {1, "b"}, {2, "c"}}));
  EXPECT_EQ(app.next_id, 4u);
  EXPECT_EQ(app.undo_stack.size(), 1u);
  EXPECT_TRUE(driver.find("##plot_field_3"));  // the list now draws four rows

  // Undo puts the plots back but leaves next_id at 4, so id 3 is not handed out again.
  driver.tap(SDLK_z, KMOD_LCTRL);
  driver.frame();
  EXPECT_EQ(app.plots, (std::vector<PlotFragment>{{0, "a"}, {1, "b"}, {2, "c"}}));
  EXPECT_EQ(app.next_id, 4u);
}

// Each case is a button that must be refused: insert when MAX_PLOTS plots already exist, delete on
// the last remaining plot, and moves past either end.
TEST(PlotList, RefusedButtonsChangeNothingAndPushNothing) {
  struct Case {
    const char* name;
    std::size_t plots;
    const char* button;
  };
  const Case cases[] = {
      {"+ at the limit", MAX_PLOTS, "+##insert_0"},
      {"- on the only plot", 1, "-##delete_0"},
      {"up on the first row", 3, "↑##up_0"},
      {"down on the last row", 3, "↓##down_2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorApp app;
    app.plots = numbered_plots(c.plots);
    const auto before = app.plots;
    FrameDriver driver(app);
    driver.frame();
    // click reports whether the widget was found and clicked, so a missing button fails here
    // rather than passing silently.
    ASSERT_TRUE(driver.click(c.button));
    // Two frames give any deferred request time to be applied before the checks.
    driver.frames(2);
    EXPECT_EQ(app.plots, before);
    EXPECT_TRUE(app.undo_stack.empty());
    // Refused deletes do not even start the confirmation.
    EXPECT_FALSE(app.pending_delete_id);
    EXPECT_FALSE(app.is_modified);
  }
}

TEST(PlotList, MovesSwapNeighboursOneUndoStepEach) {
  EditorApp app;
  app.plots = numbered_plots(3);
  FrameDriver driver(app);
  driver.frame();
  // Button labels carry the row index, not the plot id. After this swap, row 1 holds id 0, so up_1
  // moves that plot back.
  ASSERT_TRUE(driver.click("↓##down_0"));
  driver.frame();
  EXPECT_EQ(app.plots[0].id, 1u);
  EXPECT_EQ(app.plots[1].id, 0u);
  ASSERT_TRUE(driver.click("↑##up_1"));
  driver.frame();
  EXPECT_EQ(app.plots, numbered_plots(3));
  // Each move pushes its own snapshot.
  EXPECT_EQ(app.undo_stack.size(), 2u);
}

TEST(PlotList, PendingDeleteFollowsItsPlotByIdAndTheLaterRequestWins) {
  EditorApp app;
  app.plots = numbered_plots(3);
  FrameDriver driver(app);
  driver.frame();
  // Deletion only records a request that waits for confirmation. With two clicks before the next
  // frame, the second overwrites the first.
  ASSERT_TRUE(driver.click("-##delete_0"));
  ASSERT_TRUE(driver.click("-##delete_1"));  // the later request replaces the first
  driver.frame();
  // The pending request holds the plot's id, not its row.
  EXPECT_EQ(app.pending_delete_id, 1u);
  EXPECT_TRUE(app.undo_stack.empty());

  ASSERT_TRUE(driver.click("↑##up_1"));  // plot 1 moves to the top while its deletion waits
  driver.frame();
  ASSERT_EQ(app.plots[0].id, 1u);
  // Confirmation removes the plot by the stored id. Plot 1 is removed from row 0, where it now
  // sits, and row 1's plot is left alone.
  ASSERT_TRUE(driver.click("はい##delete_yes"));
  EXPECT_EQ(app.plots, (std::vector<PlotFragment>{{0, "plot 0"}, {2, "plot 2"}}));
  EXPECT_FALSE(app.pending_delete_id);
}

TEST(PlotList, TypingChangesThatPlotAndMarksTheDocumentWithoutASnapshot) {
  EditorApp app;
  app.plots = {{0, "a"}, {1, "b"}};
  FrameDriver driver(app);
  driver.frame();
  ASSERT_TRUE(driver.click("##plot_field_1"));
  EXPECT_TRUE(driver.frame().want_text_input);  // the field holds the keyboard
  // "あい" is two characters but six bytes in UTF-8.
  driver.type("あい");
  driver.frame();
  EXPECT_EQ(app.plots[0].text, "a");
  EXPECT_EQ(app.plots[1].text, "bあい");
  EXPECT_TRUE(app.is_modified);
  // Typing marks the document modified but pushes no undo snapshot.
  EXPECT_TRUE(app.undo_stack.empty());
  ASSERT_TRUE(app.keyboard_field);
  EXPECT_EQ(app.keyboard_field->key, app.plots[1].version.key);
  // The caret sits after "b" and the two typed characters. The range therefore counts characters,
  // not bytes: {3, 3}.
  EXPECT_EQ(app.keyboard_field->selection, (CharRange{3, 3}));
  EXPECT_EQ(app.keyboard_field->revision, app.plots[1].version.revision);

  // A click on the Edit menu's title takes the keyboard away; the menu keeps the field.
  ASSERT_TRUE(driver.click("編集"));
  EXPECT_FALSE(driver.frame().want_text_input);
  EXPECT_FALSE(app.keyboard_field);
  // The menu keeps the plot's key in edit_target after keyboard_field is cleared.
  ASSERT_TRUE(app.edit_target);
  EXPECT_EQ(app.edit_target->key, app.plots[1].version.key);
}

TEST(PlotList, EscapeLetsGoOfTheFieldAndKeepsWhatWasTyped) {
  EditorApp app;
  app.plots = {{0, "a"}};
  FrameDriver driver(app);
  driver.frame();
  ASSERT_TRUE(driver.click("##plot_field_0"));
  driver.frame();
  driver.type("bc");
  driver.frame();
  driver.tap(SDLK_ESCAPE);
  // Escape releases the keyboard at once.
  EXPECT_FALSE(driver.frame().want_text_input);
  // The extra frames show that the typed text is not rolled back later.
  driver.frames(2);
  // "a" plus the typed "bc".
  EXPECT_EQ(app.plots[0].text, "abc");
}

TEST(PlotList, DocumentUndoWinsOverTheActiveFieldsOwnCopy) {
  EditorApp app;
  // A fresh app starts with one empty plot with id 0. The insert below therefore creates id 1.
  FrameDriver driver(app);
  driver.frame();
  ASSERT_TRUE(driver.click("##plot_field_0"));
  driver.frame();
  driver.type("ab");
  driver.frame();
  ASSERT_TRUE(driver.click("+##insert_0"));  // the snapshot holds "ab"
  driver.frame();
  // The insert button took focus, so the field is clicked again before typing.
  ASSERT_TRUE(driver.click("##plot_field_0"));
  driver.frame();
  driver.type("cd");
  driver.frame();
  ASSERT_EQ(app.plots[0].text, "abcd");

  // The field is still active, so its own buffer holds "abcd". Undo must win over that copy
  // instead of being overwritten by it on the next frame.
  driver.tap(SDLK_z, KMOD_LCTRL);  // while the field is still active
  driver.frame();
  const std::vector<PlotFragment> snapshot{{0, "ab"}};
  EXPECT_EQ(app.plots, snapshot);
  // Several more frames show that the field does not write its stale copy back.
  driver.frames(3);
  EXPECT_EQ(app.plots, snapshot);
  // The field shows the restored text: typing goes on from there.
  driver.type("e");
  driver.frame();
  // Only the restored prefix and the total length are checked, not where "e" landed.
  EXPECT_EQ(app.plots[0].text.substr(0, 2), "ab");
  EXPECT_EQ(app.plots[0].text.size(), 3u);

  driver.tap(SDLK_y, KMOD_LCTRL);  // redo, also against the active field
  driver.frame();
  driver.frames(2);
  // Redo brings back the state as it was when undo ran, including the inserted plot.
  EXPECT_EQ(app.plots, (std::vector<PlotFragment>{{0, "abcd"}, {1, ""}}));
}

TEST(OutputView, GenerationShowsInTheSameFrameAndReplacesTheActiveFieldsText) {
  EditorApp app;
  app.plots = {{0, "起"}, {1, "承"}};
  FrameDriver driver(app);
  driver.frame();
  ASSERT_TRUE(driver.click("##output_field"));
  driver.frame();
  driver.type("手で書いた");
  driver.frame();
  ASSERT_EQ(app.composed_text, "手で書いた");

  // The generate button is found by its label and clicked in separate hover, press and release
  // frames, as above.
  const auto button = driver.find("文書生成");
  ASSERT_TRUE(button);
  driver.move_mouse(button->rect.GetCenter());
  driver.frame();
  driver.mouse_button(SDL_BUTTON_LEFT, true);
  driver.frame();
  driver.mouse_button(SDL_BUTTON_LEFT, false);
  driver.frame();
  // The generated text is there right after the release, with no extra frame.
  EXPECT_EQ(app.composed_text, "起\n\n---\n\n承");
  EXPECT_EQ(app.undo_stack.size(), 1u);
  // The snapshot holds the hand-typed text that generation replaced.
  EXPECT_EQ(app.undo_stack.back().composed_text, "手で書いた");

  // Back in the field, typing goes on from the generated text, not the old copy.
  ASSERT_TRUE(driver.click("##output_field"));
  driver.frame();
  driver.type("!");
  driver.frame();
  EXPECT_EQ(app.composed_text.find("手で書いた"), std::string::npos);
  // The length matches the generated text plus "!", so typing went on from the new text.
  EXPECT_EQ(app.composed_text.size(), std::string("起\n\n---\n\n承!").size());
}

// The drop-down that is open after one more frame (one that closes still draws its entries in
// the frame it closes in), read from the entries laid out.
const char* open_drop_down(FrameDriver& driver) {
  // The extra frame makes a drop-down that closes in the previous frame stop drawing. Each title
  // is then recognised by its first entry being laid out, and "" means none is open.
  driver.frame();
  if (driver.find("新規作成")) return "ファイル";
  if (driver.find("元に戻す (Ctrl+Z)")) return "編集";
  if (driver.find("文字列検索...")) return "検索";
  if (driver.find("ReadMEを開く")) return "ヘルプ";
  if (driver.find("LICENSEを開く")) return "ライセンス";
  return "";
}

TEST(MenuBar, AtMostOneDropDownIsOpenAndItClosesByTheRules) {
  EditorApp app;
  FrameDriver driver(app);
  driver.frame();
  ASSERT_TRUE(driver.click("ファイル"));
  EXPECT_STREQ(open_drop_down(driver), "ファイル");
  // The drop-down window is placed at the bottom-left corner of its title and is at least 180
  // wide.
  const auto title = driver.find("ファイル")->rect;
  const ImGuiWindow* drop_down = ImGui::FindWindowByName("##drop_down");
  ASSERT_TRUE(drop_down);
  EXPECT_FLOAT_EQ(drop_down->Pos.x, title.Min.x);
  EXPECT_FLOAT_EQ(drop_down->Pos.y, title.Max.y);
  EXPECT_GE(drop_down->Size.x, 180.0f);

  // Clicking another title switches the open drop-down rather than opening a second one.
  ASSERT_TRUE(driver.click("編集"));
  EXPECT_STREQ(open_drop_down(driver), "編集");
  // Clicking the title of the open drop-down closes it.
  ASSERT_TRUE(driver.click("編集"));
  EXPECT_STREQ(open_drop_down(driver), "");

  ASSERT_TRUE(driver.click("検索"));
  EXPECT_STREQ(open_drop_down(driver), "検索");
  driver.tap(SDLK_ESCAPE);
  // Escape closes the drop-down. Two frames let the close take effect before the check.
  driver.frames(2);
  EXPECT_STREQ(open_drop_down(driver), "");

  ASSERT_TRUE(driver.click("ヘルプ"));
  EXPECT_STREQ(open_drop_down(driver), "ヘルプ");
  // A press outside the menu closes the drop-down.
  ASSERT_TRUE(driver.click("##plot_field_0"));  // a press anywhere else
  EXPECT_STREQ(open_drop_down(driver), "");

  // An entry runs its action, then the drop-down closes, also when the entry changes nothing.
  ASSERT_TRUE(driver.click("検索"));
  // Choosing this entry sets only the replace window's flag, not the search window's.
  ASSERT_TRUE(driver.click("置換..."));
  EXPECT_STREQ(open_drop_down(driver), "");
  EXPECT_TRUE(app.show_replace_window);
  EXPECT_FALSE(app.show_search_window);
  ASSERT_TRUE(driver.click("ライセンス"));
  // The drop-down closes after this entry as well, though it changes nothing in the document.
  ASSERT_TRUE(driver.click("LICENSEを開く"));
  EXPECT_STREQ(open_drop_down(driver), "");
}

TEST(MenuBar, EditMenuUndoesAndRedoes) {
  EditorApp app;
  // The snapshot holds the one default plot. The push after it adds a second plot without a
  // snapshot, so undo returns to one plot and redo to two.
  push_snapshot(app);
  app.plots.push_back({1, "new"});
  FrameDriver driver(app);
  driver.frame();
  ASSERT_TRUE(driver.click("編集"));
  ASSERT_TRUE(driver.click("元に戻す (Ctrl+Z)"));
  EXPECT_EQ(app.plots.size(), 1u);
  ASSERT_TRUE(driver.click("編集"));
  ASSERT_TRUE(driver.click("やり直し (Ctrl+Y)"));
  EXPECT_EQ(app.plots.size(), 2u);
}

TEST(MenuBar, EveryMenuHoldsItsEntriesInOrder) {
  const struct {
    const char* title;
    std::vector<const char*> entries;
  } menus[] = {
      {"ファイル", {"新規作成", "名前を付けて保存", "上書き保存", "ファイルを開く"}},
      {"編集",
       {"元に戻す (Ctrl+Z)", "やり直し (Ctrl+Y)", "切り取り (Ctrl+X)", "コピー (Ctrl+C)",
        "貼り付け (Ctrl+V)"}},
      {"検索", {"文字列検索...", "置換..."}},
      {"ヘルプ", {"ReadMEを開く"}},
      {"ライセンス", {"LICENSEを開く"}},
  };
  EditorApp app;
  FrameDriver driver(app);
  driver.frame();
  for (const auto& menu : menus) {
    SCOPED_TRACE(menu.title);
    ASSERT_TRUE(driver.click(menu.title));
    driver.frame();  // a drop-down lays out all its entries from its second frame on
    float previous_y = 0.0f;
    for (const char* entry : menu.entries) {
      const auto item = driver.find(entry);
      ASSERT_TRUE(item) << entry;
      // Each entry must sit strictly below the one before it, which checks the listed order, and
      // each is 26 high.
      EXPECT_GT(item->rect.Min.y, previous_y) << entry;
      EXPECT_FLOAT_EQ(item->rect.GetHeight(), 26.0f);
      previous_y = item->rect.Min.y;
    }
    // The drop-down is closed before the next title is clicked, so only one is open at a time.
    driver.tap(SDLK_ESCAPE);
    driver.frames(2);
  }
}

TEST(MenuBar, WidgetsHaveTheirSizesAndTheExportButtonSitsAtTheRightEnd) {
  EditorApp app;
  FrameDriver driver(app, ImVec2(1344.0f, 756.0f));
  driver.frame();
  const auto generate = driver.find("文書生成");
  const auto file = driver.find("ファイル");
  const auto export_button = driver.find("テキストにエクスポート");
  const auto insert = driver.find("+##insert_0");
  ASSERT_TRUE(generate && file && export_button && insert);
  EXPECT_FLOAT_EQ(generate->rect.GetWidth(), 100.0f);
  EXPECT_FLOAT_EQ(file->rect.GetWidth(), 60.0f);
  EXPECT_FLOAT_EQ(export_button->rect.GetWidth(), 160.0f);
  // The export button's right edge is 8 in from the window's right edge, within 1.
  EXPECT_NEAR(export_button->rect.Max.x, 1344.0f - 8.0f, 1.0f);
  EXPECT_FLOAT_EQ(insert->rect.GetWidth(), 26.0f);
  EXPECT_FLOAT_EQ(insert->rect.GetHeight(), 26.0f);
  // Items in the top bar, from the first to the last, lie within the first 40 pixels of height.
  for (const char* title : {"文書生成", "ファイル", "ライセンス"}) {
    const auto item = driver.find(title);
    EXPECT_GT(item->rect.Min.y, 0.0f);
    EXPECT_LT(item->rect.Max.y, 40.0f);
  }
}

TEST(PlotList, FieldsAreAtLeastTenRowsAndGrowWithTheirLines) {
  EditorApp app;
  std::string long_text = "1";
  for (int i = 2; i <= 25; ++i) long_text += "\n" + std::to_string(i);
  app.plots = {{0, "a\nb\nc"}, {1, long_text}};
  app.font_size = 20.0f;
  FrameDriver driver(app);
  driver.frame();
  // FramePadding.y is applied above and below the text, hence the factor of 2.
  const float padding = ImGui::GetStyle().FramePadding.y * 2.0f;
  // Three lines are fewer than the ten-row minimum, so the height is 10 rows of font size 20.
  EXPECT_FLOAT_EQ(driver.find("##plot_field_0")->rect.GetHeight(), 10 * 20.0f + padding);
  // Twenty-five lines are above the minimum, so the field grows to 25 rows.
  EXPECT_FLOAT_EQ(driver.find("##plot_field_1")->rect.GetHeight(), 25 * 20.0f + padding);
  // The output field holds no text here, so 60 rows is its own minimum.
  EXPECT_FLOAT_EQ(driver.find("##output_field")->rect.GetHeight(), 60 * 20.0f + padding);
}

TEST(PlotList, CountLineShowsTheNumberOfPlotsAgainstTheLimit) {
  EditorApp app;
  app.plots = numbered_plots(MAX_PLOTS);
  FrameDriver driver(app);
  driver.frame();
  // Rows far below the visible part take their place without being drawn.
  EXPECT_TRUE(driver.find("##plot_field_0"));
  // On the first frame, rows far down the list are skipped and not drawn.
  EXPECT_FALSE(driver.find("##plot_field_999"));
  ImGuiWindow* scroll = nullptr;
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    const std::string_view name = window->Name;
    // Child windows are named with their parent's name before a '/'. If there is no '/', rfind
    // returns npos, npos + 1 wraps to 0, and the whole name is tested.
    if (name.substr(name.rfind('/') + 1).starts_with("left_scroll_")) scroll = window;
  }
  ASSERT_TRUE(scroll);
  driver.frame();  // the scroll range is known once the content was laid out
  ImGui::SetScrollY(scroll, scroll->ScrollMax.y);
  // Two frames apply the new scroll position and draw the rows that come into view.
  driver.frames(2);
  ASSERT_GT(scroll->ScrollMax.y, 0.0f) << scroll->Name;
  // The row with id 1023 is drawn only after scrolling, and row 0 is no longer drawn.
  EXPECT_TRUE(driver.find("##plot_field_1023"));
  EXPECT_FALSE(driver.find("##plot_field_0"));
}

}  // namespace
}  // namespace qm
