/*
 * Tests the recovery copy layer. A copy is a .qmdf document, a .path file holding the document's
 * path, and a .lock file. The tests cover how copies left by ended programs are found, locked,
 * capped and discarded at start, when RecoverySchedule asks for a copy to be written or removed,
 * and which revisions it compares. Folders are built by hand with leave_copy and try_lock_file,
 * where a lock held by the test stands for a running program. Temporary files begin with a dot,
 * and the finder and the remover must tell apart whose they are.
 */
#include "document/recovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commands/plot_actions.hpp"
#include "core/history.hpp"
#include "document/document_file.hpp"
#include "document/file_commands.hpp"
#include "files/files.hpp"
#include "support/temp_dir.hpp"

namespace qm {

// Readable failure output.
static void PrintTo(const PlotFragment& plot, std::ostream* out) {
  *out << "(" << plot.id << ", " << ::testing::PrintToString(plot.text) << ")";
}
// gtest finds these PrintTo overloads through argument-dependent lookup in qm, so failed
// comparisons print plots and output text rather than raw bytes.
static void PrintTo(const SaveData& data, std::ostream* out) {
  *out << "{plots: " << ::testing::PrintToString(data.plots)
       << ", composed_text: " << ::testing::PrintToString(data.composed_text) << "}";
}
static void PrintTo(RecoverySchedule::Step step, std::ostream* out) {
  // The step's value is the index, so these names must stay in the order of Step's values.
  constexpr const char* NAMES[] = {"None", "Write", "Remove"};
  *out << NAMES[static_cast<int>(step)];
}

namespace {

namespace fs = std::filesystem;
using Step = RecoverySchedule::Step;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(path_to_utf8(entry.path().filename()));
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::ranges::sort(names);
  return names;
}

// A copy as an earlier program left it: the document, its path file unless `origin` is
// nothing, and its lock file; written `age` ago.
void leave_copy(const fs::path& folder, const std::string& id, std::chrono::minutes age,
                std::optional<std::string> origin = "", bool lock_file = true) {
  const RecoveryFiles files = recovery_files(folder, id);
  // One plot with id 1 and output naming the id, so the tests can tell the copies apart.
  write_bytes(files.document, write_document(SaveData{{{1, "copy " + id}}, "text of " + id}));
  // An empty origin still writes a path file, while nullopt writes none; the finder reports both
  // as having no path.
  if (origin) write_bytes(files.origin, *origin);
  if (lock_file) write_bytes(files.lock, "");
  // Backdating the document sets the order in which the finder reports the copies, newest first.
  fs::last_write_time(files.document, fs::file_time_type::clock::now() - age);
}

std::vector<std::string> ids_of(const std::vector<FoundCopy>& copies) {
  std::vector<std::string> ids;
  // The copy's id is the stem of its document file, so old.qmdf gives "old".
  for (const FoundCopy& copy : copies) ids.push_back(path_to_utf8(copy.files.document.stem()));
  return ids;
}

// The lock counts as free only if this test can take it, which it cannot while the finder or
// another holder keeps it.
bool lock_is_free(const fs::path& lock) { return try_lock_file(lock, false).has_value(); }

// ---------------------------------------------------------------------------------------------
// The copy's files

TEST(RecoveryCopy, HoldsTheDocumentAndItsPathAsTheyWereHandedOver) {
  const TempDir dir{"qm-recovery-test"};
  // Each of the three files is the given id plus its own extension, in the given folder.
  const RecoveryFiles files = recovery_files(dir.path(), "0190a1b2c3d4-9f8e7d6c");
  EXPECT_EQ(files.lock, dir / "0190a1b2c3d4-9f8e7d6c.lock");
  EXPECT_EQ(files.document, dir / "0190a1b2c3d4-9f8e7d6c.qmdf");
  EXPECT_EQ(files.origin, dir / "0190a1b2c3d4-9f8e7d6c.path");

  // A saved document first, then one that has no path: the second copy must not keep the first
  // one's path.
  const struct {
    std::string name;
    std::optional<fs::path> path;
    SaveData document;
  } cases[] = {
      {"with a path", fs::path("/home/someone/物語 1.qmdf"),
       SaveData{{{3, "一つ目"}, {7, "二つ目\r\n"}}, "一つ目\n\n---\n\n二つ目"}},
      {"without a path", std::nullopt, SaveData{{{0, ""}}, ""}},
  };
  // The case without a path runs second, over the files the first case left, so any leftover path
  // would show.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorApp app;
    install_document(app, c.document);
    app.current_path = c.path;
    CopyBuffers buffers;
    const RecoveryState state = recovery_state(app, buffers);
    // What was handed over stays as it was while the document changes on.
    set_text(app, app.plots[0].text, app.plots[0].version, "changed after the hand-over");
    app.current_path = "/elsewhere.qmdf";

    ASSERT_TRUE(write_recovery_copy(files, state).has_value());
    EXPECT_EQ(read_document(files.document), c.document);
    // Without a path the path file reads as empty, so the first case's path does not survive in
    // it.
    EXPECT_EQ(read_bytes(files.origin), c.path ? path_to_utf8(*c.path) : "");
    // Temporary files start with a dot, and none may remain after a finished write.
    for (const std::string& name : names_in(dir.path()))
      EXPECT_FALSE(name.starts_with('.')) << "a temporary file is left: " << name;

    // The next start finds it as it was written.
    std::vector<FoundCopy> found = find_recovery_copies(dir.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].files.document, files.document);
    EXPECT_EQ(found[0].document_path, c.path);
    EXPECT_EQ(read_recovery_copy(found[0]), c.document);
  }
}

