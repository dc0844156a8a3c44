// Cut, copy and paste from the text fields' context menus and from the Edit menu, driven through
// the real widgets with the toolkit's clipboard standing in for the system's.
#include "views/edit_menus.hpp"

#include <gtest/gtest.h>

#include "imgui_internal.h"
#include "support/fake_clipboard.hpp"
#include "support/frame_driver.hpp"

namespace qm {
namespace {

using testing::FakeClipboard;
using testing::FrameDriver;

class EditMenus : public ::testing::Test {
 protected:
  EditMenus() {
    app_.plots = {{0, "あいうえお"}, {1, "other"}};
    driver_.frame();
    clipboard_.attach();
  }

  // Gives plot 0's field the keyboard with the caret at its end, then moves the caret `left`
  // characters back and selects `selected` characters further left.
  void select_in_first_field(int left, int selected) {
    select_at_end("##plot_field_0", left, selected);
  }

  // The same in the field `field`.
  void select_at_end(const char* field, int left, int selected) {
    ASSERT_TRUE(driver_.click(field));
    press(SDLK_END);
    for (int i = 0; i < left; ++i) press(SDLK_LEFT);
    for (int i = 0; i < selected; ++i) press(SDLK_LEFT, KMOD_LSHIFT);
  }

  // A key held over a frame, as a hand presses it: the field sees each press once.
  void press(SDL_Keycode key, Uint16 mods = KMOD_NONE) {
    driver_.key_down(key, mods);
    driver_.frame();
    driver_.key_up(key, mods);
    driver_.frame();
  }

  void context_menu(const char* field, const char* entry) {
    ASSERT_TRUE(driver_.click(field, SDL_BUTTON_RIGHT));
    driver_.frame();
    ASSERT_TRUE(driver_.click(entry));
    driver_.frame();
  }

  void edit_menu(const char* entry) {
    ASSERT_TRUE(driver_.click("編集"));
    driver_.frame();
    ASSERT_TRUE(driver_.click(entry));
  }

