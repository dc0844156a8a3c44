// The toolbar's text-size and font controls, and what the frames do with their choices.
#include "views/settings_controls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "core/settings.hpp"
#include "imgui_internal.h"
#include "platform/font_files.hpp"
#include "support/frame_driver.hpp"
#include "support/temp_dir.hpp"
#include "views/text_field.hpp"

namespace qm {
namespace {

using testing::FrameDriver;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NAN_SIZE = std::numeric_limits<float>::quiet_NaN();

// font_size_face truncates toward zero: 17.5 gives "17px" and -0.5 gives "0px", not "-0px". NaN
// gives 0, and sizes beyond the int range saturate, so 1e30 and INF give 2147483647 and -INF gives
// -2147483648.
TEST(SettingsControls, SizeFaceTruncatesAndSaturates) {
  const struct {
    float size;
    const char* face;
  } cases[] = {{20.0f, "20px"},       {17.5f, "17px"},         {-5.0f, "-5px"},
               {0.0f, "0px"},         {-0.5f, "0px"},          {NAN_SIZE, "0px"},
               {INF, "2147483647px"}, {1e30f, "2147483647px"}, {-INF, "-2147483648px"}};
  for (const auto& c : cases) EXPECT_EQ(font_size_face(c.size), c.face) << c.size;
}

// drawable_font_size clamps the stored size between MIN_DRAWN_FONT_SIZE and MAX_DRAWN_FONT_SIZE.
// NaN cannot be ordered by a clamp, so it falls back to 20, the default size.
TEST(SettingsControls, SizeHandedToTheToolkitStaysDrawable) {
  const struct {
    float stored;
    float drawn;
  } cases[] = {{20.0f, 20.0f},
               {17.5f, 17.5f},
               {0.0f, MIN_DRAWN_FONT_SIZE},
               {-5.0f, MIN_DRAWN_FONT_SIZE},
               {1e30f, MAX_DRAWN_FONT_SIZE},
               {INF, MAX_DRAWN_FONT_SIZE},
               {-INF, MIN_DRAWN_FONT_SIZE},
               {NAN_SIZE, 20.0f}};
  for (const auto& c : cases) EXPECT_EQ(drawable_font_size(c.stored), c.drawn) << c.stored;
}

// A settings file in a folder of its own, removed afterwards.
class SettingsFile : public ::testing::Test {
 protected:
  // nullopt means no file was ever written, which an empty file would not show.
  std::optional<std::string> contents() const {
    if (!std::filesystem::exists(path_)) return std::nullopt;
    return testing::read_bytes(path_);
  }