TEST(RemoveRecoveryCopy, RemovesTheCopyAndItsLeftoversButNotItsLockOrOtherCopies) {
  const TempDir dir{"qm-recovery-test"};
  const std::string id = "0190a1b2c3d4-0000000a";
  const std::string other = "0190a1b2c3d4-0000000b";
  // The last name begins with this id followed by "0"; it belongs to another copy and must not be
  // taken for one of this id's temporaries.
  for (const std::string& name :
       {id + ".lock", id + ".qmdf", id + ".path", "." + id + ".qmdf.4242-0.tmp",
        "." + id + ".path.4242-3.tmp",
        // Another copy's, one of them named as if its id began with this one's.
        other + ".lock", other + ".qmdf", other + ".path", "." + other + ".qmdf.77-0.tmp",
        "." + id + "0.qmdf.77-0.tmp"})
    write_bytes(dir / name, "x");

  remove_recovery_copy(recovery_files(dir.path(), id));
  // Only this exact id's document, path file and temporaries go; its lock file stays, as does
  // everything of the other id.
  EXPECT_EQ(
      names_in(dir.path()),
      (std::vector<std::string>{"." + id + "0.qmdf.77-0.tmp", "." + other + ".qmdf.77-0.tmp",
                                id + ".lock", other + ".lock", other + ".path", other + ".qmdf"}));
}

// ---------------------------------------------------------------------------------------------
// The copies found at start

// A FileLock of this test holds a lock as another program would: the lock is its opening's.
TEST(FindRecoveryCopies, OffersTheCopiesNoRunningProgramHoldsNewestFirst) {
  const TempDir dir{"qm-recovery-test"};
  using std::chrono::minutes;
  leave_copy(dir.path(), "old", minutes(180), "/docs/old.qmdf");
  leave_copy(dir.path(), "mid", minutes(120), std::nullopt);
  leave_copy(dir.path(), "new", minutes(60), "", /*lock_file=*/false);
  // A running program's copy, the newest of all.
  leave_copy(dir.path(), "held", minutes(10));
  write_bytes(dir / ".held.qmdf.12-0.tmp", "being written");
  // Holding this lock makes "held" look like a running program's copy, so the finder neither
  // offers it nor deletes any of its files.
  const auto held = try_lock_file(dir / "held.lock", false);
  // A running program that has written no copy yet, and one that ended before its first.
  write_bytes(dir / "running.lock", "");
  write_bytes(dir / ".running.qmdf.13-0.tmp", "being written");
  const auto running = try_lock_file(dir / "running.lock", false);
  // Nobody holds gone.lock and it has no document, so the finder deletes it and its temporary, as
  // the final listing shows.
  write_bytes(dir / "gone.lock", "");
  write_bytes(dir / ".gone.qmdf.14-0.tmp", "cut short");
  ASSERT_TRUE(held && running);

  std::vector<FoundCopy> found = find_recovery_copies(dir.path());
  EXPECT_EQ(ids_of(found), (std::vector<std::string>{"new", "mid", "old"}));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].document_path, std::nullopt) << "an empty path file";
  EXPECT_EQ(found[1].document_path, std::nullopt) << "no path file";
  EXPECT_EQ(found[2].document_path, fs::path("/docs/old.qmdf"));
  EXPECT_GT(found[0].written, found[1].written);
  EXPECT_GT(found[1].written, found[2].written);
  for (const FoundCopy& copy : found) {
    SCOPED_TRACE(path_to_utf8(copy.files.lock));
    EXPECT_TRUE(copy.lock.held());
    // Finding a copy makes the finder the holder of its lock.
    EXPECT_FALSE(lock_is_free(copy.files.lock)) << "the finder holds each copy it offers";
  }
  EXPECT_EQ(read_recovery_copy(found[2]), (SaveData{{{1, "copy old"}}, "text of old"}));

  // new.lock appears although leave_copy wrote none for "new", because the finder creates the lock
  // in order to hold the copy.
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{".held.qmdf.12-0.tmp", ".running.qmdf.13-0.tmp", "held.lock",
                                      "held.path", "held.qmdf", "mid.lock", "mid.qmdf", "new.lock",
                                      "new.path", "new.qmdf", "old.lock", "old.path", "old.qmdf",
                                      "running.lock"}));
}

