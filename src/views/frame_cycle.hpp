// The per-frame update: the only way into the program once the window runs.
#pragma once

#include "core/app_state.hpp"
#include "platform/frame_input.hpp"
#include "views/fonts.hpp"

namespace qm {

// What a frame needs besides the record.
struct FrameHost {
  FrameInput& input;
  FrameOutput& output;
  FontBook& fonts;
};

// Settings of a new toolkit context that the window and the test driver share.
void configure_toolkit(ImGuiIO& io);

// Runs one whole frame on the current toolkit context: guards this frame's input, hands it to
// the toolkit, lays out the interface from the record, runs the commands triggered in it and
// ends with the toolkit's draw data ready for rendering. The caller sets the display size and
// the time step beforehand.
void run_frame(EditorApp& app, FrameHost& host);

// Removes every Enter key event from a frame in which the input method composes or commits,
// so the Enter that confirms a conversion never reaches a field or a button.
void guard_composition_enter(FrameInput& input);

// Whether a press of `key` (auto-repeats included) arrived with Ctrl held.
bool ctrl_pressed(const FrameInput& input, ImGuiKey key);

}  // namespace qm
