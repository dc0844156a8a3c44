// The three panels of the main window.
#pragma once

#include "core/app_state.hpp"
#include "core/system_services.hpp"

namespace qm {

// Logical pixels.
inline constexpr float TOP_PANEL_HEIGHT = 40.0f;
inline constexpr float BOTTOM_PANEL_MIN_HEIGHT = 20.0f;

// The menu bar's panel, 40 high across the top; what is clicked there runs at once.
void draw_top_panel(EditorApp& app, const Services& services);
// The status bar's panel across the bottom.
void draw_bottom_panel(const EditorApp& app);
// The rest: the plot column and the output column, W x H each with a separator between them.
void draw_central_panel(EditorApp& app, float font_size);

}  // namespace qm
