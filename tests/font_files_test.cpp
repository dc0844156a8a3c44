/*
 * Checks how each FontChoice resolves to a font file: a path plus a face index inside a
 * collection. On Windows, every choice names its own fixed system collection at face 0 and has no
 * family list. Elsewhere, each choice has an ordered list of families, and first_installed_font
 * returns the file of the first one installed. Tests that need fonts missing from the machine skip
 * instead of failing.
 */
#include "platform/font_files.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>

namespace qm {
namespace {

using namespace std::string_view_literals;

constexpr FontChoice CHOICES[] = {FontChoice::YuGothic, FontChoice::Meiryo, FontChoice::MSGothic,
                                  FontChoice::MSMincho};

#ifdef _WIN32

// The system's own collections, each choice its own file, first face; a missing one is not
// replaced by another.
TEST(FontFiles, EachChoiceIsItsOwnWindowsCollection) {
  const std::pair<FontChoice, std::wstring> cases[] = {
      {FontChoice::YuGothic, L"C:\\Windows\\Fonts\\YuGothM.ttc"},
      {FontChoice::Meiryo, L"C:\\Windows\\Fonts\\meiryo.ttc"},
      {FontChoice::MSGothic, L"C:\\Windows\\Fonts\\msgothic.ttc"},
      {FontChoice::MSMincho, L"C:\\Windows\\Fonts\\msmincho.ttc"},
  };
  for (const auto& [choice, path] : cases) {
    // The choice's number is streamed so that a failing case says which choice it was.
    EXPECT_EQ(font_file_for(choice), (FontFile{path, 0})) << static_cast<int>(choice);
    EXPECT_TRUE(font_families_for(choice).empty());
  }
}

#else

TEST(FontFiles, EveryChoiceFindsAJapaneseFontThatExists) {
  // Without any Japanese font no choice can resolve, so the test skips rather than fails.
  if (!any_japanese_font()) GTEST_SKIP() << "no Japanese font installed";
  for (const FontChoice choice : CHOICES) {
    const auto file = font_file_for(choice);
    ASSERT_TRUE(file) << static_cast<int>(choice);
    EXPECT_TRUE(std::filesystem::is_regular_file(file->path)) << file->path;
    EXPECT_GE(file->face_index, 0);
  }
}

TEST(FontFiles, FirstInstalledFamilyWinsWithItsOwnFace) {
  // Families that scripts/install-deps.sh installs, behind names that no system has.
  const auto noto = first_installed_font(std::array{"No Such Family"sv, "Noto Sans CJK JP"sv});
  const auto mono = first_installed_font(std::array{"Noto Sans Mono CJK JP"sv});
  // Both lookups must succeed for the path and index comparisons below to mean anything.
  if (!noto || !mono) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  EXPECT_EQ(noto->path.filename(), "NotoSansCJK-Regular.ttc");
  EXPECT_EQ(noto->face_index, 0);
  // The same collection holds the monospaced face further in: the index is fontconfig's.
  EXPECT_EQ(mono->path, noto->path);
  EXPECT_GT(mono->face_index, 0);
}

TEST(FontFiles, FamiliesThatAreNotInstalledGiveNothingAndNeverASubstitute) {
  EXPECT_FALSE(first_installed_font(std::array{"No Such Family"sv, "Another Missing One"sv}));
  // An empty family list resolves to nothing, just as a list of missing families does.
  EXPECT_FALSE(first_installed_font({}));
}

TEST(FontFiles, ChoicesPreferTheirOwnKindOfFace) {
  const struct {
    FontChoice choice;
    std::string_view first_family;
  } cases[] = {{FontChoice::YuGothic, "Noto Sans CJK JP"},
               {FontChoice::Meiryo, "IPAPGothic"},
               {FontChoice::MSGothic, "IPAGothic"},
               {FontChoice::MSMincho, "IPAMincho"}};
  for (const auto& c : cases) {
    const auto families = font_families_for(c.choice);
    ASSERT_FALSE(families.empty());
    EXPECT_EQ(families.front(), c.first_family);
    // first(1) narrows the search to the preferred family alone, so the choice's file is compared
    // only when that exact family is installed; otherwise nothing further is checked.
    const auto wanted = first_installed_font(families.first(1));
    if (wanted) {
      EXPECT_EQ(font_file_for(c.choice), wanted);
    }
  }
}

#endif

}  // namespace
}  // namespace qm
