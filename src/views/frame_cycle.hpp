// The per-frame update: the only way into the program once the window runs.
#pragma once

#include <cstdint>

#include "core/app_state.hpp"
#include "core/system_services.hpp"
#include "platform/font_book.hpp"
#include "platform/frame_input.hpp"
#include "recovery/recovery_keeper.hpp"

namespace qm {

// What a frame needs besides the record.
struct FrameHost {
  FrameInput& input;  // what has arrived; the frame takes its share and leaves the rest
  FrameOutput& output;
  FontBook& fonts;
  const Services& services;
  // Keeps the recovery copy and offers earlier ones; none in most tests.
  RecoveryKeeper* recovery = nullptr;
};

// The frames' clock: milliseconds of frame time since the toolkit context began.
std::int64_t frame_time_ms();

// Settings of a new toolkit context that the window and the test driver share.
void configure_toolkit(ImGuiIO& io);

// Runs one whole frame on the current toolkit context: takes this frame's share of the input,
// guards it, hands it to the toolkit, lays out the interface from the record, runs the commands
// triggered in it and ends with the toolkit's draw data ready for rendering. Input that this frame
// could not act on as it was meant stays in `host.input`, and `host.output.input_pending` asks
// for the next frame at once. The caller sets the display size and the time step beforehand.
void run_frame(EditorApp& app, FrameHost& host);

// Ends a frame that ran out of memory where it stopped, so that the window can draw it and go on:
// the toolkit closes what the frame left open, which here is no misuse to report, and renders
// what was laid out; its settings for such misuse are left as they were. A frame that stopped
// before it began keeps the last one's drawing, or, before any frame was drawn, draws an empty
// one.
void end_failed_frame();

}  // namespace qm
