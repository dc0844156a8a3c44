// The input that reaches the frame cycle, and what each frame asks of the window in return.
// The window shell and the headless test driver both fill FrameInput through SdlInputTranslator
// and run frames by the same rule (another one at once while FrameOutput::input_pending holds),
// so the guards and shortcuts under test are the ones that run.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "imgui.h"

namespace qm {

struct KeyMods {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;

  bool operator==(const KeyMods&) const = default;
};

// A key press (auto-repeats included) or release, with the modifiers held at that moment.
struct KeyEvent {
  ImGuiKey key = ImGuiKey_None;
  bool down = false;
  KeyMods mods;
};

// Text typed directly, or committed by the input method (commit = true).
struct TextEvent {
  std::string text;
  bool commit = false;
};

// The input method's composition so far; empty when the composition ends, and also sent when
// the window loses the keyboard with a composition open.
struct CompositionEvent {
  std::string text;
  int cursor = -1;   // where the input method's cursor is, in characters; -1 at the end
  int selected = 0;  // characters from the cursor on that the input method is converting
};

struct MouseMoveEvent {
  float x = 0.0f;
  float y = 0.0f;
};

struct MouseButtonEvent {
  int button = 0;  // 0 primary, 1 secondary, 2 middle, 3 and 4 extra
  bool down = false;
};

struct MouseWheelEvent {
  float dx = 0.0f;
  float dy = 0.0f;
};

struct MouseLeaveEvent {};

struct FocusEvent {
  bool focused = false;
};

using InputEvent = std::variant<KeyEvent, TextEvent, CompositionEvent, MouseMoveEvent,
                                MouseButtonEvent, MouseWheelEvent, MouseLeaveEvent, FocusEvent>;

// Input that has arrived and that no frame has taken yet. The window (or the test driver) keeps
// one across frames and adds to it as events arrive; each frame takes from its front what it can
// act on correctly and leaves the rest for the frames that follow.
struct FrameInput {
  std::vector<InputEvent> events;  // in arrival order
  bool close_requested = false;    // the window was asked to close; the next frame takes it

  bool empty() const { return events.empty() && !close_requested; }
};

struct FrameOutput {
  bool close_window = false;   // a close request went through: the window closes after this frame
  bool request_close = false;  // the program asks to close; the next frame sees a close request
  // A text field holds the keyboard: text input (and with it the input method) is on only then,
  // so keys typed elsewhere are never composed invisibly.
  bool want_text_input = false;
  ImVec2 caret_pos;  // where the candidate window goes while want_text_input holds
  float caret_height = 0.0f;
  // The frame wants another one after this many milliseconds even without input (a caret's
  // blink, work spread over frames); -1 when it does not.
  int wake_after_ms = -1;
  // Input is left for later frames (a press and its release arrived together, say): the next
  // frame is due at once, whether or not anything else arrives.
  bool input_pending = false;
  // The frame handed work to the next one (a request carried out there, a window asked for after
  // its place in the frame order): that frame is due at once too.
  bool more_to_show = false;
};

// The close step between frames, shared by the window loop and the test driver: a close the
// program asked for in one frame reaches the next frame as a close request.
class CloseStep {
 public:
  // Adds the close asked for by the previous frame to the input of the coming one.
  void begin_frame(FrameInput& input) {
    input.close_requested = std::exchange(asked_, false) || input.close_requested;
  }
  // Whether the window closes now; otherwise remembers whether the frame asked to close.
  bool end_frame(const FrameOutput& output) {
    if (output.close_window) return true;
    asked_ = output.request_close;
    return false;
  }

 private:
  bool asked_ = false;
};

}  // namespace qm
