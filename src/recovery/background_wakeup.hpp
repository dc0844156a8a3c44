// How the background writer's thread sleeps and is woken, per system: the POSIX one is a pipe,
// which a signal handler may write to; the Windows one an event.
#pragma once

#include <vector>

#include "recovery/background_writer.hpp"

namespace qm {

class BackgroundWriter::Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // Returns once woken since the last return.
  void wait();
  void wake();
  // From now on the ending signals wake this one (POSIX; nothing on Windows).
  void catch_signals();
  // The signal that asked the program to end, taken once; 0 when none came.
  int take_signal();

 private:
#ifdef _WIN32
  void* event_ = nullptr;
#else
  int read_end_ = -1;
  int write_end_ = -1;
  std::vector<int> caught_;  // the signals whose handler this installed
#endif
};

// Ends the program as `signal_number` would have without a handler of the program's.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace qm
