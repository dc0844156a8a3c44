/*
 * Checks how one frame's raw SDL events become the app's InputEvent list and close flag. The
 * helpers build zero-filled SDL_Event values holding only the fields a case needs. Each case feeds
 * its batch in order to a fresh SdlInputTranslator that appends to one FrameInput, and describe
 * turns each result into a line to compare. The cases pin key names and modifiers, wheel signs,
 * button and window events, and how a commit or a loss of focus closes an open input-method
 * composition with an empty CompositionEvent. The last test feeds the extended editing event,
 * whose text lives in the caller's string.
 */
#include "platform/sdl_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/overloaded.hpp"

namespace qm {
namespace {

// Fills only the key fields the translator reads. Everything else stays zero from e{}, and
// `repeat` becomes SDL's 1 or 0.
SDL_Event key(Uint32 type, SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod = KMOD_NONE,
              bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = scancode;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

// SDL_TEXTINPUT text goes into e.text and any other type into e.edit. SDL_strlcpy cuts the copy to
// the fixed buffer and always ends it with a NUL, so compositions longer than that need the
// extended event tested below.
SDL_Event text(Uint32 type, const char* utf8) {
  SDL_Event e{};
  e.type = type;
  SDL_strlcpy(type == SDL_TEXTINPUT ? e.text.text : e.edit.text, utf8,
              SDL_TEXTINPUTEVENT_TEXT_SIZE);
  return e;
}

SDL_Event window_event(SDL_WindowEventID id) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = static_cast<Uint8>(id);
  return e;
}

// Only the precise fields are set and the integer ones stay zero, so the expected values show that
// the translator reads the precise ones.
SDL_Event wheel(float x, float y) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.preciseX = x;
  e.wheel.preciseY = y;
  return e;
}

SDL_Event button(Uint32 type, Uint8 which) {
  SDL_Event e{};
  e.type = type;
  e.button.button = which;
  return e;
}

SDL_Event quit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  return e;
}

// A readable line per event, so that a failing case shows what arrived.
std::string describe(const InputEvent& event) {
  // For std::visit to compile, Overloaded needs a lambda for every alternative of InputEvent. The
  // wheel's deltas are cast to int, so fractional scrolling shows only its whole part.
  return std::visit(
      Overloaded{
          [](const KeyEvent& e) {
            // GetKeyName needs the current toolkit context that the test creates.
            std::string s =
                std::string("key ") + ImGui::GetKeyName(e.key) + (e.down ? " down" : " up");
            if (e.mods.ctrl) s += " ctrl";
            if (e.mods.shift) s += " shift";
            if (e.mods.alt) s += " alt";
            if (e.mods.super) s += " super";
            return s;
          },
          [](const TextEvent& e) { return (e.commit ? "commit " : "text ") + e.text; },
          [](const CompositionEvent& e) { return "compose " + e.text; },
          [](const MouseMoveEvent& e) {
            return "move " + std::to_string(e.x) + " " + std::to_string(e.y);
          },
          [](const MouseButtonEvent& e) {
            return "button " + std::to_string(e.button) + (e.down ? " down" : " up");
          },
          [](const MouseWheelEvent& e) {
            return "wheel " + std::to_string(static_cast<int>(e.dx)) + " " +
                   std::to_string(static_cast<int>(e.dy));
          },
          [](const MouseLeaveEvent&) { return std::string("leave"); },
          [](const FocusEvent& e) { return std::string(e.focused ? "focus" : "blur"); },
      },
      event);
}

struct TranslationCase {
  const char* name;
  std::vector<SDL_Event> events;  // one frame's batch, in order
  std::vector<std::string> expected;
  bool close_requested = false;
};

