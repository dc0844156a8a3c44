// The toolkit's platform side over SDL, the program's own: the system's clipboard, the frame's
// sizes, time step and pointer, and text input with the input method's rectangle. Of the
// toolkit's SDL2 backend only the key table is used; input reaches the toolkit through
// SdlInputTranslator (sdl_input.hpp). Each part works on the current toolkit context, and on the
// window's thread.
#pragma once

#include <SDL.h>

#include <array>
#include <memory>

#include "imgui.h"
#include "platform/frame_input.hpp"

namespace qm {

// The system's clipboard for the toolkit, installed in its platform functions for as long as
// this lives. SDL hands out the clipboard's text as a copy of its own, held here until the next
// read.
class ClipboardBridge {
 public:
  explicit ClipboardBridge(ImGuiPlatformIO& platform);
  ClipboardBridge(const ClipboardBridge&) = delete;
  ClipboardBridge& operator=(const ClipboardBridge&) = delete;

 private:
  struct SdlFree {
    void operator()(char* text) const { SDL_free(text); }
  };
  std::unique_ptr<char, SdlFree> text_;
};

// Text input, and with it the input method, is on only while a text field holds the keyboard.
// Otherwise an input method composes the keys typed anywhere in the window, invisibly, and
// swallows Space and Return. Made off, whatever SDL started with.
class TextInputSwitch {
 public:
  TextInputSwitch() { SDL_StopTextInput(); }

  // After each frame: on or off as the frame asks, and the candidate window below its caret.
  void update(const FrameOutput& output);

 private:
  bool on_ = false;
  SDL_Rect caret_{-1, -1, 0, 0};
};

// What the toolkit needs from the window at the start of each frame: display size, time step and
// the pointer's shape. The backend's own new-frame step is not used: it also overwrites the
// pointer position with SDL's cached global pointer state, which misses pointer warps
// (automation, remote desktops).
class PlatformFrame {
 public:
  // Tells the toolkit that it sets the pointer's shape.
  explicit PlatformFrame(SDL_Window* window);
  ~PlatformFrame();
  PlatformFrame(const PlatformFrame&) = delete;
  PlatformFrame& operator=(const PlatformFrame&) = delete;

  void begin(ImGuiIO& io);

 private:
  SDL_Cursor* cursor_for(ImGuiMouseCursor shape);
  void update_cursor();

  SDL_Window* window_;
  std::array<SDL_Cursor*, ImGuiMouseCursor_COUNT> cursors_{};
  SDL_Cursor* shown_ = nullptr;
  const Uint64 frequency_ = SDL_GetPerformanceFrequency();
  Uint64 last_time_ = 0;
};

}  // namespace qm
