// The font installation as the frames see it: what the toolkit's atlas holds after a choice.
#include "platform/font_book.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "imgui_internal.h"
#include "platform/font_files.hpp"
#include "support/frame_driver.hpp"

namespace qm {
namespace {

using testing::FrameDriver;

// Far beyond the faces of any collection, and not 0, which a single font answers to.
constexpr int MISSING_FACE = 99;

// Yu Gothic is the system's Japanese font; Meiryo and MS Gothic name files that read but do not
// load.
std::optional<FontFile> with_broken_choices(FontChoice choice) {
  switch (choice) {
    case FontChoice::Meiryo: return FontFile{QM_TEST_FIXTURES "/fonts/not-a-font.ttf", 0};
    case FontChoice::MSGothic: {
      auto file = font_file_for(FontChoice::YuGothic);
      if (file) file->face_index = MISSING_FACE;
      return file;
    }
    default: return font_file_for(FontChoice::YuGothic);
  }
}

// The size in bytes of the atlas's Japanese font, 0 while only the toolkit's own font is in.
int japanese_font_bytes() {
  for (const ImFontConfig& source : ImGui::GetIO().Fonts->Sources)
    if (std::string_view(source.Name) == "japanese_font") return source.FontDataSize;
  return 0;
}

// Frames still lay out, take typing and draw.
void expect_frames_draw(FrameDriver& driver, const EditorApp& app) {
  driver.frames(2);
  const auto field = driver.find("##plot_field_0");
  ASSERT_TRUE(field);
  driver.click_at(field->rect.Min + ImVec2(20.0f, 20.0f));
  driver.type("あ");
  driver.frame();
  EXPECT_EQ(app.plots[0].text, "あ");
  ASSERT_NE(ImGui::GetDrawData(), nullptr);
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
}

struct BrokenFont {
  const char* name;
  FontChoice choice;
};
constexpr BrokenFont BROKEN_FONTS[] = {{"bytes that are no font", FontChoice::Meiryo},
                                       {"a face the file does not hold", FontChoice::MSGothic}};

TEST(FontBook, AFontThatDoesNotLoadLeavesTheFontsInEffect) {
  const auto japanese = font_file_for(FontChoice::YuGothic);
  if (!japanese) GTEST_SKIP() << "no Japanese font installed";
  for (const BrokenFont& broken : BROKEN_FONTS) {
    SCOPED_TRACE(broken.name);
    EditorApp app;
    FrameDriver driver(app);
    driver.fonts() = FontBook(with_broken_choices);
    ASSERT_TRUE(driver.fonts().install(FontChoice::YuGothic));
    driver.frame();
    const int before = japanese_font_bytes();
    ASSERT_EQ(before, static_cast<int>(std::filesystem::file_size(japanese->path)));
    const auto generation = driver.fonts().generation();

    EXPECT_TRUE(driver.fonts().install(broken.choice));  // read, then refused by the toolkit
    expect_frames_draw(driver, app);
    EXPECT_EQ(japanese_font_bytes(), before);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
    EXPECT_EQ(driver.fonts().generation(), generation);
  }
}

// A saved choice that does not load fails the same way at every start, before any font of the
// program's is in: the toolkit's own font draws, and another choice still takes.
TEST(FontBook, AStartWithAFontThatDoesNotLoadDrawsWithTheToolkitsFont) {
  const auto japanese = font_file_for(FontChoice::YuGothic);
  for (const BrokenFont& broken : BROKEN_FONTS) {
    if (broken.choice == FontChoice::MSGothic && !japanese)
      continue;  // no system font to ask a missing face of
    SCOPED_TRACE(broken.name);
    EditorApp app;
    FrameDriver driver(app);
    driver.fonts() = FontBook(with_broken_choices);
    EXPECT_TRUE(driver.fonts().install(broken.choice));
    expect_frames_draw(driver, app);
    EXPECT_EQ(japanese_font_bytes(), 0);
    EXPECT_EQ(driver.fonts().generation(), 0u);

    if (!japanese) continue;
    ASSERT_TRUE(driver.fonts().install(FontChoice::YuGothic));
    driver.frame();
    EXPECT_EQ(japanese_font_bytes(), static_cast<int>(std::filesystem::file_size(japanese->path)));
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
    EXPECT_EQ(driver.fonts().generation(), 1u);
  }
}

}  // namespace
}  // namespace qm
