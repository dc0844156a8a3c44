#include "core/history.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "commands/generate.hpp"

namespace qm {
namespace {

// A document that tells which push it came from.
void make_document(EditorApp& app, int n) {
  app.plots = {PlotFragment{static_cast<std::uint64_t>(n), "plot " + std::to_string(n)}};
  set_text(app, app.composed_text, app.composed_version, "text " + std::to_string(n));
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
  set_text(app, app.composed_text, app.composed_version, "");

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

// A text of `blocks` * 100 KiB, all of one letter, so that a test can count the history's bytes in
// blocks and tell the revisions apart by their first byte.
constexpr std::size_t BLOCK = 100 << 10;
std::string block_of(char letter) { return std::string(BLOCK, letter); }

TEST(HistorySharing, AHundredGenerationsOfAnUnchangedDocumentHoldEachTextOnce) {
  EditorApp app = make_editor_app(AppSettings{});
  app.plots = {{0, std::string(1 << 20, 'p')}, {1, "short"}};
  name_texts(app);
  for (int i = 0; i < 100; ++i) generate_document(app);
  ASSERT_EQ(app.undo_stack.size(), 100u);

  const std::string* big = app.plots[0].version.frozen.get();
  const std::string* output = app.composed_version.frozen.get();
  ASSERT_NE(big, nullptr);
  ASSERT_NE(output, nullptr);
  for (const HistorySnapshot& entry : app.undo_stack)
    EXPECT_EQ(entry.plots[0].text.bytes.get(), big);
  EXPECT_EQ(app.plots[0].version.frozen.use_count(), 101);  // the entries and the live text
  // The first generation changed the output text; the 99 after it share its result.
  EXPECT_EQ(app.undo_stack.front().composed_text, "");
  for (std::size_t i = 1; i < 100; ++i)
    EXPECT_EQ(app.undo_stack[i].composed_text.bytes.get(), output);
  // Every buffer but the empty first output text is the live document's own.
  EXPECT_EQ(history_text_bytes(app), 0u);

  // Once the big text changes, its old revision is the history's alone: counted once, however
  // many entries hold it. The next push copies the changed text and nothing else.
  set_text(app, app.plots[0].text, app.plots[0].version, "changed");
  EXPECT_EQ(history_text_bytes(app), std::size_t{1} << 20);
  push_snapshot(app);
  const HistorySnapshot& newest = app.undo_stack.back();
  const HistorySnapshot& before = app.undo_stack[app.undo_stack.size() - 2];
  EXPECT_NE(newest.plots[0].text.bytes, before.plots[0].text.bytes);
  EXPECT_EQ(newest.plots[0].text, "changed");
  EXPECT_EQ(newest.plots[1].text.bytes, before.plots[1].text.bytes);
  EXPECT_EQ(newest.composed_text.bytes, before.composed_text.bytes);
}

// Each text of the document with what names its content.
using DocumentState =
    std::tuple<std::vector<std::tuple<std::uint64_t, std::string, TextKey, Revision>>, std::string,
               Revision>;
DocumentState state_of(const EditorApp& app) {
  DocumentState state;
  for (const PlotFragment& plot : app.plots)
    std::get<0>(state).emplace_back(plot.id, plot.text, plot.version.key, plot.version.revision);
  std::get<1>(state) = app.composed_text;
  std::get<2>(state) = app.composed_version.revision;
  return state;
}

TEST(HistorySharing, UndoAndRedoBringBackEachTextWithItsKeyAndRevision) {
  EditorApp app = make_editor_app(AppSettings{});
  app.plots = {{0, "起"}, {1, "承"}, {2, "転"}};
  name_texts(app);
  std::vector<DocumentState> states{state_of(app)};
  const auto edit = [&](auto change) {
    push_snapshot(app);
    change();
    states.push_back(state_of(app));
  };
  edit([&] { set_text(app, app.plots[0].text, app.plots[0].version, "起こり"); });
  edit([&] {
    PlotFragment& added = *app.plots.insert(app.plots.begin() + 1, PlotFragment{3, "挿"});
    added.version.key = app.next_key++;
    mark_changed(app, added.version);
  });
  edit([&] { std::swap(app.plots[0], app.plots[3]); });
  edit([&] {
    app.plots.erase(app.plots.begin() + 2);
    set_text(app, app.composed_text, app.composed_version, "結");
  });
  edit([] {});  // a step that changed nothing
  ASSERT_EQ(app.undo_stack.size(), 5u);

  const auto holds_its_buffer = [&] {
    for (const PlotFragment& plot : app.plots)
      if (!plot.version.frozen || *plot.version.frozen != plot.text) return false;
    return app.composed_version.frozen && *app.composed_version.frozen == app.composed_text;
  };
  for (std::size_t i = states.size() - 1; i-- > 0;) {
    undo(app);
    EXPECT_EQ(state_of(app), states[i]) << "after undoing back to state " << i;
    EXPECT_TRUE(holds_its_buffer());
  }
  for (std::size_t i = 1; i < states.size(); ++i) {
    redo(app);
    EXPECT_EQ(state_of(app), states[i]) << "after redoing to state " << i;
    EXPECT_TRUE(holds_its_buffer());
  }
}

TEST(HistorySharing, UndoKeepsTheBytesOfTextsAlreadyAtTheirRevisionWhereverThePlotMoved) {
  EditorApp app = make_editor_app(AppSettings{});
  app.plots = {{0, block_of('a')}, {1, block_of('b')}};
  name_texts(app);
  push_snapshot(app);
  std::swap(app.plots[0], app.plots[1]);
  set_text(app, app.plots[0].text, app.plots[0].version, block_of('c'));
  const char* kept = app.plots[1].text.data();

  undo(app);
  EXPECT_TRUE(app.plots[0].text == block_of('a'));
  EXPECT_TRUE(app.plots[1].text == block_of('b'));
  EXPECT_EQ(app.plots[0].text.data(), kept) << "an unchanged text was copied again";
}

// Pushes, then makes the plot's text `letter` over a whole block, as a command would.
void edit_to(EditorApp& app, char letter) {
  push_snapshot(app);
  set_text(app, app.plots[0].text, app.plots[0].version, block_of(letter));
}

// The first letters of the plot's text in the entries of one history, oldest first.
std::string letters(const std::deque<HistorySnapshot>& history) {
  std::string out;
  for (const HistorySnapshot& entry : history) out += entry.plots.at(0).text.view().substr(0, 1);
  return out;
}

TEST(HistoryBytes, DropTheOldestUndoEntriesFirstThenRedoButKeepTheNewestOfEach) {
  EditorApp app = make_editor_app(AppSettings{});
  app.plots = {{0, block_of('a')}};
  name_texts(app);
  for (char letter : std::string("bcdef")) edit_to(app, letter);
  undo(app);
  undo(app);  // the live text is d now
  ASSERT_EQ(letters(app.undo_stack), "abc");
  ASSERT_EQ(letters(app.redo_stack), "fe");
  EXPECT_EQ(history_text_bytes(app), 5 * BLOCK);  // a, b, c, e and f

  // Below the bound nothing went; over it, the oldest undo entries go while the redo entry stays.
  app.history_byte_limit = 2 * BLOCK + BLOCK / 2;
  redo(app);
  EXPECT_EQ(letters(app.undo_stack), "d");
  EXPECT_EQ(letters(app.redo_stack), "f");
  EXPECT_EQ(history_text_bytes(app), 2 * BLOCK);

  // With one undo entry left, the redo history gives way, oldest first, down to its newest entry,
  // which stays even alone over the bound.
  app.history_byte_limit = HISTORY_BYTES;
  for (char letter : std::string("gh")) edit_to(app, letter);  // undo "deg", live h
  undo(app);
  undo(app);
  undo(app);  // live d, redo "hge"
  app.history_byte_limit = BLOCK / 2;
  undo(app);  // nothing to undo: nothing changes, not even the redo history
  EXPECT_EQ(letters(app.redo_stack), "hge");
  redo(app);  // live e, undo "d", redo "hg": over the bound by two blocks
  EXPECT_EQ(letters(app.undo_stack), "d");
  EXPECT_EQ(letters(app.redo_stack), "g");
  EXPECT_EQ(history_text_bytes(app), 2 * BLOCK);

  redo(app);
  EXPECT_TRUE(app.plots[0].text == block_of('g'));
}

TEST(HistoryBytes, DocumentsFarBelowTheBoundKeepAHundredStepsOfEachHistory) {
  EditorApp app = make_editor_app(AppSettings{});
  app.plots = {{0, block_of('a')}};
  name_texts(app);
  for (int i = 0; i < 150; ++i) edit_to(app, static_cast<char>('a' + i % 26));
  EXPECT_EQ(app.undo_stack.size(), HISTORY_LIMIT);
  EXPECT_EQ(app.redo_stack.size(), 0u);
  EXPECT_EQ(history_text_bytes(app), HISTORY_LIMIT * BLOCK);
  for (int i = 0; i < 150; ++i) undo(app);
  EXPECT_EQ(app.undo_stack.size(), 0u);
  EXPECT_EQ(app.redo_stack.size(), HISTORY_LIMIT);
}

TEST(HistoryBytes, HistoriesChangedByHandAreCountedAfresh) {
  EditorApp app = make_editor_app(AppSettings{});
  app.plots = {{0, block_of('a')}};
  name_texts(app);
  for (char letter : std::string("bcd")) edit_to(app, letter);
  // As a start-up load does: the histories emptied without the history's own operations.
  app.undo_stack.clear();
  app.redo_stack.clear();
  app.history_byte_limit = BLOCK + BLOCK / 2;
  for (char letter : std::string("ef")) edit_to(app, letter);
  EXPECT_EQ(letters(app.undo_stack), "de") << "the emptied entries still counted";

  // An entry put together by hand is undone like any other.
  app.redo_stack.push_back(HistorySnapshot{{PlotFragment{7, "by hand"}}, "out", {}});
  redo(app);
  ASSERT_EQ(app.plots.size(), 1u);
  EXPECT_EQ(app.plots[0], (PlotFragment{7, "by hand"}));
  EXPECT_EQ(app.composed_text, "out");
  undo(app);
  EXPECT_TRUE(app.plots[0].text == block_of('f'));
}

#if defined(QM_HISTORY_CHECKS) || !defined(NDEBUG)
TEST(HistoryDeathTest, AChangeThatWasNotMarkedStopsTheNextPush) {
  EditorApp app = make_editor_app(AppSettings{});
  push_snapshot(app);
  app.composed_text = "typed without a new revision";
  EXPECT_DEATH(push_snapshot(app), "a text changed without a new revision");
}
#endif

}  // namespace
}  // namespace qm
