/*
 * Connects the toolkit to SDL for one window. The toolkit's clipboard calls reach SDL's clipboard.
 * After each frame, text input is switched on or off and the candidate window is placed. At the
 * start of each frame the toolkit gets its display size, framebuffer scale and time step, the
 * mouse is captured during drags, and the pointer gets its shape.
 */
#include "platform/sdl_backend.hpp"

#include <algorithm>
#include <cstddef>

namespace qm {

ClipboardBridge::ClipboardBridge(ImGuiPlatformIO& platform) {
  platform.Platform_ClipboardUserData = this;
  platform.Platform_SetClipboardTextFn = [](ImGuiContext*, const char* text) {
    SDL_SetClipboardText(text);
  };
  platform.Platform_GetClipboardTextFn = [](ImGuiContext*) -> const char* {
    // The lambdas capture nothing, so they can serve as plain function pointers. The bridge is
    // found again through the user data set above, in the current context's platform IO.
    auto& self = *static_cast<ClipboardBridge*>(ImGui::GetPlatformIO().Platform_ClipboardUserData);
    // Replacing the held copy frees the previous one, so the returned text stays valid until the
    // next read.
    self.text_.reset(SDL_GetClipboardText());
    return self.text_.get();
  };
}

void TextInputSwitch::update(const FrameOutput& output) {
  if (output.want_text_input != on_) {
    on_ = output.want_text_input;
    if (on_) {
      SDL_StartTextInput();
    } else {
      SDL_StopTextInput();
      // Reset to a rectangle no caret has, so the rectangle is sent again when text input next
      // turns on, even if the caret never moved.
      caret_ = SDL_Rect{-1, -1, 0, 0};
    }
  }
  if (!on_) return;
  // The candidate window opens below this rectangle.
  SDL_Rect caret{static_cast<int>(output.caret_pos.x), static_cast<int>(output.caret_pos.y), 1,
                 std::max(static_cast<int>(output.caret_height), 1)};
  if (caret.x != caret_.x || caret.y != caret_.y || caret.h != caret_.h) {
    caret_ = caret;
    SDL_SetTextInputRect(&caret_);
  }
}

PlatformFrame::PlatformFrame(SDL_Window* window) : window_(window) {
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
}

PlatformFrame::~PlatformFrame() {
  for (SDL_Cursor* cursor : cursors_)
    if (cursor) SDL_FreeCursor(cursor);
}

void PlatformFrame::begin(ImGuiIO& io) {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  // A minimised window gets a zero display size. The framebuffer scale then keeps its last value,
  // since its division is skipped.
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) width = height = 0;
  int pixels_wide = 0;
  int pixels_high = 0;
  SDL_GL_GetDrawableSize(window_, &pixels_wide, &pixels_high);
  io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  if (width > 0 && height > 0)
    io.DisplayFramebufferScale =
        ImVec2(static_cast<float>(pixels_wide) / static_cast<float>(width),
               static_cast<float>(pixels_high) / static_cast<float>(height));

  // Kept at least one tick past the last frame, so DeltaTime is never zero. The first frame, with
  // no last time, takes 1/60 s.
  const Uint64 now = std::max(SDL_GetPerformanceCounter(), last_time_ + 1);
  io.DeltaTime = last_time_ > 0 ? static_cast<float>(static_cast<double>(now - last_time_) /
                                                     static_cast<double>(frequency_))
                                : 1.0f / 60.0f;
  last_time_ = now;

  // A drag that leaves the window goes on reporting to it.
  const bool dragging = std::ranges::any_of(io.MouseDown, [](bool down) { return down; });
  SDL_CaptureMouse(dragging ? SDL_TRUE : SDL_FALSE);
  update_cursor();
}

// Made when first shown: a theme's cursors take milliseconds each to load, and most shapes never
// show.
SDL_Cursor* PlatformFrame::cursor_for(ImGuiMouseCursor shape) {
  constexpr std::array<SDL_SystemCursor, ImGuiMouseCursor_COUNT> SYSTEM_SHAPES = [] {
    std::array<SDL_SystemCursor, ImGuiMouseCursor_COUNT> shapes{};
    shapes[ImGuiMouseCursor_Arrow] = SDL_SYSTEM_CURSOR_ARROW;
    shapes[ImGuiMouseCursor_TextInput] = SDL_SYSTEM_CURSOR_IBEAM;
    shapes[ImGuiMouseCursor_ResizeAll] = SDL_SYSTEM_CURSOR_SIZEALL;
    shapes[ImGuiMouseCursor_ResizeNS] = SDL_SYSTEM_CURSOR_SIZENS;
    shapes[ImGuiMouseCursor_ResizeEW] = SDL_SYSTEM_CURSOR_SIZEWE;
    shapes[ImGuiMouseCursor_ResizeNESW] = SDL_SYSTEM_CURSOR_SIZENESW;
    shapes[ImGuiMouseCursor_ResizeNWSE] = SDL_SYSTEM_CURSOR_SIZENWSE;
    shapes[ImGuiMouseCursor_Hand] = SDL_SYSTEM_CURSOR_HAND;
    shapes[ImGuiMouseCursor_Wait] = SDL_SYSTEM_CURSOR_WAIT;
    shapes[ImGuiMouseCursor_Progress] = SDL_SYSTEM_CURSOR_WAITARROW;
    shapes[ImGuiMouseCursor_NotAllowed] = SDL_SYSTEM_CURSOR_NO;
    return shapes;
  }();
  // Any shape outside the table falls back to the arrow.
  if (shape < 0 || shape >= ImGuiMouseCursor_COUNT) shape = ImGuiMouseCursor_Arrow;
  const auto index = static_cast<std::size_t>(shape);
  // A creation that fails stays null and is tried again on the next request.
  if (cursors_[index] == nullptr) cursors_[index] = SDL_CreateSystemCursor(SYSTEM_SHAPES[index]);
  return cursors_[index];
}

void PlatformFrame::update_cursor() {
  const ImGuiMouseCursor shape = ImGui::GetMouseCursor();
  if (shape == ImGuiMouseCursor_None) {
    SDL_ShowCursor(SDL_FALSE);
    return;
  }
  SDL_Cursor* cursor = cursor_for(shape);
  // Where the system lacks a shape, the arrow stands in.
  if (cursor == nullptr) cursor = cursor_for(ImGuiMouseCursor_Arrow);
  if (cursor != shown_) SDL_SetCursor(cursor);
  shown_ = cursor;
  SDL_ShowCursor(SDL_TRUE);
}

}  // namespace qm
