// Headless frame driver: runs the program's real frames on a toolkit context with no window.
// Input is queued as the SDL events a window would deliver and goes through the same
// translation as in the program; widgets are found by label through the toolkit's item hooks.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "core/system_services.hpp"
#include "platform/font_book.hpp"
#include "platform/frame_input.hpp"
#include "platform/frame_pacing.hpp"
#include "platform/sdl_input.hpp"
#include "recovery/recovery_keeper.hpp"
#include "views/item_hooks.hpp"

namespace qm::testing {

class FrameDriver {
 public:
  // `display_scale` is the desktop's, as the window finds it: the frames lay out and draw at it.
  explicit FrameDriver(EditorApp& app, ImVec2 display_size = ImVec2(1344.0f, 756.0f),
                       float display_scale = 1.0f);
  ~FrameDriver();  // input still queued is dropped
  FrameDriver(const FrameDriver&) = delete;
  FrameDriver& operator=(const FrameDriver&) = delete;

  // Input for the next frame, in the order given: everything queued before frame() arrives as
  // one batch, as events that came in quick succession reach the window.
  void key_down(SDL_Keycode key, Uint16 mods = KMOD_NONE, bool repeat = false);
  void key_up(SDL_Keycode key, Uint16 mods = KMOD_NONE);
  // Press and release, then release of the modifiers.
  void tap(SDL_Keycode key, Uint16 mods = KMOD_NONE);
  void type(std::string_view utf8);  // text typed without the input method
  // The input method's composition so far, with its cursor (in characters; -1 at the end, where
  // input methods keep it while the user types) and the characters from there on it converts.
  void compose(std::string_view utf8, int cursor = -1, int selected = 0);
  void commit(std::string_view utf8);  // the input method commits its text
  void request_close();                // the window's close button
  void keyboard_focus(bool gained);    // the window loses or gets back the keyboard
  void move_mouse(ImVec2 pos);
  void mouse_button(Uint8 button, bool down);
  void wheel(float notches);  // positive scrolls up, as a wheel turned away from the user
  // The window's inner size from the next frame on.
  void resize(ImVec2 display_size) { display_size_ = display_size; }
  // The next frame comes `seconds` after the last one, instead of 1/60 s.
  void pass_time(float seconds) { next_step_ = seconds; }
  // The recovery keeper the frames report to, as the program's window gives it; none by default.
  void keep_recovery(RecoveryKeeper* keeper) { recovery_ = keeper; }

  // Every frame's draw data goes to `renderer`, which then creates and updates the textures as
  // the window's renderer does; without one, texture requests are honoured headless.
  void draw_with(std::function<void(ImDrawData&)> renderer) { renderer_ = std::move(renderer); }

  // The fonts the frames use, as the program's window holds them.
  FontBook& fonts() { return fonts_; }
  // What the frames' commands reach of the system: nothing (no settings file, no dialogs)
  // unless a test says.
  Services& services() { return services_; }

  // Runs one frame with the queued input, and then, as the window does, the frames that take
  // what it left (a press and its release queued together take two); returns what the last one
  // asked of the window.
  const FrameOutput& frame();
  void frames(int count);
  // As the window runs frames for a batch of input: frame(), then the frames that the toolkit
  // still needs to settle (FramePacer), at most `limit` in all. Returns how many ran.
  int frame_and_settle(int limit = 20);
  // The fingerprint of the last frame's picture, as the window compares it with what it shows.
  std::optional<std::uint64_t> picture() const { return picture_; }

  // Moves to the centre of the widget laid out under `label` in the last frame and clicks it,
  // over as many frames as the toolkit needs. False when no such widget was laid out.
  bool click(std::string_view label, Uint8 button = SDL_BUTTON_LEFT);
  // The same at a point of the window.
  void click_at(ImVec2 pos, Uint8 button = SDL_BUTTON_LEFT);
  // Queues a move onto the centre of the widget under `label`, a press and a release, all in one
  // batch, as a touchpad tap or automation delivers them; runs no frame. False when no such widget
  // was laid out.
  bool queue_quick_click(std::string_view label, Uint8 button = SDL_BUTTON_LEFT);

  std::optional<ItemRecord> find(std::string_view label) const { return items_.find(label); }
  // Every labelled widget laid out in the last frame, in the order of laying out.
  const std::vector<ItemRecord>& items() const { return items_.items(); }
  // Whether a close went through: the window would have closed after the last frame.
  bool closed() const { return closed_; }

 private:
  void queue_key(Uint32 type, SDL_Keycode key, Uint16 mods, bool repeat);
  void queue_text(Uint32 type, std::string_view utf8);
  void run_one_frame();

  EditorApp& app_;
  ImVec2 display_size_;
  ImGuiContext* context_ = nullptr;
  ItemRegistry items_;
  FontBook fonts_;
  Services services_;
  SdlInputTranslator translator_;
  CloseStep close_;
  bool closed_ = false;
  std::vector<SDL_Event> queued_;
  FrameInput pending_;  // translated and not yet taken by a frame
  FrameOutput output_;
  FramePacer pacer_;
  std::optional<std::uint64_t> picture_;
  std::function<void(ImDrawData&)> renderer_;
  RecoveryKeeper* recovery_ = nullptr;
  std::optional<float> next_step_;
  bool another_frame_due_ = true;
  int frames_run_ = 0;
};

}  // namespace qm::testing
