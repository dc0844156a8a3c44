/*
 * Finds which parts of the framebuffer a frame's drawing changes, and narrows the draw to those
 * parts. DamageTracker::changed_regions hashes every triangle into the tiles it can touch,
 * compares them with the previous call's tiles and joins the changed ones into rectangles.
 * RegionDrawing then swaps each draw list's commands and indices for copies clipped to those
 * rectangles, and swaps the originals back when destroyed. scissor_box copies the renderer's clip
 * arithmetic so that both sides agree on pixels.
 */
#include "platform/damage.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/hash_mix.hpp"

namespace qm {
namespace {

// Copies the raw bytes of a value of at most 8 bytes into a zeroed integer, so floats, ints and
// ImVec2 are hashed by their exact bit pattern; 0.0 and -0.0 therefore hash differently.
template <typename T>
std::uint64_t bits_of(const T& value) {
  static_assert(sizeof(T) <= sizeof(std::uint64_t));
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(T));
  return bits;
}

// The framebuffer's size as the renderer computes it.
PixelRect framebuffer_of(const ImDrawData& draw_data) {
  return {0, 0, static_cast<int>(draw_data.DisplaySize.x * draw_data.FramebufferScale.x),
          static_cast<int>(draw_data.DisplaySize.y * draw_data.FramebufferScale.y)};
}

// Empty when the rectangles only touch or miss. {0,0,10,10} and {5,5,10,10} give {5,5,5,5}, while
// {0,0,10,10} and {10,0,5,5} give {}.
PixelRect intersection(const PixelRect& a, const PixelRect& b) {
  const int left = std::max(a.x, b.x);
  const int top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

// The pixels a triangle can colour, with a pixel to spare on each side for the rasteriser's
// snapping of vertices to its sub-pixel grid. Positions are in framebuffer pixels (the tracker
// follows only frames with a scale of 1 and a whole-pixel display position).
PixelRect triangle_bounds(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c,
                          ImVec2 origin) {
  const float left = std::min({a.pos.x, b.pos.x, c.pos.x}) - origin.x;
  const float right = std::max({a.pos.x, b.pos.x, c.pos.x}) - origin.x;
  const float top = std::min({a.pos.y, b.pos.y, c.pos.y}) - origin.y;
  const float bottom = std::max({a.pos.y, b.pos.y, c.pos.y}) - origin.y;
  // Far outside any framebuffer, and no overflow converting to int.
  const auto clamp = [](float v) {
    // Up to 2^24 a float holds every integer exactly, and the value fits an int.
    constexpr float LIMIT = 1 << 24;
    return std::clamp(v, -LIMIT, LIMIT);
  };
  // With x running from 10.5 to 20.2, floor and ceil give 10 and 21; the spare pixel makes x0 = 9
  // and the width 22 - 9 = 13.
  const int x0 = static_cast<int>(std::floor(clamp(left))) - 1;
  const int y0 = static_cast<int>(std::floor(clamp(top))) - 1;
  const int x1 = static_cast<int>(std::ceil(clamp(right))) + 1;
  const int y1 = static_cast<int>(std::ceil(clamp(bottom))) + 1;
  return {x0, y0, x1 - x0, y1 - y0};
}

bool whole_pixel(float v) { return std::floor(v) == v; }

// Whether the tracker can follow the frame's drawing tile by tile.
bool followable(const ImDrawData& draw_data) {
  // A scale other than 1 or a fractional display position would break the whole-pixel arithmetic
  // of triangle_bounds. A texture being created or destroyed, or a user callback whose drawing the
  // vertex hashes cannot see, also makes the frame unfollowable.
  if (draw_data.FramebufferScale.x != 1.0f || draw_data.FramebufferScale.y != 1.0f) return false;
  if (!whole_pixel(draw_data.DisplayPos.x) || !whole_pixel(draw_data.DisplayPos.y)) return false;
  if (draw_data.Textures != nullptr)
    for (const ImTextureData* texture : *draw_data.Textures)
      if (texture->Status == ImTextureStatus_WantCreate ||
          texture->Status == ImTextureStatus_WantDestroy)
        return false;
  for (const ImDrawList* list : draw_data.CmdLists)
    for (const ImDrawCmd& command : list->CmdBuffer)
      if (command.UserCallback != nullptr) return false;
  return true;
}

// Whether the triangle samples texels the renderer replaces in this frame (bilinear filtering
// reads a texel beyond the coordinates).
bool samples_update(const ImTextureData* texture, const ImDrawVert& a, const ImDrawVert& b,
                    const ImDrawVert& c) {
  // The texel range is widened by one on each side and the test is inclusive, so a triangle whose
  // coordinates end right at the edge of the updated rectangle still counts.
  if (texture == nullptr || texture->Status != ImTextureStatus_WantUpdates) return false;
  const ImTextureRect& update = texture->UpdateRect;
  const float width = static_cast<float>(texture->Width);
  const float height = static_cast<float>(texture->Height);
  const float left = std::min({a.uv.x, b.uv.x, c.uv.x}) * width - 1.0f;
  const float right = std::max({a.uv.x, b.uv.x, c.uv.x}) * width + 1.0f;
  const float top = std::min({a.uv.y, b.uv.y, c.uv.y}) * height - 1.0f;
  const float bottom = std::max({a.uv.y, b.uv.y, c.uv.y}) * height + 1.0f;
  return right >= update.x && left <= update.x + update.w && bottom >= update.y &&
         top <= update.y + update.h;
}

// Runs of changed tiles in each row, joined with the same run in the rows below, as pixel
// rectangles cut to the framebuffer.
std::vector<PixelRect> changed_runs(const std::vector<std::uint64_t>& before,
                                    const std::vector<std::uint64_t>& after, int columns,
                                    int rows, const PixelRect& framebuffer) {
  constexpr int TILE = DamageTracker::TILE_SIZE;
  std::vector<PixelRect> regions;
  std::vector<std::size_t> open;  // regions that reach the previous row
  std::vector<std::size_t> still_open;
  for (int row = 0; row < rows; ++row) {
    still_open.clear();
    const std::size_t base = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns);
    const auto changed = [&](int column) {
      const std::size_t at = base + static_cast<std::size_t>(column);
      return before[at] != after[at];
    };
    for (int column = 0; column < columns;) {
      if (!changed(column)) {
        ++column;
        continue;
      }
      const int start = column;
      while (column < columns && changed(column)) ++column;
      const PixelRect run{start * TILE, row * TILE, (column - start) * TILE, TILE};
      // A run extends a region only if that region reached the row above with the same left edge
      // and width. Tiles 2–3 changed in rows 0 and 1 give one region two tiles square, but tiles
      // 2–4 in row 1 would start a second region.
      const auto joined = std::ranges::find_if(open, [&](std::size_t index) {
        const PixelRect& above = regions[index];
        return above.x == run.x && above.width == run.width &&
               above.y + above.height == run.y;
      });
      if (joined != open.end()) {
        regions[*joined].height += TILE;
        still_open.push_back(*joined);
      } else {
        still_open.push_back(regions.size());
        regions.push_back(run);
      }
    }
    // Regions not extended in this row drop out of open, so a single unchanged row splits a column
    // of runs in two.
    std::swap(open, still_open);
  }
  // The last column and row of tiles can hang over the framebuffer's edge, so each region is cut
  // back to it.
  for (PixelRect& region : regions) region = intersection(region, framebuffer);
  return regions;
}

// Needs at least one region. It is only called when there are more than MAX_REGIONS.
PixelRect bounding_box(const std::vector<PixelRect>& regions) {
  PixelRect box = regions.front();
  for (const PixelRect& r : regions) {
    const int right = std::max(box.x + box.width, r.x + r.width);
    const int bottom = std::max(box.y + box.height, r.y + r.height);
    box.x = std::min(box.x, r.x);
    box.y = std::min(box.y, r.y);
    box.width = right - box.x;
    box.height = bottom - box.y;
  }
  return box;
}

}  // namespace

