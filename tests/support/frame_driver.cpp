/*
 * Runs the program's real frames headless. Input methods only queue SDL events in queued_. frame()
 * translates the whole batch into pending_ through the program's translator, then runs frames
 * until the output stops reporting pending input or a close goes through. run_one_frame sets the
 * size and time step, clears the item registry and output, calls run_frame through a FrameHost
 * over the driver's shared state, lets a renderer or settle_textures answer texture requests, then
 * updates the close step, the picture fingerprint and the pacer. SDL_TEXTEDITING_EXT events own an
 * SDL-allocated string, freed after translation or in the destructor.
 */
#include "support/frame_driver.hpp"

#include <algorithm>
#include <cstring>

#include "base/utf8.hpp"
#include "views/frame_cycle.hpp"

namespace qm::testing {
namespace {

// Plays the renderer's part: every texture request is honoured at once.
void settle_textures() {
  // Every pending create or update is marked done with a valid ID, and every destruction as
  // finished, so the toolkit stops asking for them on later frames.
  for (ImTextureData* tex : ImGui::GetPlatformIO().Textures) {
    switch (tex->Status) {
      case ImTextureStatus_WantCreate:
      case ImTextureStatus_WantUpdates:
        tex->SetTexID(static_cast<ImTextureID>(1));
        tex->SetStatus(ImTextureStatus_OK);
        break;
      case ImTextureStatus_WantDestroy:
        tex->SetTexID(ImTextureID_Invalid);
        tex->SetStatus(ImTextureStatus_Destroyed);
        break;
      default: break;
    }
  }
}

// Letters map by offset because both SDL ranges run in alphabetical order: SDLK_c gives
// SDL_SCANCODE_A + 2. Any key not listed gets SDL_SCANCODE_UNKNOWN.
SDL_Scancode scancode_of(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z)
    return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (key - SDLK_a));
  switch (key) {
    case SDLK_RETURN: return SDL_SCANCODE_RETURN;
    case SDLK_KP_ENTER: return SDL_SCANCODE_KP_ENTER;
    case SDLK_ESCAPE: return SDL_SCANCODE_ESCAPE;
    case SDLK_BACKSPACE: return SDL_SCANCODE_BACKSPACE;
    case SDLK_TAB: return SDL_SCANCODE_TAB;
    case SDLK_SPACE: return SDL_SCANCODE_SPACE;
    case SDLK_LEFT: return SDL_SCANCODE_LEFT;
    case SDLK_RIGHT: return SDL_SCANCODE_RIGHT;
    case SDLK_UP: return SDL_SCANCODE_UP;
    case SDLK_DOWN: return SDL_SCANCODE_DOWN;
    case SDLK_HOME: return SDL_SCANCODE_HOME;
    case SDLK_END: return SDL_SCANCODE_END;
    case SDLK_LCTRL: return SDL_SCANCODE_LCTRL;
    default: return SDL_SCANCODE_UNKNOWN;
  }
}

}  // namespace

// The context has to be current before GetIO and GetStyle are used. attach_item_registry hooks
// items_ into the context so that find() and items() see each frame's widgets.
FrameDriver::FrameDriver(EditorApp& app, ImVec2 display_size, float display_scale)
    : app_(app), display_size_(display_size), context_(ImGui::CreateContext()) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.DisplaySize = display_size_;
  ImGui::GetStyle().FontScaleDpi = display_scale;  // where the window leaves it
  configure_toolkit(io);
  attach_item_registry(*context_, &items_);
}

// Queued extended editing events never reached frame(), so their strings are freed here. The
// registry is detached before its context is destroyed.
FrameDriver::~FrameDriver() {
  for (const SDL_Event& event : queued_)
    if (event.type == SDL_TEXTEDITING_EXT) SDL_free(event.editExt.text);
  attach_item_registry(*context_, nullptr);
  ImGui::DestroyContext(context_);
}

void FrameDriver::queue_key(Uint32 type, SDL_Keycode key, Uint16 mods, bool repeat) {
  SDL_Event event{};
  event.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.sym = key;
  event.key.keysym.scancode = scancode_of(key);
  event.key.keysym.mod = mods;
  queued_.push_back(event);
}

void FrameDriver::key_down(SDL_Keycode key, Uint16 mods, bool repeat) {
  queue_key(SDL_KEYDOWN, key, mods, repeat);
}

void FrameDriver::key_up(SDL_Keycode key, Uint16 mods) { queue_key(SDL_KEYUP, key, mods, false); }

// Whatever modifiers were given, the final release is of left Ctrl alone: tap(SDLK_s, KMOD_CTRL)
// queues s down, s up, then LCTRL up with no modifiers.
void FrameDriver::tap(SDL_Keycode key, Uint16 mods) {
  key_down(key, mods);
  key_up(key, mods);
  // The modifiers go up after the key, as a keyboard lets them go; the release of one reports
  // none held.
  if (mods != KMOD_NONE) key_up(SDLK_LCTRL, KMOD_NONE);
}