TEST(FindRecoveryCopies, KeepsRoomForTheCallersCopyDeletingTheOldestThatNobodyHolds) {
  // The cases are sized around a limit of 20 copies.
  static_assert(MAX_RECOVERY_COPIES == 20);
  const struct {
    std::string name;
    int free;  // copies nobody holds, "f0" the newest
    int held;  // copies running programs hold, older than all the free ones
    int offered;
  } cases[] = {
      {"room for all", 5, 2, 5},
      {"as many as there is room for", 19, 0, 19},
      {"one too many", 20, 0, 19},
      {"held copies count and stay", 19, 3, 16},
      {"held copies fill the folder", 2, 20, 0},
  };
  // One slot is kept for the caller's own copy. So 20 free copies give 19 offers, and 19 free plus
  // 3 held give 20 - 1 - 3 = 16. Held copies count toward the limit but are never deleted, so 20
  // held leave none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir{"qm-recovery-test"};
    for (int i = 0; i < c.free; ++i)
      leave_copy(dir.path(), "f" + std::to_string(i), std::chrono::minutes(10 + i));
    // The holders live until the case ends, so these copies stay held while the finder runs.
    std::vector<FileLock> holders;
    for (int i = 0; i < c.held; ++i) {
      const std::string id = "h" + std::to_string(i);
      leave_copy(dir.path(), id, std::chrono::minutes(1000 + i));
      holders.push_back(*try_lock_file(recovery_files(dir.path(), id).lock, false));
    }

    const std::vector<FoundCopy> found = find_recovery_copies(dir.path());
    std::vector<std::string> newest;
    for (int i = 0; i < c.offered; ++i) newest.push_back("f" + std::to_string(i));
    EXPECT_EQ(ids_of(found), newest);
    // Free copies past the offered ones are the oldest, and all three of their files must be gone.
    for (int i = c.offered; i < c.free; ++i) {
      const RecoveryFiles files = recovery_files(dir.path(), "f" + std::to_string(i));
      EXPECT_FALSE(fs::exists(files.document) || fs::exists(files.origin) || fs::exists(files.lock))
          << "f" << i << " is left";
    }
    for (int i = 0; i < c.held; ++i) {
      const RecoveryFiles files = recovery_files(dir.path(), "h" + std::to_string(i));
      EXPECT_TRUE(fs::exists(files.document) && fs::exists(files.origin) && fs::exists(files.lock))
          << "h" << i << " is gone";
    }
  }
}

TEST(FindRecoveryCopies, FindsNoneInAMissingFolderAndMakesNone) {
  const TempDir dir{"qm-recovery-test"};
  // Looking must not create the folder.
  EXPECT_TRUE(find_recovery_copies(dir / "recovery").empty());
  EXPECT_FALSE(fs::exists(dir / "recovery"));
}

