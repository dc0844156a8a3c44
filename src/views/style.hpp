// The program's look: a dark theme with its own colours, spacing and rounding.
#pragma once

#include "imgui.h"

namespace qm {

// Colours that widgets outside the toolkit's theme use too.
namespace colors {
inline constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }
inline constexpr ImU32 PANEL_FILL = rgb(32, 36, 42);
inline constexpr ImU32 LABEL_TEXT = rgb(140, 140, 140);
// Outline of interactive widgets at rest.
inline constexpr ImU32 WIDGET_BORDER = rgb(70, 75, 85);
}  // namespace colors

// Thickness of the outline of interactive widgets. Lines stay one pixel wide at every display
// scale, as the toolkit keeps its own borders.
inline constexpr float WIDGET_BORDER_SIZE = 1.0f;

// The display's scale: how many of the window's pixels make one logical pixel (1 at 96 dpi, 1.5
// at 144). The window leaves it in the style's FontScaleDpi, through which the toolkit multiplies
// every font size. The toolkit's coordinates are the window's pixels; the views write their sizes
// in logical pixels and multiply them here where they meet the toolkit's. The views' own widgets
// and layout helpers take logical sizes, as their callers write them, unless a parameter says it
// is measured from the toolkit.
inline float display_scale() { return ImGui::GetStyle().FontScaleDpi; }
inline float scaled(float logical) { return logical * display_scale(); }
inline ImVec2 scaled(ImVec2 logical) { return logical * display_scale(); }

// Size of plain labels and window titles; the editing fields have their own size.
inline constexpr float BODY_TEXT_SIZE = 14.0f;
inline constexpr float HEADING_TEXT_SIZE = 20.0f;

// Replaces the style in effect with the program's own theme and sizes at the display's scale,
// keeping its font sizes and scales.
void apply_style();

// Outlines an interactive widget of the toolkit's own, framed by `min` and `max` (screen
// coordinates), on `draw_list`. The toolkit outlines frames in the one border colour that the
// windows keep for themselves, so its interactive widgets get their outline here instead.
void outline_widget(ImDrawList* draw_list, ImVec2 min, ImVec2 max);

}  // namespace qm
