// The window's picture, kept between frames in a framebuffer of the program's own, so that a
// frame redraws only the regions whose drawing changed and the window is given only those.
// Where the driver cannot keep a picture of the window's size, frames are drawn whole straight
// into the window instead, until the size changes.
#pragma once

#include <span>

#include "imgui.h"
#include "platform/damage.hpp"

namespace qm {

class KeptPicture {
 public:
  // With an OpenGL 3.3 context current and the toolkit's OpenGL 3 renderer set up; both must
  // outlive the picture. A picture wider or taller than `largest_side` pixels is not kept; 0
  // takes the driver's limit (GL_MAX_RENDERBUFFER_SIZE). Tests set a smaller one, or one so
  // large that the driver itself refuses.
  explicit KeptPicture(int largest_side = 0);
  ~KeptPicture();
  KeptPicture(const KeptPicture&) = delete;
  KeptPicture& operator=(const KeptPicture&) = delete;

  // Draws the frame into the kept picture, only where its drawing differs from the last frame's
  // (cleared to `background` first), and returns those regions: nothing when the picture is
  // unchanged. Textures the frame asks for are created and updated all the same.
  // When no picture can be kept at the frame's size (over the limit, or the driver fails to make
  // it: out of memory, an incomplete framebuffer), draws the frame whole into the window's back
  // buffer (framebuffer 0) and returns it whole, every time; a frame of another size tries again.
  Damage draw(ImDrawData& draw_data, ImVec4 background);

  // Whether the last frame went into the kept picture; if not, it went straight to the window.
  bool kept() const { return kept_; }

  // The next frame is drawn whole: after a lost window picture, a lost context, a new scale.
  void forget() { tracker_.forget(); }

  // Copies `regions` of the kept picture to the same place of framebuffer `target` (0: the
  // window's back buffer). Nothing while the picture is not kept.
  void copy_to(unsigned target, std::span<const PixelRect> regions) const;

  unsigned framebuffer() const { return framebuffer_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  // Storage for a picture of this size, or none when it cannot be had.
  void make_storage(int width, int height);
  Damage draw_to_window(ImDrawData& draw_data, ImVec4 background) const;

  DamageTracker tracker_;
  RegionDrawing::Scratch scratch_;
  unsigned framebuffer_ = 0;
  unsigned colour_ = 0;
  int largest_side_ = 0;
  int width_ = 0;  // the size of the last frame, kept or not
  int height_ = 0;
  bool kept_ = false;
};

}  // namespace qm
