// The session's end outside Windows: a signal, which the background writer hears; the window
// has nothing to watch.
#include "platform/session_end.hpp"

namespace qm {

struct SessionEndWatch::Hook {};

SessionEndWatch::SessionEndWatch(SDL_Window*, const std::function<void()>&) {}

SessionEndWatch::~SessionEndWatch() = default;

}  // namespace qm
