// When the window draws a frame, and when it shows one. A batch of input gives one frame; another
// follows at once only while the toolkit is still settling something that input started, and a
// frame whose picture equals the one on screen is not shown at all.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/frame_input.hpp"

struct ImDrawData;

namespace qm {

// Watches the toolkit between frames. After each frame, `another_frame_due` says whether the
// next one must run at once, without waiting for input:
//  - input is left for later frames (a press and its release that arrived together), in the
//    program's queue or the toolkit's (FrameOutput::input_pending);
//  - the frame handed work to the next one (FrameOutput::more_to_show);
//  - a window is appearing: the toolkit lays out an auto-sizing window hidden in its first frame
//    and fits it over the next;
//  - the item under the pointer, the active item, the focused or hovered window or the open
//    pop-ups changed in that frame, so what the next frame draws may differ (a drop-down opening
//    below its title, a hover colour leaving one button for another);
//  - the frame's picture differs from the last one's: what a later part of the frame changed
//    shows in the parts drawn before it only in the next frame (the status bar's counts after
//    typing in a field). The frame after such a change costs the toolkit's work; it is shown
//    only if its picture differs again;
//  - a field asked to be woken at once.
// A field's timed wake-up (the caret's blink) is the caller's: the frame's wake_after_ms.
class FramePacer {
 public:
  // Call with the toolkit's context current, right after a frame was built; `picture` is its
  // fingerprint (draw_data_fingerprint).
  bool another_frame_due(const FrameOutput& output, std::optional<std::uint64_t> picture);

 private:
  struct Focus {
    unsigned hovered_item = 0;
    unsigned active_item = 0;
    const void* hovered_window = nullptr;
    const void* focused_window = nullptr;
    int open_popups = 0;

    bool operator==(const Focus&) const = default;
  };
  Focus last_;
  std::optional<std::uint64_t> last_picture_;
};

// A fingerprint of a frame's picture: the display's place, size and scale, and for every draw
// list its vertices, indices and commands (clip rectangles, textures, index ranges, callbacks).
// Frames with equal fingerprints draw the same pixels, save for a collision of a 64-bit hash.
// Nothing while a texture waits for the renderer to create, update or destroy it: such a frame
// must be drawn.
std::optional<std::uint64_t> draw_data_fingerprint(const ImDrawData& draw_data);

}  // namespace qm
