// When this program's copy is due, from the revisions of the document's texts.
#include "recovery/schedule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "commands/plot_actions.hpp"
#include "core/history.hpp"
#include "document/file_commands.hpp"

namespace qm {

// Google Test finds this PrintTo by argument-dependent lookup in qm, so a failed EXPECT_EQ on a
// Step prints its name. The name is picked by the step's integer value, so the array has to follow
// the enumerators' values in order.
static void PrintTo(RecoverySchedule::Step step, std::ostream* out) {
  constexpr const char* NAMES[] = {"None", "Write", "Remove"};
  *out << NAMES[static_cast<int>(step)];
}

namespace {

using Step = RecoverySchedule::Step;

// ---------------------------------------------------------------------------------------------
// When a copy is due

// The document as the schedule sees it: one plot whose text is at revision `n`.
DocumentRevisions document(int n) { return {{{1, static_cast<Revision>(n)}}, 0}; }

// One row of a timeline is either a frame at `ms` showing document revision `doc`, or a settle
// that makes `doc` the saved state. `step` and `wake` are what the frame is expected to give. The
// timelines expect a wake of -1 when nothing is waiting, as right after a Write or when nothing
// changed.
struct Moment {
  // FrameAtOnce differs from Frame only in passing true as after_frame's last argument. Settle
  // calls settle and checks nothing.
  enum Kind { Frame, FrameAtOnce, Settle } kind;
  std::int64_t ms;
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
// A settle never reaches after_frame, so its ms, step and wake keep their defaults.
Moment settle(int doc) { return {Moment::Settle, 0, doc}; }

// Changes every 1.5 s from 1 s on, each to a new document: the copy falls due 30 s after the
// first of them, though no pause ever comes.
std::vector<Moment> steady_changes() {
  std::vector<Moment> moments = {settle(0)};
  int doc = 1;
  // Changes fall at 1000, 2500, ..., 29500 ms. Each waits 2000 ms for a pause unless the deadline
  // of 31000, 30 s after the change at 1000, comes first: at 29500 the wake is min(31500, 31000) -
  // 29500 = 1500.
  for (std::int64_t ms = 1000; ms < 31000; ms += 1500)
    moments.push_back(frame(ms, doc++, Step::None,
                            static_cast<int>(std::min<std::int64_t>(ms + 2000, 31000) - ms)));
  // The same document one millisecond before the deadline brings no change, and the wake counts
  // down to 1.
  moments.push_back(frame(30999, doc - 1, Step::None, 1));
  // At the deadline a Write is due even though the document changed in this very frame.
  moments.push_back(frame(31000, doc++, Step::Write, -1));
  // The next change starts waiting afresh.
  moments.push_back(frame(31100, doc++, Step::None, 2000));
  return moments;
}

// Each timeline starts a fresh schedule, so no state carries from one to the next.
TEST(RecoverySchedule, WritesAfterAPauseOrAtTheLatestAndRemovesTheCopyOnceItIsNotNeeded) {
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
    RecoverySchedule schedule;
    for (const Moment& moment : timeline.moments) {
      if (moment.kind == Moment::Settle) {
        schedule.settle(document(moment.doc));
        continue;
      }
      SCOPED_TRACE("at " + std::to_string(moment.ms) + " ms, document " +
                   std::to_string(moment.doc));
      // wake_after_ms is asked at the same ms right after after_frame, so the expected wake is the
      // one this frame left behind: 2000 after a change, -1 after a Write.
      EXPECT_EQ(
          schedule.after_frame(document(moment.doc), moment.ms, moment.kind == Moment::FrameAtOnce),
          moment.step);
      EXPECT_EQ(schedule.wake_after_ms(moment.ms), moment.wake);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// What the schedule compares

TEST(DocumentRevisions, MoveWithThePlotsAndComeBackWithUndo) {
  EditorApp app;
  install_document(app, SaveData{{{1, "a"}, {2, "b"}}, "a\n\n---\n\nb"});
  const DocumentRevisions loaded = document_revisions(app);

  // Each step: what it does, and the revisions it leaves.
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"a plot moved",
       [&] {
         app.pending_plot_action = plot_action::MoveDown{0};
         apply_plot_action(app);
       }},
      {"a plot's text edited",
       [&] {
         // Edits go through push_snapshot and then set_text, so each one is a single step for the
         // undo loop below, which counts one undo per step.
         push_snapshot(app);
         set_text(app, app.plots[1].text, app.plots[1].version, "a, longer");
       }},
      {"the output edited",
       [&] {
         push_snapshot(app);
         set_text(app, app.composed_text, app.composed_version, "by hand");
       }},
  };
  std::vector<DocumentRevisions> seen = {loaded};
  for (const auto& [name, step] : steps) {
    step();
    const DocumentRevisions now = document_revisions(app);
    // Counting over all earlier states, not just the last, also catches a step that returns to the
    // revisions of any state before it.
    EXPECT_EQ(std::ranges::count(seen, now), 0) << name << " gives revisions seen before";
    seen.push_back(now);
  }
  // Undo walks back from the last state: undoing step i-1 must give back exactly the revisions
  // recorded before that step.
  for (std::size_t i = seen.size() - 1; i > 0; --i) {
    undo(app);
    EXPECT_EQ(document_revisions(app), seen[i - 1]) << "undo of " << steps[i - 1].first;
  }
  // Redo then replays the steps in their order and must reach each recorded state again.
  for (std::size_t i = 1; i < seen.size(); ++i) {
    redo(app);
    EXPECT_EQ(document_revisions(app), seen[i]) << "redo of " << steps[i - 1].first;
  }
}

}  // namespace
}  // namespace qm
