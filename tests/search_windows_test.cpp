// The search and replace windows, driven through their real fields and buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/frame_driver.hpp"

namespace qm {
namespace {

using testing::FrameDriver;

// The three matches are the two "東京" in the plot plus the one in the composed text, and the list
// stays empty until the button is clicked, even after Enter; closing the window hides it but
// leaves the matches in place.
TEST(SearchWindows, SearchCountsOnlyOnTheButtonAndClosingKeepsTheResult) {
  EditorApp app;
  app.plots = {{0, "東京と東京"}};
  set_text(app, app.composed_text, app.composed_version, "東京");
  FrameDriver driver(app);
  driver.tap(SDLK_f, KMOD_LCTRL);
  driver.frames(2);
  ASSERT_TRUE(driver.click("##search_text"));
  driver.type("東京");
  driver.tap(SDLK_RETURN);  // Enter in the field does not search
  driver.frames(2);
  EXPECT_EQ(app.search_text, "東京");
  EXPECT_TRUE(app.search_matches.empty());
  ASSERT_TRUE(driver.click("検索##search"));
  EXPECT_EQ(app.search_matches.size(), 3u);

  ASSERT_TRUE(driver.click("閉じる##search_close"));
  EXPECT_FALSE(app.show_search_window);
  EXPECT_EQ(app.search_matches.size(), 3u);
}

// Replacing "aa" with "b" turns "aaaa" into "bb" through two non-overlapping matches and leaves
// "aba", which has no "aa", alone; the one undo entry shows that replace-all records a single
// step, and the search string set before the window opened is the one used.
TEST(SearchWindows, ReplaceAllIsOneUndoStepAndSharesTheSearchString) {
  EditorApp app;
  app.plots = {{0, "aaaa"}, {1, "aba"}};
  app.search_text = "aa";
  FrameDriver driver(app);
  driver.tap(SDLK_h, KMOD_LCTRL);
  driver.frames(2);
  ASSERT_TRUE(driver.click("##replace_text"));
  driver.type("b");
  driver.frame();
  ASSERT_TRUE(driver.click("すべて置換##replace_all"));
  EXPECT_EQ(app.plots[0].text, "bb");
  EXPECT_EQ(app.plots[1].text, "aba");
  EXPECT_EQ(app.undo_stack.size(), 1u);
  ASSERT_TRUE(driver.click("閉じる##replace_close"));
  EXPECT_FALSE(app.show_replace_window);
  EXPECT_EQ(app.search_text, "aa");
  EXPECT_EQ(app.replace_text, "b");
}

TEST(HelpMenus, EntriesOpenTheirSideFiles) {
  EditorApp app;
  FrameDriver driver(app);
  std::vector<std::string> opened;
  // Recording the names in place of the real opener means no process starts, and the order of the
  // names shows that each menu reaches its own file.
  driver.services().open_side_file = [&](std::string_view name) { opened.emplace_back(name); };
  driver.frame();
  for (const char* menu : {"ヘルプ", "ライセンス"}) {
    ASSERT_TRUE(driver.click(menu));
    // The menu needs a frame to lay out its entries before one of them can be clicked.
    driver.frame();
    ASSERT_TRUE(
        driver.click(menu == std::string_view("ヘルプ") ? "ReadMEを開く" : "LICENSEを開く"));
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"ReadME.txt", "LICENSE"}));
}

}  // namespace
}  // namespace qm
