// The background writer's wake-up on Windows: an event. A Windows program hears of the session's
// end through its window (platform/session_end), not through signals.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "recovery/background_wakeup.hpp"

namespace qm {
BackgroundWriter::Wakeup::Wakeup() {
  event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event_ == nullptr) throw std::runtime_error("background writer: no event");
}

BackgroundWriter::Wakeup::~Wakeup() {
  CloseHandle(event_);
}

void BackgroundWriter::Wakeup::wait() { WaitForSingleObject(event_, INFINITE); }

void BackgroundWriter::Wakeup::wake() { SetEvent(event_); }

void BackgroundWriter::Wakeup::catch_signals() {}

int BackgroundWriter::Wakeup::take_signal() { return 0; }

void end_by_signal(int signal_number) { std::_Exit(128 + signal_number); }

}  // namespace qm
