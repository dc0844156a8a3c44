#include "platform/frame_pacing.hpp"

#include <cstring>
#include <span>

#include "imgui.h"
#include "imgui_internal.h"
#include "platform/hash_mix.hpp"

namespace qm {
namespace {

// Whether a window is still on its way in: laid out hidden, or fitted to its contents over the
// frames after it appeared.
bool appearing(const ImGuiWindow& window) {
  return window.Active &&
         (window.HiddenFramesCanSkipItems > 0 || window.HiddenFramesCannotSkipItems > 0 ||
          window.HiddenFramesForRenderOnly > 0 || window.AutoFitFramesX > 0 ||
          window.AutoFitFramesY > 0);
}

// A hash of byte runs, eight bytes at a time in four independent lanes, so that a frame's
// buffers (a few MB at most) take a fraction of a millisecond. Not for anything an adversary
// chooses: it only tells one frame's picture from the last.
class Hasher {
 public:
  void add(std::span<const std::byte> bytes) {
    constexpr std::size_t STRIDE = 4 * sizeof(std::uint64_t);
    std::size_t at = 0;
    for (; at + STRIDE <= bytes.size(); at += STRIDE) {
      for (std::size_t lane = 0; lane < 4; ++lane)
        lanes_[lane] =
            hash_mix(lanes_[lane], load(bytes.data() + at + lane * sizeof(std::uint64_t)));
    }
    for (; at + sizeof(std::uint64_t) <= bytes.size(); at += sizeof(std::uint64_t))
      lanes_[0] = hash_mix(lanes_[0], load(bytes.data() + at));
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
    // The length keeps runs that differ only in trailing zero bytes apart.
    lanes_[1] = hash_mix(lanes_[1], tail);
    lanes_[2] = hash_mix(lanes_[2], bytes.size());
  }

  template <typename T>
  void add_value(const T& value) {
    add(std::as_bytes(std::span(&value, 1)));
  }

  template <typename T>
  void add_vector(const ImVector<T>& vector) {
    add(std::as_bytes(std::span(vector.Data, static_cast<std::size_t>(vector.Size))));
  }

  std::uint64_t result() const {
    std::uint64_t h = 0;
    for (const std::uint64_t lane : lanes_) h = hash_mix(h, lane);
    return h;
  }

 private:
  static std::uint64_t load(const std::byte* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof(word));
    return word;
  }

  std::uint64_t lanes_[4] = {0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL,
                             0x082EFA98EC4E6C89ULL};
};

}  // namespace

bool FramePacer::another_frame_due(const FrameOutput& output,
                                   std::optional<std::uint64_t> picture) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const Focus now{
      .hovered_item = g.HoveredId,
      .active_item = g.ActiveId,
      .hovered_window = g.HoveredWindow,
      .focused_window = g.NavWindow,
      .open_popups = g.OpenPopupStack.Size,
  };
  const bool focus_moved = now != last_;
  last_ = now;
  const bool picture_changed = !picture || picture != last_picture_;
  last_picture_ = picture;
  if (output.input_pending || output.more_to_show || output.wake_after_ms == 0 || focus_moved ||
      picture_changed)
    return true;
  for (const ImGuiWindow* window : g.Windows)
    if (appearing(*window)) return true;
  return false;
}

std::optional<std::uint64_t> draw_data_fingerprint(const ImDrawData& draw_data) {
  if (draw_data.Textures != nullptr)
    for (const ImTextureData* texture : *draw_data.Textures)
      if (texture->Status == ImTextureStatus_WantCreate ||
          texture->Status == ImTextureStatus_WantUpdates ||
          texture->Status == ImTextureStatus_WantDestroy)
        return std::nullopt;
  Hasher hasher;
  hasher.add_value(draw_data.DisplayPos);
  hasher.add_value(draw_data.DisplaySize);
  hasher.add_value(draw_data.FramebufferScale);
  hasher.add_value(draw_data.CmdListsCount);
  for (const ImDrawList* list : draw_data.CmdLists) {
    hasher.add_vector(list->VtxBuffer);
    hasher.add_vector(list->IdxBuffer);
    for (const ImDrawCmd& command : list->CmdBuffer) {
      hasher.add_value(command.ClipRect);
      hasher.add_value(command.TexRef._TexData);
      hasher.add_value(command.TexRef._TexID);
      hasher.add_value(command.VtxOffset);
      hasher.add_value(command.IdxOffset);
      hasher.add_value(command.ElemCount);
      hasher.add_value(command.UserCallback);
      hasher.add_value(command.UserCallbackData);
    }
  }
  return hasher.result();
}

}  // namespace qm
