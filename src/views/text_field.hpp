// What the program's multi-line text fields (multiline_field in widgets.hpp) share across a
// frame: the fonts' generation, the input method's composition and the next wake-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/frame_input.hpp"
#include "text/text_layout.hpp"

namespace qm {

// Called once per frame after the toolkit's new frame and before any field is drawn.
// `font_generation` moves whenever the fonts changed; the fields then measure their glyphs
// afresh.
void begin_text_fields(std::uint64_t font_generation);

// The input method's composition so far, for the field that holds the keyboard; an empty text
// ends it.
void compose_in_text_field(const CompositionEvent& composition);

// Milliseconds until a field needs another frame without any input (the caret blinks, a long
// text is still being laid out, a drag is scrolling), or -1 when none does. Valid after the
// frame's fields were drawn.
int text_fields_wake_ms();

// The memory the fields' row layouts take, in bytes.
std::size_t text_fields_layout_bytes();

// Makes every field of the current toolkit context measure its text with `widths` instead of the
// font, for tests that need texts of a shape no font gives (each character a row of its own);
// nullptr goes back to the font. The glyphs are still drawn with the font.
void measure_text_fields_with(GlyphWidths* widths);

}  // namespace qm
