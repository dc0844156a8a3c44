// Font lookup on Windows: the system's own Japanese collections, first face.
#include <system_error>

#include "core/font_choice.hpp"
#include "files/files.hpp"
#include "platform/font_files.hpp"

namespace qm {

// The Windows faces are known by their files; fontconfig's families do not apply.
std::span<const std::string_view> font_families_for(FontChoice) { return {}; }

std::optional<FontFile> first_installed_font(std::span<const std::string_view>) {
  return std::nullopt;
}

std::optional<FontFile> any_japanese_font() {
  for (const FontChoiceInfo& info : FONT_CHOICE_TABLE) {
    FontFile file = *font_file_for(info.choice);
    std::error_code error;
    if (std::filesystem::is_regular_file(file.path, error)) return file;
  }
  return std::nullopt;
}

std::optional<FontFile> font_file_for(FontChoice choice) {
  // Each choice is its own file, there or not: a missing one keeps the fonts in effect.
  return FontFile{std::filesystem::path(L"C:\\Windows\\Fonts") /
                      path_from_utf8(font_choice_info(choice).windows_font_file),
                  0};
}

}  // namespace qm
