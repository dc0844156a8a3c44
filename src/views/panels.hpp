// The three panels of the main window and the frames of its floating windows.
#pragma once

#include "core/app_state.hpp"
#include "platform/frame_input.hpp"

namespace qm {

inline constexpr float TOP_PANEL_HEIGHT = 40.0f;
inline constexpr float BOTTOM_PANEL_MIN_HEIGHT = 20.0f;

void draw_top_panel(EditorApp& app);
void draw_bottom_panel(const EditorApp& app);
void draw_central_panel(EditorApp& app, float font_size);

void draw_search_window(EditorApp& app);
void draw_replace_window(EditorApp& app);
void draw_delete_confirm(EditorApp& app);
void draw_unsaved_confirm(EditorApp& app, FrameOutput& output);

// A plain label in the theme's colour for non-interactive text.
void plain_label(const char* text);

// A vertical line in the middle of a gap `spacing` wide, as tall as the current line.
void vertical_separator(float spacing);

}  // namespace qm
