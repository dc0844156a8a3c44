// Where the fonts of the four font choices lie on this system.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "core/font_choice.hpp"

namespace qm {

// One face of a font file; collections hold several.
struct FontFile {
  std::filesystem::path path;
  int face_index = 0;

  friend bool operator==(const FontFile&, const FontFile&) = default;
};

// The families tried for `choice`, in order of preference.
std::span<const std::string_view> font_families_for(FontChoice choice);

// The face of the first family in `families` that is installed, or nothing.
std::optional<FontFile> first_installed_font(std::span<const std::string_view> families);

// Any installed font that covers Japanese, or nothing when there is none. On Windows the first of
// the four choices' files that is there.
std::optional<FontFile> any_japanese_font();

// The font installed for `choice`: the first installed family of its list, or else any font
// that covers Japanese, so that the Japanese interface never shows empty boxes. Nothing only
// when the system has no Japanese font at all. On Windows the choice's own collection in
// C:\Windows\Fonts, face 0, whether or not it is there.
std::optional<FontFile> font_file_for(FontChoice choice);

}  // namespace qm