TEST(DiscardRecoveryCopy, DeletesTheCopyThenItsLockAndLetsGo) {
  const TempDir dir{"qm-recovery-test"};
  leave_copy(dir.path(), "a", std::chrono::minutes(1), "/docs/a.qmdf");
  leave_copy(dir.path(), "b", std::chrono::minutes(2), "/docs/b.qmdf");
  // A leftover temporary of "a"; discarding "a" removes it as well, as the listing shows.
  write_bytes(dir / ".a.qmdf.5-0.tmp", "cut short");
  std::vector<FoundCopy> found = find_recovery_copies(dir.path());
  ASSERT_EQ(ids_of(found), (std::vector<std::string>{"a", "b"}));

  // Discarding deletes the copy and its lock file and releases the finder's lock, while "b" stays
  // held.
  discard_recovery_copy(found[0]);
  EXPECT_FALSE(found[0].lock.held());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"b.lock", "b.path", "b.qmdf"}));
  EXPECT_FALSE(lock_is_free(found[1].files.lock));
}

// ---------------------------------------------------------------------------------------------
// When a copy is due

// The document as the schedule sees it: one plot whose text is at revision `n`.
DocumentRevisions document(int n) { return {{{1, static_cast<Revision>(n)}}, 0}; }

// One step of a timeline. Settle marks a document as saved, while Frame and FrameAtOnce call
// after_frame, the latter asking for a copy without waiting.
struct Moment {
  enum Kind { Frame, FrameAtOnce, Settle } kind;
  std::int64_t ms;
  // The plot's revision, so equal numbers mean the same document.
  int doc;
  Step step = Step::None;  // what after_frame says
  int wake = -1;           // then wake_after_ms
};

Moment frame(std::int64_t ms, int doc, Step step, int wake) {
  return {Moment::Frame, ms, doc, step, wake};
}
Moment at_once(std::int64_t ms, int doc, Step step, int wake) {
  return {Moment::FrameAtOnce, ms, doc, step, wake};
}
// Settle uses only doc; ms, step and wake are ignored.
Moment settle(int doc) { return {Moment::Settle, 0, doc}; }

// Changes every 1.5 s from 1 s on, each to a new document: the copy falls due 30 s after the
// first of them, though no pause ever comes.
std::vector<Moment> steady_changes() {
  std::vector<Moment> moments = {settle(0)};
  int doc = 1;
  // Changes come at 1000, 2500 and so on up to 29500 ms. Each waits 2000 ms, capped at 31000, 30 s
  // after the first change, so the one at 29500 waits only 1500.
  for (std::int64_t ms = 1000; ms < 31000; ms += 1500)
    moments.push_back(frame(ms, doc++, Step::None,
                            static_cast<int>(std::min<std::int64_t>(ms + 2000, 31000) - ms)));
  // The same document at 30999 brings nothing new and leaves 1 ms to wait.
  moments.push_back(frame(30999, doc - 1, Step::None, 1));
  // At 31000 the latest time is reached, so the copy is written even though the document changed
  // in that very frame.
  moments.push_back(frame(31000, doc++, Step::Write, -1));
  // The next change starts waiting afresh.
  moments.push_back(frame(31100, doc++, Step::None, 2000));
  return moments;
}

