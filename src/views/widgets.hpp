// The program's own painted widgets.
//
// Painted widgets are made like the toolkit's buttons: a rectangle reserved in the layout,
// the toolkit's button behaviour on it (a completed primary click, or activation from the
// keyboard while focused), then a fill and a white caption of their own. They take part in the
// toolkit's clipping and report themselves to its item hooks. Labels follow the toolkit's rule:
// text from "##" on is part of the id only and is not shown. Sizes are logical pixels (see
// display_scale in style.hpp). The text field is in text_field.hpp.
#pragma once

#include "imgui.h"

namespace qm {

namespace colors {
inline constexpr ImU32 ROW_BUTTON_FILL = IM_COL32(60, 110, 160, 255);
inline constexpr ImU32 ROW_BUTTON_HOVER = IM_COL32(80, 140, 190, 255);
inline constexpr ImU32 WIDE_BUTTON_FILL = IM_COL32(46, 139, 87, 255);
inline constexpr ImU32 WIDE_BUTTON_HOVER = IM_COL32(76, 169, 117, 255);
}  // namespace colors

inline constexpr float SQUARE_BUTTON_SIZE = 26.0f;
inline constexpr float MENU_TITLE_WIDTH = 60.0f;
inline constexpr float MENU_ITEM_HEIGHT = 26.0f;
inline constexpr float WIDGET_CAPTION_SIZE = 13.0f;
inline constexpr float SQUARE_CAPTION_SIZE = 14.0f;

// A plot row's button: 26 x 26, radius 4, caption 14 centred 3 px below the centre. Returns
// whether it was clicked.
bool square_button(const char* label);

// A toolbar button `width` wide and as high as the style's framed widgets.
bool wide_button(const char* label, float width);

// A drop-down's title, 60 wide; filled while hovered or while `open`.
bool menu_title_button(const char* label, bool open);

// A drop-down entry: the full available width x 26, caption left-aligned 8 px in.
bool menu_item(const char* label);

// A caption as wide as its text at 13 px and as high as the rest of its row (`row_height`);
// reacts to nothing.
void caption_label(const char* text, float row_height);

}  // namespace qm
