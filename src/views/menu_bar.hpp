// The one row at the top of the window: "文書生成", the five drop-down menus, the text-size and
// font regions, and "テキストにエクスポート" at the right end.
#pragma once

#include "core/app_state.hpp"
#include "core/system_services.hpp"

namespace qm {

// Logical pixels.
inline constexpr float TEXT_SIZE_REGION_WIDTH = 170.0f;
inline constexpr float FONT_REGION_WIDTH = 200.0f;
inline constexpr float TOOLBAR_REGION_HEIGHT = 36.0f;

// Draws the bar into the current window and runs what is clicked in it at once. At most one
// drop-down is open; the toolkit's memory of the bar's window keeps which. A drop-down closes
// on Escape, on a press outside its title and itself, on a second click on its title, and
// after one of its entries ran.
void draw_menu_bar(EditorApp& app, const Services& services);

}  // namespace qm
