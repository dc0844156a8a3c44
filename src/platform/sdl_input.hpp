// Turns SDL events into the frame cycle's input events. Besides the plain translation it keeps
// track of the input method: a text input that ends a composition is marked as its commit, and
// every composition ends with one empty CompositionEvent: after the commit, when the input
// method empties it, or when the window loses the keyboard. It also tells where the pointer is
// again whenever the window gets the keyboard back, since the toolkit forgets the pointer's place
// with the keyboard and a pointer that has not moved sends no motion.
#pragma once

#include <SDL.h>

#include <optional>

#include "platform/frame_input.hpp"

namespace qm {

class SdlInputTranslator {
 public:
  // Appends what `event` means for the frame to `input`; events of no interest are skipped.
  // Does not free the text of SDL_TEXTEDITING_EXT: that stays with the caller.
  void translate(const SDL_Event& event, FrameInput& input);

 private:
  void update_composition(const char* text, int cursor, int selected, FrameInput& input);
  void end_composition(FrameInput& input);

  bool composing_ = false;
  // Where the pointer last moved in the window; nothing once it left.
  std::optional<MouseMoveEvent> pointer_;
};

}  // namespace qm
