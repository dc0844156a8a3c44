// Font lookup on Windows: the system's own Japanese collections, first face.
#include "core/font_choice.hpp"
#include "platform/font_files.hpp"

namespace qm {

// The Windows faces are known by their files; fontconfig's families do not apply.
std::span<const std::string_view> font_families_for(FontChoice) { return {}; }

std::optional<FontFile> first_installed_font(std::span<const std::string_view>) {
  return std::nullopt;
}

std::optional<FontFile> any_japanese_font() { return font_file_for(FontChoice::Meiryo); }

std::optional<FontFile> font_file_for(FontChoice choice) {
  const std::filesystem::path file(font_choice_info(choice).windows_font_file);
  return FontFile{std::filesystem::path(L"C:\\Windows\\Fonts") / file, 0};
}

}  // namespace qm
