#include "platform/sdl_input.hpp"

#include <cstring>

// Defined by the toolkit's SDL2 backend without a declaration in its header.
ImGuiKey ImGui_ImplSDL2_KeyEventToImGuiKey(SDL_Keycode keycode, SDL_Scancode scancode);

namespace qm {
namespace {

KeyMods mods_of(Uint16 mod) {
  return KeyMods{.ctrl = (mod & KMOD_CTRL) != 0,
                 .shift = (mod & KMOD_SHIFT) != 0,
                 .alt = (mod & KMOD_ALT) != 0,
                 .super = (mod & KMOD_GUI) != 0};
}

int button_index(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
  }
}

}  // namespace

void SdlInputTranslator::update_composition(const char* text, int cursor, int selected,
                                            FrameInput& input) {
  if (text == nullptr || text[0] == '\0') {
    end_composition(input);
    return;
  }
  composing_ = true;
  input.events.emplace_back(CompositionEvent{text, cursor, selected});
}

// Every composition ends with exactly one empty CompositionEvent.
void SdlInputTranslator::end_composition(FrameInput& input) {
  if (!composing_) return;
  composing_ = false;
  input.events.emplace_back(CompositionEvent{});
}

void SdlInputTranslator::translate(const SDL_Event& event, FrameInput& input) {
  switch (event.type) {
    case SDL_QUIT: input.close_requested = true; break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: input.close_requested = true; break;
        case SDL_WINDOWEVENT_LEAVE:
          pointer_.reset();
          input.events.emplace_back(MouseLeaveEvent{});
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          input.events.emplace_back(FocusEvent{true});
          // A click right after a dialog closed, or after the keyboard came back from another
          // window, would otherwise land nowhere.
          if (pointer_) input.events.emplace_back(*pointer_);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // The input method abandons its composition with the keyboard, whether it says so or not.
          end_composition(input);
          input.events.emplace_back(FocusEvent{false});
          break;
        default: break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const ImGuiKey key =
          ImGui_ImplSDL2_KeyEventToImGuiKey(event.key.keysym.sym, event.key.keysym.scancode);
      input.events.emplace_back(KeyEvent{
          .key = key, .down = event.type == SDL_KEYDOWN, .mods = mods_of(event.key.keysym.mod)});
      break;
    }
    case SDL_TEXTEDITING:
      update_composition(event.edit.text, event.edit.start, event.edit.length, input);
      break;
    case SDL_TEXTEDITING_EXT:
      update_composition(event.editExt.text, event.editExt.start, event.editExt.length, input);
      break;
    case SDL_TEXTINPUT: {
      // SDL reports a commit as plain text input; it is one when a composition was open. The
      // commit ends the composition, whether or not the input method follows it with an empty
      // one (many do, some don't).
      const bool commit = composing_;
      input.events.emplace_back(TextEvent{event.text.text, commit});
      if (commit) end_composition(input);
      break;
    }
    case SDL_MOUSEMOTION:
      pointer_ =
          MouseMoveEvent{static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)};
      input.events.emplace_back(*pointer_);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (const int button = button_index(event.button.button); button >= 0)
        input.events.emplace_back(MouseButtonEvent{button, event.type == SDL_MOUSEBUTTONDOWN});
      break;
    case SDL_MOUSEWHEEL:
      input.events.emplace_back(MouseWheelEvent{-event.wheel.preciseX, event.wheel.preciseY});
      break;
    default: break;
  }
}

}  // namespace qm
