// The toolbar's text-size and font controls.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_state.hpp"

namespace qm {

// The sizes the text-size control offers.
inline constexpr std::array<float, 8> FONT_SIZES = {12.0f, 14.0f, 16.0f, 18.0f,
                                                    20.0f, 24.0f, 28.0f, 32.0f};

// The name a font choice shows in the drop-down.
const char* font_display_name(FontChoice choice);

// A size as the control shows it: the whole number, truncated toward zero and saturated to a
// 32-bit int (not-a-number is 0), followed by "px".
std::string font_size_face(float size);

// "文字サイズ:" and the drop-down `font_size_combo`. A size that differs from the current one
// takes effect in this frame and is written to `settings_file` at once.
void draw_text_size_control(EditorApp& app,
                            const std::optional<std::filesystem::path>& settings_file);

// "フォント:" and the drop-down `font_choice_combo`. A font that differs from the current one
// sets settings_changed; the next frame installs it and writes the settings.
void draw_font_control(EditorApp& app);

}  // namespace qm
