// Hears of the end of the user's session (a logout, a shutdown) while the window lives, so that
// the program hands its work over before it is ended. Windows tells the window's procedure of it,
// and may end the program as soon as the procedure returns. Elsewhere the ending arrives as a
// signal, which the background writer hears (background_writer.hpp), and the watch does nothing.
#pragma once

#include <SDL.h>

#include <functional>
#include <memory>

namespace qm {

class SessionEndWatch {
 public:
  // Calls `on_session_end`, which must outlive the watch, on the window's thread, between frames
  // or while a modal dialog runs. An empty one, or a window that cannot be watched, is not
  // watched.
  SessionEndWatch(SDL_Window* window, const std::function<void()>& on_session_end);
  ~SessionEndWatch();
  SessionEndWatch(const SessionEndWatch&) = delete;
  SessionEndWatch& operator=(const SessionEndWatch&) = delete;

 private:
  struct Hook;                  // per system
  std::unique_ptr<Hook> hook_;  // none while nothing is watched
};

}  // namespace qm