// SDL's text events hold at most 31 bytes; longer text arrives in pieces, split between
// characters.
void FrameDriver::queue_text(Uint32 type, std::string_view utf8) {
  // One byte is kept for the terminator, which the zeroed event supplies. The loop steps back off
  // continuation bytes so no character is split: thirty-one bytes of three-byte kana cut inside
  // the eleventh, so take drops to 30. The do-while queues one event even for empty text, which
  // commit relies on.
  constexpr std::size_t capacity = SDL_TEXTINPUTEVENT_TEXT_SIZE - 1;
  do {
    std::size_t take = std::min(utf8.size(), capacity);
    while (take < utf8.size() && continues_code_point(utf8[take])) --take;
    SDL_Event event{};
    event.type = type;
    char* text = type == SDL_TEXTINPUT ? event.text.text : event.edit.text;
    std::memcpy(text, utf8.data(), take);
    queued_.push_back(event);
    utf8.remove_prefix(take);
  } while (!utf8.empty());
}

void FrameDriver::type(std::string_view utf8) { queue_text(SDL_TEXTINPUT, utf8); }

// With extended text on, SDL hands over a composition too long for its event as an allocated
// string that the receiver frees.
void FrameDriver::compose(std::string_view utf8, int cursor, int selected) {
  // A cursor of -1 becomes the character count. For short text, start and length are set on the
  // last event queued.
  if (cursor < 0) cursor = static_cast<int>(char_count(utf8));
  if (utf8.size() < SDL_TEXTEDITINGEVENT_TEXT_SIZE) {
    queue_text(SDL_TEXTEDITING, utf8);
    queued_.back().edit.start = cursor;
    queued_.back().edit.length = selected;
    return;
  }
  // std::string supplies the terminator that a string_view lacks. The SDL_strdup copy is freed in
  // frame() or in the destructor.
  SDL_Event event{};
  event.type = SDL_TEXTEDITING_EXT;
  event.editExt.text = SDL_strdup(std::string(utf8).c_str());
  event.editExt.start = cursor;
  event.editExt.length = selected;
  queued_.push_back(event);
}

void FrameDriver::commit(std::string_view utf8) {
  queue_text(SDL_TEXTINPUT, utf8);
  // The empty editing event that follows ends the composition.
  queue_text(SDL_TEXTEDITING, "");
}

void FrameDriver::request_close() {
  // A window manager's close arrives as both of these in one batch.
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  queued_.push_back(close);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  queued_.push_back(quit);
}

void FrameDriver::keyboard_focus(bool gained) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  queued_.push_back(event);
}

void FrameDriver::move_mouse(ImVec2 pos) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = static_cast<Sint32>(pos.x);
  // Coordinates are truncated to whole pixels.
  event.motion.y = static_cast<Sint32>(pos.y);
  queued_.push_back(event);
}

void FrameDriver::mouse_button(Uint8 button, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = button;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = 1;
  queued_.push_back(event);
}

void FrameDriver::wheel(float notches) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  // y takes the truncated notches and preciseY the exact value, so 0.5 gives y 0 and preciseY 0.5.
  event.wheel.y = static_cast<Sint32>(notches);
  event.wheel.preciseY = notches;
  queued_.push_back(event);
}

const FrameOutput& FrameDriver::frame() {
  // Frames run on this driver's context, whatever context was current before.
  ImGui::SetCurrentContext(context_);
  for (const SDL_Event& event : queued_) {
    translator_.translate(event, pending_);
    if (event.type == SDL_TEXTEDITING_EXT) SDL_free(event.editExt.text);
  }
  queued_.clear();
  // At least one frame runs, and more run while the output reports input left over, unless a close
  // went through.
  do {
    run_one_frame();
  } while (output_.input_pending && !closed_);
  return output_;
}

void FrameDriver::run_one_frame() {
  // The close step sees the input before the frame takes it.
  close_.begin_frame(pending_);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = display_size_;
  // pass_time applies to this one frame only, because next_step_ is cleared right after.
  io.DeltaTime = next_step_.value_or(1.0f / 60.0f);
  next_step_.reset();
  items_.begin_frame();
  // Cleared each frame, so frame() returns only the last frame's requests.
  output_ = FrameOutput{};
  FrameHost host{pending_, output_, fonts_, services_, recovery_};
  run_frame(app_, host);
  if (renderer_) {
    renderer_(*ImGui::GetDrawData());
  } else {
    settle_textures();
  }
  closed_ = close_.end_frame(output_);
  // The fingerprint is taken after textures are settled, and the pacer judges from it and the
  // output.
  picture_ = draw_data_fingerprint(*ImGui::GetDrawData());
  another_frame_due_ = pacer_.another_frame_due(output_, picture_);
  ++frames_run_;
}

void FrameDriver::frames(int count) {
  for (int i = 0; i < count; ++i) frame();
}

int FrameDriver::frame_and_settle(int limit) {
  const int before = frames_run_;
  frame();
  while (another_frame_due_ && !closed_ && frames_run_ - before < limit) run_one_frame();
  return frames_run_ - before;
}

bool FrameDriver::click(std::string_view label, Uint8 button) {
  const auto item = find(label);
  if (!item) return false;
  // The centre comes from the rect recorded in the last frame.
  click_at(item->rect.GetCenter(), button);
  return true;
}

bool FrameDriver::queue_quick_click(std::string_view label, Uint8 button) {
  const auto item = find(label);
  if (!item) return false;
  move_mouse(item->rect.GetCenter());
  mouse_button(button, true);
  mouse_button(button, false);
  return true;
}

// Each event gets its own frame, so the toolkit sees the hover before the press and the press
// before the release.
void FrameDriver::click_at(ImVec2 pos, Uint8 button) {
  move_mouse(pos);
  frame();
  mouse_button(button, true);
  frame();
  mouse_button(button, false);
  frame();
}

}  // namespace qm::testing
