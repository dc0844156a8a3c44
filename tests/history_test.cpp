#include "core/history.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

// A document that tells which push it came from.
void make_document(EditorApp& app, int n) {
  app.plots = {PlotFragment{static_cast<std::uint64_t>(n), "plot " + std::to_string(n)}};
  app.composed_text = "text " + std::to_string(n);
}

int document_number(const EditorApp& app) { return static_cast<int>(app.plots.at(0).id); }

TEST(History, KeepsTheNewestHundredStepsOfEachHistory) {
  EditorApp app;
  for (int n = 0; n < 150; ++n) {
    make_document(app, n);
    push_snapshot(app);
  }
  make_document(app, 150);
  EXPECT_EQ(app.undo_stack.size(), HISTORY_LIMIT);
  EXPECT_EQ(app.redo_stack.size(), 0u);

  for (int i = 0; i < 100; ++i) undo(app);
  EXPECT_EQ(document_number(app), 50);  // pushes 0 to 49 were dropped, oldest first
  EXPECT_TRUE(app.undo_stack.empty());
  EXPECT_EQ(app.redo_stack.size(), HISTORY_LIMIT);

  undo(app);
  EXPECT_EQ(document_number(app), 50);

  for (int i = 0; i < 100; ++i) redo(app);
  EXPECT_EQ(document_number(app), 150);
  EXPECT_EQ(app.plots.at(0).text, "plot 150");
  EXPECT_EQ(app.composed_text, "text 150");
  redo(app);
  EXPECT_EQ(document_number(app), 150);
}

TEST(History, UndoAndRedoRestoreTheWholeDocument) {
  EditorApp app;
  app.plots = {{0, "a"}, {4, "b"}};
  app.composed_text = "a\n\n---\n\nb";
  const auto before_plots = app.plots;
  const auto before_text = app.composed_text;
  push_snapshot(app);
  app.plots.push_back({9, "c"});
  app.composed_text.clear();

  undo(app);
  EXPECT_EQ(app.plots, before_plots);
  EXPECT_EQ(app.composed_text, before_text);
  redo(app);
  EXPECT_EQ(app.plots.size(), 3u);
  EXPECT_EQ(app.plots.back(), (PlotFragment{9, "c"}));
  EXPECT_TRUE(app.composed_text.empty());
}

TEST(History, APushAfterUndoDropsTheRedoHistory) {
  EditorApp app;
  make_document(app, 1);
  push_snapshot(app);
  make_document(app, 2);
  undo(app);
  ASSERT_EQ(app.redo_stack.size(), 1u);

  push_snapshot(app);
  EXPECT_TRUE(app.redo_stack.empty());
  redo(app);
  EXPECT_EQ(document_number(app), 1);
}

TEST(History, UndoAndRedoLeaveEverythingButTheDocumentAlone) {
  EditorApp app;
  push_snapshot(app);
  app.plots.push_back({1, "new"});
  app.next_id = 2;
  app.is_modified = false;  // as after a save
  app.current_path = "/tmp/story.qmdf";
  app.pending_delete_id = 1;
  app.context_selection = CharRange{1, 2};
  app.show_search_window = true;

  undo(app);
  EXPECT_EQ(app.plots.size(), 1u);
  EXPECT_EQ(app.next_id, 2u);
  EXPECT_FALSE(app.is_modified);
  EXPECT_EQ(app.current_path, std::filesystem::path("/tmp/story.qmdf"));
  EXPECT_EQ(app.pending_delete_id, 1u);
  EXPECT_EQ(app.context_selection, (CharRange{1, 2}));
  EXPECT_TRUE(app.show_search_window);

  app.is_modified = true;
  redo(app);
  EXPECT_EQ(app.plots.size(), 2u);
  EXPECT_TRUE(app.is_modified);
  EXPECT_EQ(app.next_id, 2u);
}

TEST(History, PushMarksTheDocumentModifiedAndEmptyHistoriesDoNothing) {
  EditorApp app;
  undo(app);
  redo(app);
  EXPECT_FALSE(app.is_modified);
  EXPECT_EQ(app.plots, std::vector<PlotFragment>{PlotFragment{}});

  push_snapshot(app);
  EXPECT_TRUE(app.is_modified);
}

}  // namespace
}  // namespace qm