// With a framebuffer 600 high, scale 1 and a clip from y 10.5 to 100.25: gl_y = int(499.75) = 499
// and height = int(89.75) = 89, so y = 600 - 499 - 89 = 12, not the 10 that truncating 10.5 would
// give.
PixelRect scissor_box(const ImDrawCmd& command, const ImDrawData& draw_data) {
  // As the renderer does it: the clip rectangle in framebuffer pixels, truncated towards zero,
  // with OpenGL's upward y, which is turned back here.
  const ImVec2 offset = draw_data.DisplayPos;
  const ImVec2 scale = draw_data.FramebufferScale;
  const ImVec2 clip_min((command.ClipRect.x - offset.x) * scale.x,
                        (command.ClipRect.y - offset.y) * scale.y);
  const ImVec2 clip_max((command.ClipRect.z - offset.x) * scale.x,
                        (command.ClipRect.w - offset.y) * scale.y);
  if (clip_max.x <= clip_min.x || clip_max.y <= clip_min.y) return {};
  const int framebuffer_height = framebuffer_of(draw_data).height;
  const int x = static_cast<int>(clip_min.x);
  const int gl_y = static_cast<int>(static_cast<float>(framebuffer_height) - clip_max.y);
  const int width = static_cast<int>(clip_max.x - clip_min.x);
  const int height = static_cast<int>(clip_max.y - clip_min.y);
  if (width <= 0 || height <= 0) return {};
  return {x, framebuffer_height - gl_y - height, width, height};
}

