// Small layout pieces shared by the views. Sizes are logical pixels.
#pragma once

namespace qm {

// A plain label in the theme's colour for non-interactive text.
void plain_label(const char* text);

// A label in the heading size, in the colour of plain labels.
void heading(const char* text);

// Leaves `height` more between the previous item and the next than the item spacing alone.
void vertical_gap(float height);

// A vertical line in the middle of a gap `spacing` wide, as tall as the current line.
void vertical_separator(float spacing);

// A horizontal line in the middle of a band `spacing` high, across the rest of the window's
// width, with the item spacing above and below.
void horizontal_separator(float spacing);

}  // namespace qm