TEST(RecoverySchedule, WritesAfterAPauseOrAtTheLatestAndRemovesTheCopyOnceItIsNotNeeded) {
  // A change restarts the 2000 ms wait, so after the change at 1500 the frame at 3499 waits 1 ms
  // and 3500 writes. Returning to the saved document after a copy yields Remove, while returning
  // before one yields nothing.
  const struct {
    std::string name;
    std::vector<Moment> moments;
  } timelines[] = {
      {"nothing changes",
       {settle(0), frame(0, 0, Step::None, -1), frame(5000, 0, Step::None, -1),
        at_once(60000, 0, Step::None, -1)}},
      {"two seconds after the last change",
       {settle(0), frame(0, 0, Step::None, -1), frame(100, 1, Step::None, 2000),
        frame(1500, 2, Step::None, 2000), frame(3499, 2, Step::None, 1),
        frame(3500, 2, Step::Write, -1), frame(9000, 2, Step::None, -1)}},
      {"at the latest thirty seconds after the first change", steady_changes()},
      {"at once",
       {settle(0), at_once(0, 1, Step::Write, -1), at_once(10, 1, Step::None, -1),
        frame(20, 2, Step::None, 2000), at_once(30, 2, Step::Write, -1)}},
      {"back at the copied document",
       {settle(0), frame(0, 1, Step::None, 2000), frame(2000, 1, Step::Write, -1),
        frame(2100, 2, Step::None, 2000), frame(2200, 1, Step::None, -1),
        frame(9000, 1, Step::None, -1)}},
      {"back at the saved document before a copy",
       {settle(0), frame(0, 1, Step::None, 2000), frame(500, 0, Step::None, -1),
        frame(9000, 0, Step::None, -1)}},
      {"back at the saved document after a copy, then away again",
       {settle(0), frame(0, 1, Step::None, 2000), frame(2000, 1, Step::Write, -1),
        frame(2500, 0, Step::Remove, -1), frame(2600, 0, Step::None, -1),
        frame(2700, 1, Step::None, 2000), frame(4700, 1, Step::Write, -1)}},
      {"saved with a copy",
       {settle(0), at_once(0, 1, Step::Write, -1), settle(1), frame(10, 1, Step::Remove, -1),
        frame(20, 1, Step::None, -1), frame(30, 2, Step::None, 2000),
        frame(2030, 2, Step::Write, -1), frame(2040, 1, Step::Remove, -1)}},
      {"saved while a copy is waiting",
       {settle(0), frame(0, 1, Step::None, 2000), settle(1), frame(500, 1, Step::None, -1),
        frame(9000, 1, Step::None, -1)}},
  };
  for (const auto& timeline : timelines) {
    SCOPED_TRACE(timeline.name);
    // A fresh schedule for each timeline, which starts with settle(0), so document 0 counts as
    // saved.
    RecoverySchedule schedule;
    for (const Moment& moment : timeline.moments) {
      if (moment.kind == Moment::Settle) {
        schedule.settle(document(moment.doc));
        continue;
      }
      SCOPED_TRACE("at " + std::to_string(moment.ms) + " ms, document " +
                   std::to_string(moment.doc));
      EXPECT_EQ(
          schedule.after_frame(document(moment.doc), moment.ms, moment.kind == Moment::FrameAtOnce),
          moment.step);
      // Milliseconds until the next due time, or -1 when nothing is waiting.
      EXPECT_EQ(schedule.wake_after_ms(moment.ms), moment.wake);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// What the schedule compares

TEST(DocumentRevisions, MoveWithThePlotsAndComeBackWithUndo) {
  EditorApp app;
  install_document(app, SaveData{{{1, "a"}, {2, "b"}}, "a\n\n---\n\nb"});
  // The revisions of the freshly installed document, to which undo must finally return.
  const DocumentRevisions loaded = document_revisions(app);

  // Each step: what it does, and the revisions it leaves.
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"a plot moved",
       [&] {
         // Only the order of the plots changes here, yet the revisions must still differ.
         app.pending_plot_action = plot_action::MoveDown{0};
         apply_plot_action(app);
       }},
      {"a plot's text edited",
       [&] {
         push_snapshot(app);
         set_text(app, app.plots[1].text, app.plots[1].version, "a, longer");
       }},
      {"the output edited",
       [&] {
         push_snapshot(app);
         // The output text has its own revision, so an edit to it alone must count as a change.
         set_text(app, app.composed_text, app.composed_version, "by hand");
       }},
  };
  std::vector<DocumentRevisions> seen = {loaded};
  for (const auto& [name, step] : steps) {
    step();
    const DocumentRevisions now = document_revisions(app);
    // A step that gave revisions already seen would look unchanged to the schedule.
    EXPECT_EQ(std::ranges::count(seen, now), 0) << name << " gives revisions seen before";
    seen.push_back(now);
  }
  // Each undo, from the last step back, must restore exactly the revisions seen before that step.
  for (std::size_t i = seen.size() - 1; i > 0; --i) {
    undo(app);
    EXPECT_EQ(document_revisions(app), seen[i - 1]) << "undo of " << steps[i - 1].first;
  }
  // Redo then walks forward through the same list.
  for (std::size_t i = 1; i < seen.size(); ++i) {
    redo(app);
    EXPECT_EQ(document_revisions(app), seen[i]) << "redo of " << steps[i - 1].first;
  }
}

}  // namespace
}  // namespace qm
