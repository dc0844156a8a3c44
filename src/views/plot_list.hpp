// The left column: the plot list editor.
#pragma once

#include <cstddef>
#include <string>

#include "core/app_state.hpp"

namespace qm {

// "#" and the 1-based position right-aligned in three characters: "#  1", "# 12", "#100",
// "#1000".
std::string position_label(std::size_t position);

// The heading, then a scroll area `left_scroll` with one row per plot (position label, text
// field, the four row buttons) and the count line. Row buttons only park a request in
// pending_plot_action. Rows outside the visible part of the scroll area take their place
// without being drawn, except the row whose field holds the keyboard.
void draw_plot_column(EditorApp& app, float width, float font_size);

}  // namespace qm
