// The window's picture, kept between frames in a framebuffer of the program's own, so that a
// frame redraws only the regions whose drawing changed and the window is given only those.
#pragma once

#include <span>

#include "imgui.h"
#include "platform/damage.hpp"

namespace qm {

class KeptPicture {
 public:
  // With an OpenGL 3.3 context current and the toolkit's OpenGL 3 renderer set up; both must
  // outlive the picture.
  KeptPicture();
  ~KeptPicture();
  KeptPicture(const KeptPicture&) = delete;
  KeptPicture& operator=(const KeptPicture&) = delete;

  // Draws the frame into the kept picture, only where its drawing differs from the last frame's
  // (cleared to `background` first), and returns those regions: nothing when the picture is
  // unchanged. Textures the frame asks for are created and updated all the same.
  Damage draw(ImDrawData& draw_data, ImVec4 background);

  // The next frame is drawn whole: after a lost window picture, a lost context, a new scale.
  void forget() { tracker_.forget(); }

  // Copies `regions` of the kept picture to the same place of framebuffer `target` (0: the
  // window's back buffer).
  void copy_to(unsigned target, std::span<const PixelRect> regions) const;

  unsigned framebuffer() const { return framebuffer_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void make_storage(int width, int height);

  DamageTracker tracker_;
  RegionDrawing::Scratch scratch_;
  unsigned framebuffer_ = 0;
  unsigned colour_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace qm