// Each call hashes this frame into next_ and swaps it with tiles_. The two are compared only when
// the previous call tracked a frame of the same size.
Damage DamageTracker::changed_regions(const ImDrawData& draw_data) {
  const PixelRect framebuffer = framebuffer_of(draw_data);
  // Advances on every call, tracked or not, so a hash mixed with it differs from the one in any
  // earlier call.
  ++serial_;
  if (framebuffer.empty()) {
    known_ = false;
    return {};
  }
  const Damage whole{{framebuffer}, true};
  if (!followable(draw_data)) {
    known_ = false;
    return whole;
  }

  // Rounded up so that a partial tile at the edge counts: a width of 2.5 tiles gives 3 columns.
  const int columns = (framebuffer.width + TILE_SIZE - 1) / TILE_SIZE;
  const int rows = (framebuffer.height + TILE_SIZE - 1) / TILE_SIZE;
  next_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
  const ImVec2 origin = draw_data.DisplayPos;
  for (const ImDrawList* list : draw_data.CmdLists) {
    const ImDrawVert* vertices = list->VtxBuffer.Data;
    const ImDrawIdx* indices = list->IdxBuffer.Data;
    for (const ImDrawCmd& command : list->CmdBuffer) {
      const PixelRect box = intersection(scissor_box(command, draw_data), framebuffer);
      if (box.empty() || command.ElemCount < 3) continue;
      // Mixing the scissor box and texture into every triangle's hash makes a tile change when
      // only a command's clip or texture changes, even though its vertices stay the same.
      std::uint64_t salt = 0x6A09E667F3BCC908ULL;
      salt = hash_mix(salt, bits_of(box.x) | (bits_of(box.y) << 32));
      salt = hash_mix(salt, bits_of(box.width) | (bits_of(box.height) << 32));
      salt = hash_mix(salt, bits_of(command.GetTexID()));
      const ImTextureData* texture = command.TexRef._TexData;
      const ImDrawIdx* index = indices + command.IdxOffset;
      const ImDrawIdx* end = index + command.ElemCount - command.ElemCount % 3;
      const ImDrawVert* base = vertices + command.VtxOffset;
      for (; index != end; index += 3) {
        const ImDrawVert& a = base[index[0]];
        const ImDrawVert& b = base[index[1]];
        const ImDrawVert& c = base[index[2]];
        const PixelRect reach = intersection(triangle_bounds(a, b, c, origin), box);
        if (reach.empty()) continue;
        std::uint64_t h = salt;
        for (const ImDrawVert* v : {&a, &b, &c})
          h = hash_mix(hash_mix(hash_mix(h, bits_of(v->pos)), bits_of(v->uv)), v->col);
        // A triangle over texels replaced this frame cannot be judged by its vertices alone, so
        // the ever-changing serial marks its tiles as changed.
        if (samples_update(texture, a, b, c)) h = hash_mix(h, serial_);
        // reach lies inside the framebuffer and is at least one pixel in each direction, so the
        // division floors and the last tile is inclusive. Were the tile size 32, x 60 with width
        // 10 ends at pixel 69 and covers columns 1 to 2.
        const int first_column = reach.x / TILE_SIZE;
        const int last_column = (reach.x + reach.width - 1) / TILE_SIZE;
        const int first_row = reach.y / TILE_SIZE;
        const int last_row = (reach.y + reach.height - 1) / TILE_SIZE;
        for (int row = first_row; row <= last_row; ++row) {
          std::uint64_t* tile =
              next_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns);
          for (int column = first_column; column <= last_column; ++column) {
            std::uint64_t& tile_hash = tile[static_cast<std::size_t>(column)];
            tile_hash = hash_mix(tile_hash, h);
          }
        }
      }
    }
  }

  // When the previous call did not track a frame of this size, the whole framebuffer is returned,
  // but this frame's hashes are still kept for the next call.
  const bool was_known = known_ && columns == columns_ && rows == rows_ &&
                         framebuffer.width == width_ && framebuffer.height == height_;
  // After the swap tiles_ holds this frame's hashes and next_ the previous frame's, whose buffer
  // the next call reuses through assign.
  std::swap(tiles_, next_);
  columns_ = columns;
  rows_ = rows;
  width_ = framebuffer.width;
  height_ = framebuffer.height;
  known_ = true;
  if (!was_known) return whole;

  Damage damage{changed_runs(next_, tiles_, columns, rows, framebuffer), false};
  // Too many regions collapse into one box that covers them all, which may take in unchanged
  // pixels.
  if (damage.regions.size() > MAX_REGIONS) damage.regions = {bounding_box(damage.regions)};
  return damage;
}

