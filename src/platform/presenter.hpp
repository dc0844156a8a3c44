// Shows what was drawn in the window's back buffer: whole, with a buffer swap, or only the
// regions that changed where the system can copy part of the back buffer to the screen (X11 with
// GLX_MESA_copy_sub_buffer, which Mesa's drivers offer, its software one included). The regions
// go to the screen without a swap, so the back buffer keeps the rest of the picture.
#pragma once

#include <SDL.h>

#include <span>

#include "platform/damage.hpp"

namespace qm {

class Presenter {
 public:
  // With the window's OpenGL context current.
  explicit Presenter(SDL_Window* window);

  // Whether show_regions works here; otherwise every frame is shown whole.
  bool shows_regions() const { return copy_sub_buffer_ != nullptr; }
  // Copies `regions` of the back buffer to the screen; only when shows_regions().
  void show_regions(std::span<const PixelRect> regions, int framebuffer_height) const;
  // Swaps the buffers; the back buffer's contents are undefined afterwards.
  void show_whole() const { SDL_GL_SwapWindow(window_); }

 private:
  using CopySubBuffer = void (*)(void* display, unsigned long drawable, int x, int y, int width,
                                 int height);

  SDL_Window* window_;
  void* display_ = nullptr;
  unsigned long drawable_ = 0;
  CopySubBuffer copy_sub_buffer_ = nullptr;
};

}  // namespace qm
