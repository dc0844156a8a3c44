/*
 * Tests apply_plot_action and confirm_pending_delete on an EditorApp. A request placed in
 * pending_plot_action is consumed by one apply call, which either changes the plot list or leaves
 * it untouched. A change pushes one undo snapshot and sets is_modified. Delete only records
 * pending_delete_id, and confirm_pending_delete later removes the plot carrying that id wherever
 * it has moved. New plots take their ids from next_id, which undo does not rewind.
 */
#include "commands/plot_actions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace qm {
namespace {

// Ids 0, 1 and 2, with next_id already past them, so the next insertion gets id 3.
EditorApp three_plots() {
  EditorApp app;
  app.plots = {{0, "a"}, {1, "b"}, {2, "c"}};
  app.next_id = 3;
  return app;
}

// An empty text is shown as "_", so "a_bc" means a blank plot was inserted after "a".
std::string texts(const EditorApp& app) {
  std::string out;
  for (const auto& plot : app.plots) out += plot.text.empty() ? "_" : plot.text;
  return out;
}

struct ActionCase {
  const char* name;
  PlotAction action;
  std::string texts_after;
  // A refused request changes nothing, so this count also decides whether is_modified must be set.
  std::size_t snapshots;
};

TEST(PlotActions, AppliesOrRefusesEachRequest) {
  const ActionCase cases[] = {
      {"insert after first", plot_action::InsertAfter{0}, "a_bc", 1},
      {"insert after last", plot_action::InsertAfter{2}, "abc_", 1},
      {"insert at stale position", plot_action::InsertAfter{3}, "abc", 0},
      {"move second up", plot_action::MoveUp{1}, "bac", 1},
      {"move first up", plot_action::MoveUp{0}, "abc", 0},
      {"move up at stale position", plot_action::MoveUp{3}, "abc", 0},
      {"move second down", plot_action::MoveDown{1}, "acb", 1},
      {"move last down", plot_action::MoveDown{2}, "abc", 0},
      {"delete only asks", plot_action::Delete{1}, "abc", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorApp app = three_plots();
    app.pending_plot_action = c.action;
    apply_plot_action(app);
    // The request is cleared whether it was applied or refused.
    EXPECT_FALSE(app.pending_plot_action);
    EXPECT_EQ(texts(app), c.texts_after);
    EXPECT_EQ(app.undo_stack.size(), c.snapshots);
    EXPECT_EQ(app.is_modified, c.snapshots > 0);
  }
}

TEST(PlotActions, InsertionTakesTheNextIdWhichUndoDoesNotRewind) {
  EditorApp app;
  app.pending_plot_action = plot_action::InsertAfter{0};
  apply_plot_action(app);
  ASSERT_EQ(app.plots.size(), 2u);
  EXPECT_EQ(app.plots[1], (PlotFragment{1, ""}));
  EXPECT_EQ(app.next_id, 2u);

  // Undo is imitated by hand while next_id stays at 2, so the second insertion must get id 2
  // rather than reuse 1.
  app.undo_stack.pop_back();
  app.plots.pop_back();
  app.pending_plot_action = plot_action::InsertAfter{0};
  apply_plot_action(app);
  EXPECT_EQ(app.plots[1].id, 2u);
}

TEST(PlotActions, InsertionAtTheLargestIdDoesNotWrapOntoIdsInUse) {
  EditorApp app;
  app.plots = {{0, "a"}, {6, "b"}};
  // Starting at the largest value forces allocation past the end of the range, where id 0 is
  // already in use.
  app.next_id = std::numeric_limits<std::uint64_t>::max();
  for (int i = 0; i < 3; ++i) {
    app.pending_plot_action = plot_action::InsertAfter{0};
    apply_plot_action(app);
  }
  std::vector<std::uint64_t> ids;
  for (const auto& plot : app.plots) ids.push_back(plot.id);
  std::ranges::sort(ids);
  // After sorting, adjacent_find finds any id that appears twice.
  EXPECT_EQ(std::ranges::adjacent_find(ids), ids.end()) << "an id was handed out twice";
  EXPECT_EQ(app.next_id, 9u);  // 7 and 8 went to the later insertions
}

TEST(PlotActions, InsertionStopsAtTheLimit) {
  EditorApp app;
  // Position 5 is valid, so only the size limit can refuse this insertion.
  app.plots.resize(MAX_PLOTS);
  app.pending_plot_action = plot_action::InsertAfter{5};
  apply_plot_action(app);
  EXPECT_EQ(app.plots.size(), MAX_PLOTS);
  EXPECT_TRUE(app.undo_stack.empty());
}

TEST(PlotActions, ConfirmedDeletionFindsThePlotById) {
  EditorApp app = three_plots();
  app.pending_plot_action = plot_action::Delete{0};
  apply_plot_action(app);
  // Delete names a position but records the id of the plot there.
  ASSERT_EQ(app.pending_delete_id, 0u);

  // The plot moves while the question is open; the right one still goes.
  app.pending_plot_action = plot_action::MoveDown{0};
  apply_plot_action(app);
  confirm_pending_delete(app);
  EXPECT_EQ(texts(app), "bc");
  EXPECT_FALSE(app.pending_delete_id);
  // One snapshot for the move and one for the deletion.
  EXPECT_EQ(app.undo_stack.size(), 2u);
}

TEST(PlotActions, ConfirmedDeletionKeepsTheLastPlotAndIgnoresVanishedOnes) {
  EditorApp app;
  app.pending_delete_id = 0;
  // The default document's only plot is not removed, so a document never ends up with no plots.
  confirm_pending_delete(app);
  EXPECT_EQ(app.plots.size(), 1u);

  app = three_plots();
  // No plot carries this id, so nothing is removed and no snapshot is taken, but the request is
  // still cleared.
  app.pending_delete_id = 42;
  confirm_pending_delete(app);
  EXPECT_EQ(texts(app), "abc");
  EXPECT_FALSE(app.pending_delete_id);
  EXPECT_TRUE(app.undo_stack.empty());
}

}  // namespace
}  // namespace qm