  EditorApp app_;
  FrameDriver driver_{app_};
  FakeClipboard clipboard_;
};

TEST_F(EditMenus, ContextMenuCopiesAndCutsTheRecordedRangeInCharacters) {
  select_in_first_field(2, 2);  // いう
  context_menu("##plot_field_0", "コピー (Ctrl+C)");
  EXPECT_EQ(app_.context_selection, (CharRange{1, 3}));
  EXPECT_EQ(clipboard_.contents, "いう");
  EXPECT_TRUE(app_.undo_stack.empty());

  context_menu("##plot_field_0", "切り取り (Ctrl+X)");
  EXPECT_EQ(app_.plots[0].text, "あえお");
  EXPECT_EQ(app_.undo_stack.size(), 1u);
  EXPECT_TRUE(app_.is_modified);
}

TEST_F(EditMenus, AFieldWithNoRangeDisablesCutAndCopyAndPastesAtItsStart) {
  clipboard_.contents = "貼";
  ASSERT_TRUE(driver_.click("##plot_field_1", SDL_BUTTON_RIGHT));
  driver_.frame();
  EXPECT_EQ(app_.context_selection, (CharRange{0, 0}));
  ASSERT_TRUE(driver_.click("切り取り (Ctrl+X)"));
  ASSERT_TRUE(driver_.click("コピー (Ctrl+C)"));
  EXPECT_EQ(app_.plots[1].text, "other");
  EXPECT_EQ(clipboard_.contents, "貼");
  ASSERT_TRUE(driver_.click("貼り付け (Ctrl+V)"));
  driver_.frame();
  EXPECT_EQ(app_.plots[1].text, "貼other");
  EXPECT_EQ(app_.plots[0].text, "あいうえお");  // each menu acts on its own field
  EXPECT_EQ(app_.undo_stack.size(), 1u);
}

// A secondary click on one field while another's menu is open reaches only that menu's closing;
// the menu that then opens still acts on its own field's selection.
struct MenuSwitchCase {
  const char* name;
  int selected;  // characters selected before the caret at the end of "other" beforehand
  CharRange range;
  std::string after_cut;
  std::optional<std::string> clipboard;
};

class MenuOverAnotherMenu : public EditMenus,
                            public ::testing::WithParamInterface<MenuSwitchCase> {};

TEST_P(MenuOverAnotherMenu, ActsOnItsOwnFieldsSelection) {
  const MenuSwitchCase& c = GetParam();
  select_at_end("##plot_field_1", 0, c.selected);
  select_in_first_field(2, 2);  // いう, with the keyboard
  ASSERT_TRUE(driver_.click("##plot_field_0", SDL_BUTTON_RIGHT));
  driver_.frame();
  ASSERT_EQ(app_.context_selection, (CharRange{1, 3}));

  // Near the second field's left edge, clear of the open menu, which reaches right of its click.
  const auto second = driver_.find("##plot_field_1");
  ASSERT_TRUE(second);
  driver_.click_at(second->rect.Min + ImVec2(10.0f, 10.0f), SDL_BUTTON_RIGHT);
  driver_.frame();
  EXPECT_EQ(app_.context_selection, c.range);
  ASSERT_TRUE(driver_.click("切り取り (Ctrl+X)"));
  driver_.frame();
  EXPECT_EQ(app_.plots[1].text, c.after_cut);
  EXPECT_EQ(app_.plots[0].text, "あいうえお");
  EXPECT_EQ(clipboard_.contents, c.clipboard);
}

INSTANTIATE_TEST_SUITE_P(
    EditMenus, MenuOverAnotherMenu,
    ::testing::Values(MenuSwitchCase{"OnlyACaret", 0, {5, 5}, "other", std::nullopt},
                      MenuSwitchCase{"ASelectionOfItsOwn", 2, {3, 5}, "oth", "er"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(EditMenus, PasteKeepsCrLfAndAnEmptyClipboardChangesNothing) {
  clipboard_.contents = "";
  context_menu("##output_field", "貼り付け (Ctrl+V)");
  EXPECT_TRUE(app_.undo_stack.empty());
  clipboard_.contents.reset();
  context_menu("##output_field", "貼り付け (Ctrl+V)");
  EXPECT_TRUE(app_.undo_stack.empty());
  EXPECT_FALSE(app_.is_modified);

  clipboard_.contents = "一\r\n二";
  context_menu("##output_field", "貼り付け (Ctrl+V)");
  EXPECT_EQ(app_.composed_text, "一\r\n二");
  EXPECT_EQ(app_.undo_stack.size(), 1u);
}

TEST_F(EditMenus, EditMenuActsOnTheFieldThatHadTheKeyboard) {
  edit_menu("コピー (Ctrl+C)");  // no field had the keyboard yet: nothing happens
  EXPECT_FALSE(clipboard_.contents);

  select_in_first_field(0, 2);  // えお
  edit_menu("コピー (Ctrl+C)");
  EXPECT_EQ(clipboard_.contents, "えお");
  EXPECT_FALSE(app_.context_selection);

  // The press on the menu took the keyboard from the field: the next menu has no target.
  edit_menu("切り取り (Ctrl+X)");
  EXPECT_EQ(app_.plots[0].text, "あいうえお");
  EXPECT_TRUE(app_.undo_stack.empty());

  select_in_first_field(0, 2);
  edit_menu("切り取り (Ctrl+X)");
  EXPECT_EQ(app_.plots[0].text, "あいう");
  clipboard_.contents = "ん";
  select_in_first_field(0, 0);
  edit_menu("貼り付け (Ctrl+V)");
  EXPECT_EQ(app_.plots[0].text, "あいうん");
  EXPECT_EQ(app_.undo_stack.size(), 2u);
}

// The menu's target is the field that held the keyboard right before the press on 編集, named by
// its text's key: a press elsewhere takes it away, and a moved plot is still the same target.
TEST_F(EditMenus, EditMenuTargetFollowsItsPlotAndFallsToAnyOtherPress) {
  clipboard_.contents = "ん";
  select_in_first_field(0, 2);
  app_.show_search_window = true;  // the search field takes the keyboard and the target with it
  driver_.frames(2);                // a window that appears is sized in its first frame
  ASSERT_TRUE(driver_.click("##search_text"));
  driver_.frame();
  edit_menu("貼り付け (Ctrl+V)");
  EXPECT_EQ(app_.plots[0].text, "あいうえお");
  EXPECT_EQ(app_.plots[1].text, "other");
  EXPECT_TRUE(app_.undo_stack.empty());

  // Selected, then moved down by a command while the field keeps the keyboard: the cut follows
  // the plot to its new row.
  select_in_first_field(0, 2);
  app_.pending_plot_action = plot_action::MoveDown{0};
  driver_.frame();
  ASSERT_EQ(app_.plots[1].text, "あいうえお");
  edit_menu("切り取り (Ctrl+X)");
  EXPECT_EQ(app_.plots[0].text, "other");
  EXPECT_EQ(app_.plots[1].text, "あいう");
  EXPECT_EQ(clipboard_.contents, "えお");
}

// Ctrl+Z while the drop-down is open changes the target's text: the selection taken before
// would name other characters, so the entries do nothing.
TEST_F(EditMenus, EditMenuDoesNothingOnceItsTargetsTextChanged) {
  app_.pending_plot_action = plot_action::InsertAfter{1};  // a step to undo
  driver_.frame();
  select_in_first_field(0, 0);
  driver_.type("x");  // typed: the text now differs from the one the undo brings back
  driver_.frame();
  press(SDLK_LEFT, KMOD_LSHIFT);
  press(SDLK_LEFT, KMOD_LSHIFT);  // "おx" selected
  ASSERT_EQ(app_.plots[0].text, "あいうえおx");
  ASSERT_TRUE(driver_.click("編集"));
  driver_.frame();
  driver_.tap(SDLK_z, KMOD_LCTRL);
  driver_.frame();
  ASSERT_EQ(app_.plots[0].text, "あいうえお");
  ASSERT_TRUE(driver_.click("切り取り (Ctrl+X)"));
  driver_.frame();
  EXPECT_EQ(app_.plots[0].text, "あいうえお");
  EXPECT_FALSE(clipboard_.contents);
  EXPECT_EQ(app_.redo_stack.size(), 1u);
}

}  // namespace
}  // namespace qm
