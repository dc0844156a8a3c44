// The font installation as the frames see it: what the toolkit's atlas holds after a choice.
#include "platform/font_book.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "files/files.hpp"
#include "imgui_internal.h"
#include "platform/font_files.hpp"
#include "support/frame_driver.hpp"
#include "support/mapped_ranges.hpp"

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

// The atlas's source of the Japanese font, null while only the toolkit's own font is in.
const ImFontConfig* japanese_font_source() {
  for (const ImFontConfig& source : ImGui::GetIO().Fonts->Sources)
    if (std::string_view(source.Name) == "japanese_font") return &source;
  return nullptr;
}

// Where the system lists its mappings: the file at `path` is mapped `count` times.
void expect_mappings(const std::filesystem::path& path, std::size_t count) {
  const auto ranges = testing::mappings_of(path);
  if (ranges) {
    EXPECT_EQ(ranges->size(), count) << path;
  }
}

// The atlas's Japanese font is the whole file at `path`, still there to be read.
void expect_japanese_font_is(const std::filesystem::path& path) {
  const ImFontConfig* source = japanese_font_source();
  ASSERT_NE(source, nullptr);
  const auto file = read_whole_file(path, std::uint64_t{1} << 30);
  ASSERT_TRUE(file) << file.error();
  EXPECT_TRUE(std::string_view(static_cast<const char*>(source->FontData),
                               static_cast<std::size_t>(source->FontDataSize)) == *file);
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
    // The refused face's mapping is gone; the face in effect is still read from its own.
    const auto refused = with_broken_choices(broken.choice)->path;
    expect_mappings(refused, refused == japanese->path ? 1u : 0u);
    expect_japanese_font_is(japanese->path);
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
    expect_mappings(with_broken_choices(broken.choice)->path, 0);

    if (!japanese) continue;
    ASSERT_TRUE(driver.fonts().install(FontChoice::YuGothic));
    driver.frame();
    EXPECT_EQ(japanese_font_bytes(), static_cast<int>(std::filesystem::file_size(japanese->path)));
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
    EXPECT_EQ(driver.fonts().generation(), 1u);
    expect_mappings(japanese->path, 1);
  }
}

// The atlas draws from the font file's mapping: the bytes it holds lie within it, no copy.
TEST(FontBook, TheToolkitReadsTheFontFromTheMappedFile) {
  const auto japanese = font_file_for(FontChoice::YuGothic);
  if (!japanese) GTEST_SKIP() << "no Japanese font installed";
  if (!testing::mappings_of(japanese->path)) GTEST_SKIP() << "the system lists no mappings";
  EditorApp app;
  FrameDriver driver(app);
  ASSERT_TRUE(driver.fonts().install(FontChoice::YuGothic));
  driver.frame();
  const ImFontConfig* source = japanese_font_source();
  ASSERT_NE(source, nullptr);
  const auto ranges = testing::mappings_of(japanese->path);
  ASSERT_EQ(ranges->size(), 1u);
  EXPECT_TRUE(testing::lies_within(*ranges, source->FontData,
                                   static_cast<std::size_t>(source->FontDataSize)));
  expect_frames_draw(driver, app);
}

// Each change hands the atlas the new file's mapping and unmaps the previous file, and a change
// back maps that one again; each time frames draw text the font was not asked for before.
TEST(FontBook, AChangeOfFontUnmapsThePreviousFileAndAChangeBackMapsItAgain) {
  const auto gothic = font_file_for(FontChoice::YuGothic);
  const auto mincho = font_file_for(FontChoice::MSMincho);
  if (!gothic || !mincho || gothic->path == mincho->path)
    GTEST_SKIP() << "needs two Japanese font files";
  if (!testing::mappings_of(gothic->path)) GTEST_SKIP() << "the system lists no mappings";
  EditorApp app;
  FrameDriver driver(app);
  driver.frames(2);
  const auto field = driver.find("##plot_field_0");
  ASSERT_TRUE(field);
  driver.click_at(field->rect.Min + ImVec2(20.0f, 20.0f));  // the field keeps the keyboard

  const struct {
    FontChoice choice;
    const FontFile& file;
    const FontFile& other;
    const char* text;
  } steps[] = {{FontChoice::YuGothic, *gothic, *mincho, "鬱"},
               {FontChoice::MSMincho, *mincho, *gothic, "麤"},
               {FontChoice::YuGothic, *gothic, *mincho, "齉"}};
  std::string typed;
  std::uint64_t generation = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.file.path.string());
    ASSERT_TRUE(driver.fonts().install(step.choice));
    driver.frame();
    EXPECT_EQ(driver.fonts().generation(), ++generation);
    expect_mappings(step.file.path, 1);
    expect_mappings(step.other.path, 0);
    const ImFontConfig* source = japanese_font_source();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->FontDataSize, static_cast<int>(std::filesystem::file_size(step.file.path)));
    EXPECT_TRUE(testing::lies_within(*testing::mappings_of(step.file.path), source->FontData,
                                     static_cast<std::size_t>(source->FontDataSize)));

    driver.type(step.text);
    driver.frames(2);
    EXPECT_EQ(app.plots[0].text, typed += step.text);
    ASSERT_NE(ImGui::GetDrawData(), nullptr);
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
  }
}

}  // namespace
}  // namespace qm
