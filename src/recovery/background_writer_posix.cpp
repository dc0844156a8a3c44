// The background writer's wake-up on POSIX systems: a pipe, written to by whoever hands over work
// and by the handler of the ending signals, which may do little else.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "recovery/background_wakeup.hpp"

namespace qm {
namespace {

constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

// What the handler may touch: the pipe's end to write to and the signal it saw.
std::atomic<int> g_wake_fd{-1};
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void wake_fd(int fd) {
  const char byte = 1;
  // A full pipe already holds wake-ups enough.
  while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

void on_ending_signal(int signal_number) {
  const int saved_errno = errno;
  int expected = 0;
  g_signal.compare_exchange_strong(expected, signal_number);
  if (const int fd = g_wake_fd.load(); fd >= 0) wake_fd(fd);
  errno = saved_errno;
}

}  // namespace

BackgroundWriter::Wakeup::Wakeup() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error("background writer: no pipe");
  read_end_ = ends[0];
  write_end_ = ends[1];
}

BackgroundWriter::Wakeup::~Wakeup() {
  int expected = write_end_;
  g_wake_fd.compare_exchange_strong(expected, -1);
  if (!caught_.empty()) {
    // With no writer left to wake, the signals mean what they meant before; one that came in
    // the meantime ends the program now.
    for (const int signal_number : caught_) std::signal(signal_number, SIG_DFL);
    if (const int signal_number = g_signal.exchange(0)) end_by_signal(signal_number);
  }
  ::close(read_end_);
  ::close(write_end_);
}

void BackgroundWriter::Wakeup::wait() {
  pollfd readable{read_end_, POLLIN, 0};
  while (::poll(&readable, 1, -1) < 0 && errno == EINTR) {
  }
  char bytes[64];
  while (::read(read_end_, bytes, sizeof bytes) > 0) {
  }
}

void BackgroundWriter::Wakeup::wake() { wake_fd(write_end_); }

void BackgroundWriter::Wakeup::catch_signals() {
  g_wake_fd.store(write_end_);
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : ENDING_SIGNALS) {
    // Started to ignore it (nohup, a shell's background job): it means nothing to this program.
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
    caught_.push_back(signal_number);
  }
}

int BackgroundWriter::Wakeup::take_signal() { return g_signal.exchange(0); }

void end_by_signal(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  // The signal may be blocked in this thread; to the process it is not.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal_number);
  std::_Exit(128 + signal_number);
}

}  // namespace qm
