// The main window: an SDL2 window with an OpenGL 3.3 core context, driven by the toolkit's
// OpenGL 3 backend and a platform side of the program's own over SDL (sdl_backend.hpp) in a
// reactive loop that draws frames only when something happens.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "platform/frame_input.hpp"
#include "platform/icon.hpp"

namespace qm {

// Sizes are in logical pixels; the window multiplies them by the display's scale
// (platform/display_scale.hpp), and leaves the scale in the toolkit's style.FontScaleDpi for the
// interface to follow.
struct WindowOptions {
  std::string title;             // also the application name
  float screen_fraction = 0.7f;  // initial inner size relative to the primary display's size
  int min_width = 0;
  int min_height = 0;
  std::optional<RgbaImage> icon;
  // What shows where the interface draws nothing, as 0xAABBGGRR (the toolkit's ImU32 layout).
  unsigned background = 0xFF000000;
};

struct WindowCallbacks {
  // Once the window, the GL context and the toolkit context exist, before the first frame; the
  // style's FontScaleDpi holds the display's scale by then.
  std::function<void()> on_created;
  // Every frame, between the backends' new frame and rendering; ends with the draw data ready.
  std::function<void(FrameInput&, FrameOutput&)> on_frame;
  // Windows only: the session ends (a logout, a shutdown) once this returns, and the program with
  // it. Called on the window's thread, between frames or while a modal dialog runs.
  std::function<void()> on_session_end;
};

// Asks the running window for a frame soon, as input would; any thread may call it. Does
// nothing while no window runs.
void wake_main_window();

// Before a modal dialog of another toolkit opens: lets go of the pointer, which the window holds
// while a mouse button is down (the click that opened the dialog), so that the dialog gets the
// mouse and the window gets it back when the dialog is gone. Call from inside a frame.
void before_modal_dialog();

// After a modal dialog of another toolkit closed: drops the presses and text that reached the
// window while the dialog was up (they would act on the main window only now, stamped with the
// time the dialog closed), keeps the releases so nothing stays held, and gives the keyboard back
// to the window. Call from inside a frame, right after the dialog returned.
void recover_from_modal_dialog();

// Runs the window until a close goes through. Fails with a description when the window, its GL
// context or the toolkit's backends cannot be set up.
std::expected<void, std::string> run_main_window(const WindowOptions& options,
                                                 const WindowCallbacks& callbacks);

}  // namespace qm