TEST(SdlInput, TranslatesOneFramesEvents) {
  // Keys need a toolkit context only for their names.
  ImGuiContext* context = ImGui::CreateContext();
  // Modifiers come from each event's own mod field, with left and right variants folded into one
  // flag, and a repeated press is still a plain down. SDL numbers buttons from 1, with right as 3
  // and X2 as 5; the expected 1 and 4 are the toolkit's numbers for them.
  const TranslationCase cases[] = {
      {"modifiers are those of each press",
       {key(SDL_KEYDOWN, SDLK_z, SDL_SCANCODE_Z, KMOD_LCTRL | KMOD_RSHIFT),
        key(SDL_KEYUP, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_RSHIFT),
        key(SDL_KEYDOWN, SDLK_z, SDL_SCANCODE_Z, KMOD_RSHIFT, true),
        key(SDL_KEYDOWN, SDLK_y, SDL_SCANCODE_Y, KMOD_LALT | KMOD_RGUI)},
       {"key Z down ctrl shift", "key LeftCtrl up shift", "key Z down shift",
        "key Y down alt super"}},
      {"keypad enter stays its own key",
       {key(SDL_KEYDOWN, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER),
        key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN)},
       {"key KeypadEnter down", "key Enter down"}},
      {"wheel: right is negative for the toolkit, up is positive",
       {wheel(1.0f, 2.0f), wheel(-3.0f, -1.0f)},
       {"wheel -1 2", "wheel 3 -1"}},
      {"buttons, pointer leaving, focus",
       {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT), button(SDL_MOUSEBUTTONUP, SDL_BUTTON_X2),
        window_event(SDL_WINDOWEVENT_LEAVE), window_event(SDL_WINDOWEVENT_FOCUS_GAINED),
        window_event(SDL_WINDOWEVENT_FOCUS_LOST)},
       {"button 1 down", "button 4 up", "leave", "focus", "blur"}},
      {"plain typing is not a commit",
       {text(SDL_TEXTINPUT, "a"), text(SDL_TEXTEDITING, ""), text(SDL_TEXTINPUT, "b")},
       {"text a", "text b"}},
      {"a commit with the input method's closing empty composition",
       {text(SDL_TEXTEDITING, "か"), text(SDL_TEXTINPUT, "可"), text(SDL_TEXTEDITING, ""),
        text(SDL_TEXTINPUT, "b")},
       {"compose か", "commit 可", "compose ", "text b"}},
      {"a commit without the closing empty composition ends it all the same",
       {text(SDL_TEXTEDITING, "か"), text(SDL_TEXTINPUT, "可"), text(SDL_TEXTINPUT, "b")},
       {"compose か", "commit 可", "compose ", "text b"}},
      {"the input method empties its composition",
       {text(SDL_TEXTEDITING, "か"), text(SDL_TEXTEDITING, ""), text(SDL_TEXTINPUT, "b")},
       {"compose か", "compose ", "text b"}},
      {"losing the keyboard ends an open composition",
       {text(SDL_TEXTEDITING, "か"), window_event(SDL_WINDOWEVENT_FOCUS_LOST),
        text(SDL_TEXTINPUT, "b")},
       {"compose か", "compose ", "blur", "text b"}},
      {"the window's close and SDL's quit are one close request",
       {window_event(SDL_WINDOWEVENT_CLOSE), quit()},
       {},
       true},
  };
  // Each case gets a fresh translator, since an open composition carries from one translate call
  // to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SdlInputTranslator translator;
    FrameInput input;
    for (const SDL_Event& event : c.events) translator.translate(event, input);
    std::vector<std::string> got;
    for (const InputEvent& event : input.events) got.push_back(describe(event));
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(input.close_requested, c.close_requested);
  }
  ImGui::DestroyContext(context);
}

// The extended editing event carries a pointer instead of a fixed buffer. long_text has to outlive
// translate, and its 39 bytes would not fit the fixed buffer.
TEST(SdlInput, LongCompositionsArriveAsExtendedEvents) {
  SdlInputTranslator translator;
  FrameInput input;
  std::string long_text = "にほんごのぶんしょうをかく";
  SDL_Event e{};
  e.type = SDL_TEXTEDITING_EXT;
  e.editExt.text = long_text.data();
  translator.translate(e, input);
  translator.translate(text(SDL_TEXTINPUT, "日本語"), input);
  // The commit ends the composition, so an empty CompositionEvent follows it.
  ASSERT_EQ(input.events.size(), 3u);
  EXPECT_EQ(std::get<CompositionEvent>(input.events[0]).text, long_text);
  EXPECT_TRUE(std::get<TextEvent>(input.events[1]).commit);
  EXPECT_EQ(std::get<CompositionEvent>(input.events[2]).text, "");
}

}  // namespace
}  // namespace qm
