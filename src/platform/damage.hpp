// Where a frame's picture differs from the last one, and drawing limited to those regions.
// A caret's blink then redraws the few tiles under the caret and a keystroke one row, instead of
// the whole window.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imgui.h"

namespace qm {

// A rectangle of the framebuffer in pixels, from its top-left corner.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const PixelRect&) const = default;
};

// The regions a frame must draw, disjoint. `whole` when they are the whole framebuffer because
// the tracker could not tell what changed (the first frame, a new size, after `forget`).
struct Damage {
  std::vector<PixelRect> regions;
  bool whole = false;
};

// The box the OpenGL 3 renderer gives a command's scissor test, from its top-left corner; the
// same arithmetic as the renderer's, so that pixels on its edge fall on the same side.
PixelRect scissor_box(const ImDrawCmd& command, const ImDrawData& draw_data);

// Compares each frame's drawing with the last frame's, tile by tile. A tile's hash follows, in
// drawing order, every triangle that can reach a pixel of it (its bounding box cut by the
// command's scissor box), with the triangle's vertices, texture and scissor box. Two frames whose
// hashes agree on a tile give its pixels the same colours, save for a collision of a 64-bit hash.
class DamageTracker {
 public:
  static constexpr int TILE_SIZE = 16;
  // More regions than this are drawn as their bounding box.
  static constexpr std::size_t MAX_REGIONS = 32;

  // The regions whose pixels this frame may draw differently from the last frame given. The
  // whole framebuffer for the first frame, after a change of size, after `forget`, and for a frame
  // the tracker cannot follow: one with callbacks, a texture created or destroyed, a framebuffer
  // scale other than 1 or a display position off the pixel grid. Nothing when no tile changed.
  // A triangle that samples part of a texture the renderer updates in this frame counts as
  // changed.
  Damage changed_regions(const ImDrawData& draw_data);

  // The next frame is drawn whole: the picture it was compared with is gone.
  void forget() { known_ = false; }

 private:
  int columns_ = 0;
  int rows_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool known_ = false;
  std::uint64_t serial_ = 0;
  std::vector<std::uint64_t> tiles_;
  std::vector<std::uint64_t> next_;
};

// While it lives, `draw_data` draws only inside `regions` (disjoint, within the framebuffer):
// every command is split per region it meets, its scissor box cut to that region and its
// triangles cut down to those whose bounding box reaches the region. Each pixel inside a region
// gets what a full drawing gives it; pixels outside are not touched. Destroying it gives the draw
// data back its commands and indices. Frames the tracker draws whole need no restriction.
class RegionDrawing {
 public:
  // Reused from frame to frame, so that restricting a frame allocates nothing once warm.
  struct Scratch {
    std::vector<ImVector<ImDrawCmd>> commands;
    std::vector<ImVector<ImDrawIdx>> indices;
  };

  RegionDrawing(ImDrawData& draw_data, std::span<const PixelRect> regions, Scratch& scratch);
  ~RegionDrawing();
  RegionDrawing(const RegionDrawing&) = delete;
  RegionDrawing& operator=(const RegionDrawing&) = delete;

 private:
  ImDrawData& draw_data_;
  Scratch& scratch_;
};

}  // namespace qm
