// Turns SDL events into the frame cycle's input events.
#pragma once

#include <SDL.h>

#include "platform/frame_input.hpp"

namespace qm {

class SdlInputTranslator {
 public:
  // Appends what `event` means for the frame to `input`; events of no interest are skipped.
  // Does not free the text of SDL_TEXTEDITING_EXT: that stays with the caller.
  void translate(const SDL_Event& event, FrameInput& input);

 private:
  // SDL reports a commit as plain SDL_TEXTINPUT; it is a commit when a composition was open.
  bool composing_ = false;
};

}  // namespace qm
