// The floating windows: search, replace and the two confirmations.
#pragma once

#include "core/app_state.hpp"
#include "platform/frame_input.hpp"

namespace qm {

void draw_search_window(EditorApp& app);
void draw_replace_window(EditorApp& app);
void draw_delete_confirm(EditorApp& app);
void draw_unsaved_confirm(EditorApp& app, FrameOutput& output);

}  // namespace qm
