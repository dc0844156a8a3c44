// One thread of the program's own for file work that a frame must not wait for (the recovery
// copy of a large document takes a while to write). Jobs run one after another in the order they
// were handed over; the thread touches nothing but what its jobs hold.
//
// It also sees the program through an ending it did not choose: on SIGTERM, SIGHUP or SIGINT
// (a logout, a shutdown, Ctrl+C) the signal handler only wakes the thread, which asks the frames
// for the newest work, waits a moment for it, runs every job still queued and then ends the
// program with the signal, as it would have ended without the handler (status 143 for SIGTERM).
// A signal the program was started to ignore (as `nohup` starts it with SIGHUP) stays ignored.
// Windows tells a program that the session ends through its window instead (platform/session_end).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qm {

// How a job joins the queue: behind the others, or in the place of the queued replaceable job that
// has not started, if there is one (the newer state of the same thing).
enum class JobKind { Plain, Replaceable };

class BackgroundWriter {
 public:
  using Job = std::move_only_function<void()>;

  BackgroundWriter();
  // Runs what is queued, then ends the thread.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Queues `job` as its kind says.
  void hand_over(Job job, JobKind kind = JobKind::Plain);
  // Forgets the queued replaceable job that has not started.
  void drop_replaceable();
  // Returns once every job handed over so far has run.
  void wait_until_idle();
  // Whether every job handed over so far has run.
  bool idle() const;

  // From now on SIGTERM, SIGHUP and SIGINT end the program through this writer: `ask_frames` is
  // called on the writer's thread to have the frames hand over the newest work (it should wake
  // them), which they do within `wait_ms` or not at all. One writer at a time may do this. Does
  // nothing on Windows.
  void end_on_signals(std::function<void()> ask_frames, int wait_ms);
  // Whether an ending waits for the frames' newest work; they answer with newest_given once they
  // handed it over, or found nothing newer.
  bool newest_wanted() const;
  void newest_given();
  // While a modal dialog blocks the frames, an ending does not wait for them: the work handed
  // over before the dialog opened is the newest there is.
  void set_frames_blocked(bool blocked);

 private:
  class Wakeup;  // per system: a pipe the signal handler can write to, or an event

  void run();
  void run_queued();
  [[noreturn]] void end_with(int signal_number);

  struct Queued {
    Job job;
    bool replaceable = false;
  };

  std::unique_ptr<Wakeup> wakeup_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;
  bool running_job_ = false;
  bool stopping_ = false;
  bool frames_blocked_ = false;
  bool newest_wanted_ = false;
  std::function<void()> ask_frames_;
  int wait_ms_ = 0;
  std::thread thread_;
};

}  // namespace qm