// Each command with a non-empty scissor becomes one copy per region it overlaps, clipped to that
// overlap and keeping only the triangles whose bounds reach it. Vertices stay in place, so each
// copy keeps its VtxOffset and the original index values.
RegionDrawing::RegionDrawing(ImDrawData& draw_data, std::span<const PixelRect> regions,
                             Scratch& scratch)
    : draw_data_(draw_data), scratch_(scratch) {
  const std::size_t lists = static_cast<std::size_t>(draw_data.CmdLists.Size);
  // Scratch only grows, so its buffers are reused from frame to frame.
  if (scratch.commands.size() < lists) scratch.commands.resize(lists);
  if (scratch.indices.size() < lists) scratch.indices.resize(lists);
  const ImVec2 origin = draw_data.DisplayPos;
  for (std::size_t i = 0; i < lists; ++i) {
    ImDrawList& list = *draw_data.CmdLists[static_cast<int>(i)];
    ImVector<ImDrawCmd>& commands = scratch.commands[i];
    ImVector<ImDrawIdx>& indices = scratch.indices[i];
    commands.resize(0);
    indices.resize(0);
    for (const ImDrawCmd& command : list.CmdBuffer) {
      const PixelRect box = scissor_box(command, draw_data);
      if (box.empty()) continue;
      const ImDrawIdx* first = list.IdxBuffer.Data + command.IdxOffset;
      const ImDrawIdx* end = first + command.ElemCount - command.ElemCount % 3;
      const ImDrawVert* base = list.VtxBuffer.Data + command.VtxOffset;
      for (const PixelRect& region : regions) {
        const PixelRect cut = intersection(box, region);
        if (cut.empty()) continue;
        ImDrawCmd part = command;
        // Whole pixels, so the renderer's arithmetic gives back exactly this box.
        part.ClipRect = ImVec4(static_cast<float>(cut.x) + origin.x,
                               static_cast<float>(cut.y) + origin.y,
                               static_cast<float>(cut.x + cut.width) + origin.x,
                               static_cast<float>(cut.y + cut.height) + origin.y);
        part.IdxOffset = static_cast<unsigned>(indices.Size);
        for (const ImDrawIdx* index = first; index != end; index += 3) {
          const PixelRect reach =
              triangle_bounds(base[index[0]], base[index[1]], base[index[2]], origin);
          if (intersection(reach, cut).empty()) continue;
          indices.push_back(index[0]);
          indices.push_back(index[1]);
          indices.push_back(index[2]);
        }
        part.ElemCount = static_cast<unsigned>(indices.Size) - part.IdxOffset;
        if (part.ElemCount > 0) commands.push_back(part);
      }
    }
    // The originals now sit in scratch and stay there until the destructor swaps them back. The
    // draw data's lists must not change in between.
    list.CmdBuffer.swap(commands);
    list.IdxBuffer.swap(indices);
  }
}

// Swaps the original buffers back into each list and leaves the clipped copies in scratch, where
// the next RegionDrawing reuses them.
RegionDrawing::~RegionDrawing() {
  for (int i = 0; i < draw_data_.CmdLists.Size; ++i) {
    ImDrawList& list = *draw_data_.CmdLists[i];
    list.CmdBuffer.swap(scratch_.commands[static_cast<std::size_t>(i)]);
    list.IdxBuffer.swap(scratch_.indices[static_cast<std::size_t>(i)]);
  }
}

}  // namespace qm
