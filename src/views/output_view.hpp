// The right column: the output text.
#pragma once

#include "core/app_state.hpp"

namespace qm {

// The heading, then a scroll area `right_scroll` holding the output text's field.
void draw_output_column(EditorApp& app, float width, float font_size);

}  // namespace qm
