#include "recovery/background_writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// The queue

// What a test does while the writer is busy with a first job: hand over a job, plain or
// replaceable, or drop the replaceable one.
struct Handing {
  enum Kind { Plain, Replaceable, Drop } kind;
  std::string name;
};

TEST(BackgroundWriter, RunsJobsInOrderWithOneReplaceableJobQueuedAtATime) {
  const Handing::Kind P = Handing::Plain, R = Handing::Replaceable;
  const struct {
    std::string name;
    std::vector<Handing> handings;
    std::vector<std::string> ran;  // after the first job
  } cases[] = {
      {"in order", {{P, "a"}, {P, "b"}, {P, "c"}}, {"a", "b", "c"}},
      {"a replaceable job takes the place of the queued one",
       {{P, "a"}, {R, "r1"}, {P, "b"}, {R, "r2"}, {P, "c"}, {R, "r3"}},
       {"a", "r3", "b", "c"}},
      {"dropped", {{P, "a"}, {R, "r1"}, {P, "b"}, {Handing::Drop, ""}}, {"a", "b"}},
      {"a new one after a drop goes last",
       {{R, "r1"}, {P, "a"}, {Handing::Drop, ""}, {R, "r2"}, {P, "b"}},
       {"a", "r2", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ran;  // the writer's until it is idle
    BackgroundWriter writer;
    // The first job is replaceable too: running, it is no longer queued to be replaced.
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    writer.hand_over(
        [&, gate] {
          started.set_value();
          gate.wait();
          ran.push_back("first");
        },
        JobKind::Replaceable);
    started.get_future().wait();
    for (const Handing& handing : c.handings) {
      if (handing.kind == Handing::Drop) {
        writer.drop_replaceable();
      } else {
        writer.hand_over([&ran, name = handing.name] { ran.push_back(name); },
                         handing.kind == Handing::Replaceable ? JobKind::Replaceable
                                                              : JobKind::Plain);
      }
    }
    release.set_value();
    writer.wait_until_idle();
    std::vector<std::string> expected = {"first"};
    expected.insert(expected.end(), c.ran.begin(), c.ran.end());
    EXPECT_EQ(ran, expected);
  }
}

TEST(BackgroundWriter, IsIdleOnlyOnceTheRunningJobHasEnded) {
  BackgroundWriter writer;
  std::promise<void> started;
  std::promise<void> release;
  std::future<void> gate = release.get_future();
  bool ended = false;
  writer.hand_over([&] {
    started.set_value();
    gate.wait();
    ended = true;
  });
  started.get_future().wait();
  auto idle = std::async(std::launch::async, [&] {
    writer.wait_until_idle();
    return ended;
  });
  // The one wait for something that must not happen: returning while the job runs.
  EXPECT_EQ(idle.wait_for(200ms), std::future_status::timeout);
  release.set_value();
  EXPECT_TRUE(idle.get());
}

TEST(BackgroundWriter, RunsWhatIsQueuedBeforeItGoes) {
  std::vector<int> ran;
  {
    // Handed over and gone at once, most likely before the thread has looked at the queue.
    BackgroundWriter writer;
    for (int i = 0; i < 50; ++i)
      writer.hand_over([&ran, i] { ran.push_back(i); }, i == 49 ? JobKind::Replaceable : JobKind::Plain);
  }
  {
    // Going while a job runs and others wait behind it. The first job is let go from another
    // thread a moment later, most likely once the writer is already going; the outcome is the
    // same either way.
    std::promise<void> started;
    std::promise<void> release;
    std::future<void> gate = release.get_future();
    std::jthread releaser;  // outlives the writer, whose going waits for the first job
    BackgroundWriter writer;
    writer.hand_over([&] {
      started.set_value();
      gate.wait();
      ran.push_back(50);
    });
    for (int i = 51; i < 100; ++i)
      writer.hand_over([&ran, i] { ran.push_back(i); }, i == 99 ? JobKind::Replaceable : JobKind::Plain);
    started.get_future().wait();
    releaser = std::jthread([&] {
      std::this_thread::sleep_for(50ms);
      release.set_value();
    });
  }
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

#ifndef _WIN32

// ---------------------------------------------------------------------------------------------
// Ending on a signal

constexpr unsigned CHILD_SECONDS = 10;
// Longer than a child may live: an ending that waits for it shows as SIGALRM.
constexpr int WAIT_FOREVER_MS = 60000;

// How the frames answer an ending.
enum class Frames {
  HandOver,           // the newest document, then newest_given
  Blocked,            // a dialog blocked them before the signal came
  BlockedWhileAsked,  // a dialog opens instead of an answer
  Silent,             // they never answer
};

struct Ending {
  std::string name;
  int signal_number;
  Frames frames;
  int wait_ms;
  std::string written;  // the file's contents at the end
  bool asked;           // whether the frames were asked
};

// The child's life: a writer, frames of a kind on a thread of their own, and an ending signal.
// The writer is made here, after the fork, so that its thread is the child's. Never returns.
[[noreturn]] void live_until_the_signal(const Ending& ending, const fs::path& file,
                                        const fs::path& asked_file, int ready_fd) {
  try {
    ::alarm(CHILD_SECONDS);
    BackgroundWriter writer;
    writer.hand_over([file] { testing::write_bytes(file, "earlier"); }, JobKind::Replaceable);
    if (ending.frames == Frames::Blocked) writer.set_frames_blocked(true);

    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    // Stands in for the frames' thread, which a real ending wakes.
    std::thread frames([&] {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return asked; });
      lock.unlock();
      if (ending.frames == Frames::HandOver) {
        const bool wanted = writer.newest_wanted();
        writer.hand_over(
            [file, wanted] { testing::write_bytes(file, wanted ? "newest" : "newest, unasked"); },
            JobKind::Replaceable);
        writer.newest_given();
      } else if (ending.frames == Frames::BlockedWhileAsked) {
        writer.set_frames_blocked(true);
      }
    });
    frames.detach();

    writer.end_on_signals(
        [&] {
          testing::write_bytes(asked_file, "asked");
          {
            const std::scoped_lock lock(mutex);
            asked = true;
          }
          changed.notify_all();
        },
        ending.wait_ms);
    const char ready = 'r';
    if (::write(ready_fd, &ready, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  } catch (...) {
  }
  ::_exit(3);
}

std::string how_it_ended(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

TEST(BackgroundWriter, EndsOnASignalAfterWritingTheNewestWork) {
  const Ending endings[] = {
      {"SIGTERM, the frames hand over", SIGTERM, Frames::HandOver, WAIT_FOREVER_MS, "newest", true},
      {"SIGHUP, the frames hand over", SIGHUP, Frames::HandOver, WAIT_FOREVER_MS, "newest", true},
      {"SIGINT, the frames hand over", SIGINT, Frames::HandOver, WAIT_FOREVER_MS, "newest", true},
      {"a dialog blocks the frames", SIGTERM, Frames::Blocked, WAIT_FOREVER_MS, "earlier", false},
      {"a dialog opens while the ending waits", SIGTERM, Frames::BlockedWhileAsked, WAIT_FOREVER_MS,
       "earlier", true},
      {"the frames never answer", SIGTERM, Frames::Silent, 200, "earlier", true},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    const testing::TempDir dir{"qm-writer-test"};
    const fs::path file = dir / "copy";
    const fs::path asked_file = dir / "asked";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      live_until_the_signal(ending, file, asked_file, ready[1]);
    }
    ::close(ready[1]);
    char byte = 0;
    ssize_t count;
    while ((count = ::read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    EXPECT_EQ(count, 1) << "the child ended before it was ready";
    if (count == 1) ::kill(child, ending.signal_number);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_EQ(how_it_ended(status), "signal " + std::to_string(ending.signal_number))
        << "SIGALRM (" << SIGALRM << ") is a child that waited on";
    EXPECT_EQ(testing::read_bytes(file), ending.written);
    EXPECT_EQ(fs::exists(asked_file), ending.asked);
  }
}

// Started with a signal ignored (`nohup quillmere &` ignores SIGHUP), the program keeps ignoring
// it: closing the terminal must not end it.
TEST(BackgroundWriter, LeavesASignalIgnoredAtStartIgnored) {
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        BackgroundWriter writer;
        writer.end_on_signals([] {}, 0);
        std::raise(SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

#endif

}  // namespace
}  // namespace qm
