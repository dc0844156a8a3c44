// Font lookup on Windows: the system's own Japanese collections, first face.
#include "platform/font_files.hpp"

namespace qm {

std::span<const std::string_view> font_families_for(FontChoice) { return {}; }

std::optional<FontFile> first_installed_font(std::span<const std::string_view>) {
  return std::nullopt;
}

std::optional<FontFile> any_japanese_font() {
  return FontFile{std::filesystem::path(L"C:\\Windows\\Fonts\\meiryo.ttc"), 0};
}

std::optional<FontFile> font_file_for(FontChoice choice) {
  switch (choice) {
    case FontChoice::YuGothic: return FontFile{L"C:\\Windows\\Fonts\\YuGothM.ttc", 0};
    case FontChoice::Meiryo: return FontFile{L"C:\\Windows\\Fonts\\meiryo.ttc", 0};
    case FontChoice::MSGothic: return FontFile{L"C:\\Windows\\Fonts\\msgothic.ttc", 0};
    case FontChoice::MSMincho: return FontFile{L"C:\\Windows\\Fonts\\msmincho.ttc", 0};
  }
  return std::nullopt;
}

}  // namespace qm