  const testing::TempDir folder_{"qm-settings-controls"};
  const std::filesystem::path path_ = folder_ / "qm.dat";
};

// The atlas's Japanese font: its size in bytes, 0 while only the toolkit's own fonts are in.
int installed_font_bytes() {
  // The byte count of the source named "japanese_font" can be compared with a font file's size,
  // which tells which file the atlas holds.
  for (const ImFontConfig& source : ImGui::GetIO().Fonts->Sources)
    if (std::string_view(source.Name) == "japanese_font") return source.FontDataSize;
  return 0;
}

// Opens the drop-down `combo` and clicks its `entry`; the last frame run is the click's.
void choose(FrameDriver& driver, const char* combo, const char* entry) {
  ASSERT_TRUE(driver.click(combo));
  driver.frame();  // the list lays out its entries from its second frame on
  ASSERT_TRUE(driver.click(entry));
}

// The plot field is ten lines tall and the output field sixty, plus top and bottom frame padding;
// at 24px that is 240 and 1440 plus padding. The file already holds the new size and the flag is
// clear, so a size change is saved in the click's own frame.
TEST_F(SettingsFile, ChosenSizeAppliesToBothFieldsInTheSameFrameAndIsWrittenAtOnce) {
  EditorApp app;
  FrameDriver driver(app);
  driver.services().settings_file = path_;
  driver.frame();
  // The fields are drawn at the new size in the frame of the click.
  choose(driver, "##font_size_combo", "24px");
  EXPECT_EQ(app.font_size, 24.0f);
  const float padding = ImGui::GetStyle().FramePadding.y * 2.0f;
  EXPECT_FLOAT_EQ(driver.find("##plot_field_0")->rect.GetHeight(), 10 * 24.0f + padding);
  EXPECT_FLOAT_EQ(driver.find("##output_field")->rect.GetHeight(), 60 * 24.0f + padding);
  EXPECT_EQ(contents(), write_settings({24.0f, FontChoice::YuGothic}));
  EXPECT_FALSE(app.settings_changed);
}

// 20px and Yu Gothic are what a fresh EditorApp already holds, so choosing them again neither
// raises the flag nor creates the file.
TEST_F(SettingsFile, ChoosingTheCurrentEntriesChangesAndWritesNothing) {
  EditorApp app;
  FrameDriver driver(app);
  driver.services().settings_file = path_;
  driver.frame();
  choose(driver, "##font_size_combo", "20px");
  choose(driver, "##font_choice_combo", "游ゴシック");
  driver.frames(2);
  EXPECT_FALSE(app.settings_changed);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(SettingsFile, ChosenFontIsInstalledInTheNextFrameThenWritten) {
  const auto meiryo = font_file_for(FontChoice::Meiryo);
  const auto yu = font_file_for(FontChoice::YuGothic);
  // With one shared file the byte counts could not tell the two fonts apart.
  if (!meiryo || !yu || meiryo->path == yu->path)
    GTEST_SKIP() << "needs two different Japanese fonts (scripts/install-deps.sh installs them)";
  EditorApp app;
  app.font_size = 17.5f;
  FrameDriver driver(app);
  driver.services().settings_file = path_;
  ASSERT_TRUE(driver.fonts().install(FontChoice::YuGothic));
  driver.frame();
  // The bytes match Yu Gothic's file only after a frame has run, once the toolkit has taken the
  // installed font.
  EXPECT_EQ(installed_font_bytes(), static_cast<int>(std::filesystem::file_size(yu->path)));

  choose(driver, "##font_choice_combo", "メイリオ");  // the click's frame only notes the change
  EXPECT_TRUE(app.settings_changed);
  EXPECT_EQ(app.font_choice, FontChoice::Meiryo);
  EXPECT_FALSE(std::filesystem::exists(path_));

  driver.frame();  // installs, then writes, then clears the flag
  EXPECT_FALSE(app.settings_changed);
  EXPECT_EQ(contents(), write_settings({17.5f, FontChoice::Meiryo}));
  driver.frame();  // the toolkit takes fonts between frames
  EXPECT_EQ(installed_font_bytes(), static_cast<int>(std::filesystem::file_size(meiryo->path)));
}

// Resolves only Yu Gothic to its real file and sends every other choice to a path that cannot be
// read.
std::optional<FontFile> only_yu_gothic_readable(FontChoice choice) {
  if (choice == FontChoice::YuGothic) return font_file_for(choice);
  return FontFile{"/nonexistent/quillmere-font.ttc", 0};
}

TEST_F(SettingsFile, UnreadableFontKeepsThePreviousFontsAndStillWritesTheChoice) {
  if (!font_file_for(FontChoice::YuGothic)) GTEST_SKIP() << "no Japanese font installed";
  EditorApp app;
  FrameDriver driver(app);
  driver.fonts() = FontBook(only_yu_gothic_readable);
  driver.services().settings_file = path_;
  ASSERT_TRUE(driver.fonts().install(FontChoice::YuGothic));
  driver.frame();
  const int before = installed_font_bytes();
  ASSERT_GT(before, 0);

  choose(driver, "##font_choice_combo", "MS 明朝");
  // Three frames give the failed install every chance to show; the atlas keeps Yu Gothic's bytes
  // while the choice is still saved with the default size of 20.
  driver.frames(3);
  EXPECT_EQ(installed_font_bytes(), before);
  EXPECT_EQ(contents(), write_settings({20.0f, FontChoice::MSMincho}));
}

// Each zero, negative, huge, infinite, NaN or tiny size must still draw fields that take typed
// text. The stored size stays as it was, so the clamp applies only to drawing.
TEST(SettingsControls, HandEditedSizesDrawWithoutTrippingTheToolkit) {
  for (const float size : {0.0f, -5.0f, 1e30f, INF, -INF, NAN_SIZE, 1e-30f}) {
    SCOPED_TRACE(size);
    EditorApp app;
    app.font_size = size;
    FrameDriver driver(app);
    driver.frames(2);
    const auto field = driver.find("##plot_field_0");
    ASSERT_TRUE(field);
    driver.click_at(field->rect.Min + ImVec2(20.0f, 20.0f));  // huge fields reach off screen
    driver.type("あ");
    driver.frames(2);
    EXPECT_EQ(app.plots[0].text, "あ");
    // NaN never equals itself, so it is checked with isnan.
    EXPECT_TRUE(std::isnan(size) ? std::isnan(app.font_size) : app.font_size == size);
  }
}

}  // namespace
}  // namespace qm
