/*
 * Runs handed-over jobs on one thread in queue order, and on an ending signal runs what is queued
 * and then ends the program. Callers change queue_ under mutex_ and then wake the thread. run
 * waits on the wakeup, checks for a signal, runs every queued job, and loops until stopping_ is
 * set with an empty queue. queue_ and running_job_ together tell idle and wait_until_idle whether
 * work remains, and changed_ is notified each time a job finishes or the frames answer an ending.
 */
#include "recovery/background_writer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

#include "recovery/background_wakeup.hpp"

namespace qm {

// thread_ is the last field declared, so the thread starts only once every field it reads is
// built.
BackgroundWriter::BackgroundWriter()
    : wakeup_(std::make_unique<Wakeup>()), thread_([this] { run(); }) {}

BackgroundWriter::~BackgroundWriter() {
  {
    const std::scoped_lock lock(mutex_);
    stopping_ = true;
  }
  // The wake comes after stopping_ is set, so the loop sees it; run returns only on an empty
  // queue, so jobs queued before destruction still run.
  wakeup_->wake();
  thread_.join();
}

void BackgroundWriter::hand_over(Job job, JobKind kind) {
  const bool replaceable = kind == JobKind::Replaceable;
  {
    const std::scoped_lock lock(mutex_);
    // Each replaceable hand-over takes the place of a queued replaceable job, so at most one is
    // ever queued; the running job is no longer in the queue and is never replaced.
    auto queued = replaceable ? std::ranges::find_if(queue_, &Queued::replaceable) : queue_.end();
    if (queued != queue_.end())
      queued->job = std::move(job);
    else
      queue_.push_back({std::move(job), replaceable});
  }
  wakeup_->wake();
}

void BackgroundWriter::drop_replaceable() {
  const std::scoped_lock lock(mutex_);
  std::erase_if(queue_, [](const Queued& queued) { return queued.replaceable; });
}

void BackgroundWriter::wait_until_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && !running_job_; });
}

bool BackgroundWriter::idle() const {
  const std::scoped_lock lock(mutex_);
  return queue_.empty() && !running_job_;
}

void BackgroundWriter::end_on_signals(std::function<void()> ask_frames, int wait_ms) {
  {
    const std::scoped_lock lock(mutex_);
    ask_frames_ = std::move(ask_frames);
    wait_ms_ = wait_ms;
  }
  wakeup_->catch_signals();
}

bool BackgroundWriter::newest_wanted() const {
  const std::scoped_lock lock(mutex_);
  return newest_wanted_;
}

void BackgroundWriter::newest_given() {
  {
    const std::scoped_lock lock(mutex_);
    newest_wanted_ = false;
  }
  changed_.notify_all();
}

void BackgroundWriter::set_frames_blocked(bool blocked) {
  {
    const std::scoped_lock lock(mutex_);
    frames_blocked_ = blocked;
  }
  // An ending waiting for the frames stops waiting once a dialog blocks them.
  changed_.notify_all();
}

void BackgroundWriter::run() {
  for (;;) {
    wakeup_->wait();
    // The signal is checked before the queue; end_with runs the queued jobs itself and never
    // returns.
    if (const int signal_number = wakeup_->take_signal()) end_with(signal_number);
    run_queued();
    const std::scoped_lock lock(mutex_);
    if (stopping_ && queue_.empty()) return;
  }
}

void BackgroundWriter::run_queued() {
  std::unique_lock lock(mutex_);
  while (!queue_.empty()) {
    Job job = std::move(queue_.front().job);
    queue_.pop_front();
    running_job_ = true;
    lock.unlock();
    try {
      job();
    } catch (const std::exception& failure) {
      // A job that fails leaves the next ones to run; what it was writing stays as it was.
      std::fprintf(stderr, "Background write error: %s\n", failure.what());
    }
    job = nullptr;  // what the job held goes on this thread, not the frames'
    lock.lock();
    running_job_ = false;
    changed_.notify_all();
  }
}

void BackgroundWriter::end_with(int signal_number) {
  std::function<void()> ask;
  int wait_ms = 0;
  {
    const std::scoped_lock lock(mutex_);
    // With the frames blocked or no ask_frames_ set, the ending does not wait and only runs what
    // is already queued.
    if (!frames_blocked_ && ask_frames_) {
      ask = ask_frames_;
      wait_ms = wait_ms_;
      newest_wanted_ = true;
    }
  }
  if (ask) {
    ask();
    std::unique_lock lock(mutex_);
    // Waits at most wait_ms: with 500, the queue is run after half a second even if the frames
    // never answer.
    changed_.wait_for(lock, std::chrono::milliseconds(wait_ms),
                      [this] { return !newest_wanted_ || frames_blocked_; });
  }
  // Runs whatever the frames handed over in answer, then ends the program with the signal.
  run_queued();
  end_by_signal(signal_number);
}

}  // namespace qm
