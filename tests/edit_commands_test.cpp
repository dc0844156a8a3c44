/*
 * Tests the edit commands that cut, copy and paste a character range of a text named by its key,
 * together with the lookups they rely on. Each test builds an EditorApp with `with_plots`, runs a
 * command against a RecordingClipboard's `clipboard()`, and then checks four things: the text,
 * what was handed to the clipboard, the undo stack and `is_modified`. Ranges count characters
 * rather than bytes, are put in order, and are clamped to the text's length before use.
 */
#include "commands/edit_commands.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/history.hpp"
#include "support/recording_clipboard.hpp"

namespace qm {
namespace {

constexpr TextKey OUTPUT = OUTPUT_TEXT_KEY;
constexpr TextKey NO_SUCH_TEXT = 999;

// The key of the plot at `position`, or a key that names no text past the list.
TextKey key(const EditorApp& app, std::size_t position) {
  // Returning NO_SUCH_TEXT past the end lets tests name a plot that is gone without indexing out
  // of bounds.
  return position < app.plots.size() ? app.plots[position].version.key : NO_SUCH_TEXT;
}

using FakeClipboard = testing::RecordingClipboard;

// A document whose plots hold `texts` in order, with the ids 0, 1, ...
EditorApp with_plots(std::initializer_list<const char*> texts) {
  EditorApp app;
  // Clearing first means only `texts` are present, whatever a default EditorApp starts with.
  app.plots.clear();
  // The id is the size before the push, so the ids run 0, 1, 2 in order.
  for (const char* text : texts) app.plots.push_back({app.plots.size(), text});
  // This runs once every plot is in place; the tests then read each plot's key through `key()`.
  name_texts(app);
  return app;
}

struct CutCopyCase {
  const char* name;
  CharRange range;
  std::optional<std::string> handed;  // nothing: the command does nothing
  std::string after_cut;
};

// With "あいうえお", the range {2, 99} clamps to {2, 5} and takes うえお. The range {7, 9} clamps to {5,
// 5}, which is empty, so nothing is handed or cut.
TEST(CutAndCopy, TakeTheCharactersOfTheClampedRange) {
  const CutCopyCase cases[] = {
      {"two characters", {1, 3}, "いう", "あえお"},
      {"reversed range", {3, 1}, "いう", "あえお"},
      {"whole text", {0, 5}, "あいうえお", ""},
      {"end past the text", {2, 99}, "うえお", "あい"},
      {"empty range", {2, 2}, std::nullopt, "あいうえお"},
      {"both ends clamp together", {7, 9}, std::nullopt, "あいうえお"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copy runs first on the fresh document and must leave undo and `is_modified` untouched, so
    // the cut that follows starts from the same text.
    FakeClipboard copy_clipboard;
    EditorApp app = with_plots({"あいうえお"});
    copy_selection(app, key(app, 0), c.range, copy_clipboard.clipboard());
    EXPECT_EQ(copy_clipboard.handed,
              (c.handed ? std::vector{*c.handed} : std::vector<std::string>{}));
    EXPECT_TRUE(app.undo_stack.empty());
    EXPECT_FALSE(app.is_modified);

    FakeClipboard cut_clipboard;
    // Cut reports a change exactly when it hands something over, and it hands the same string that
    // copy did.
    EXPECT_EQ(cut_selection(app, key(app, 0), c.range, cut_clipboard.clipboard()),
              c.handed.has_value());
    EXPECT_EQ(cut_clipboard.handed, copy_clipboard.handed);
    EXPECT_EQ(app.plots[0].text, c.after_cut);
    EXPECT_EQ(app.undo_stack.size(), c.handed ? 1u : 0u);
    EXPECT_EQ(app.is_modified, c.handed.has_value());
  }
}

// The system's clipboard stops at a NUL: what it cannot carry is neither copied nor cut, while the
// characters around it still are.
TEST(CutAndCopy, LeaveARangeHoldingANulWhereItIs) {
  using namespace std::string_literals;
  // The `s` literal keeps the embedded NULs, giving four characters: あ, NUL, い, NUL.
  const std::string text = "あ\0い\0"s;
  const CutCopyCase cases[] = {
      {"NUL inside", {0, 3}, std::nullopt, text},     {"NUL alone", {1, 2}, std::nullopt, text},
      {"NUL at the end", {2, 4}, std::nullopt, text}, {"before the NUL", {0, 1}, "あ", "\0い\0"s},
      {"between the NULs", {2, 3}, "い", "あ\0\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorApp app = with_plots({""});
    // The text is set here because `with_plots` takes `const char*`, which would end at the first
    // NUL.
    set_text(app, app.plots[0].text, app.plots[0].version, text);
    FakeClipboard copy_clipboard;
    copy_selection(app, key(app, 0), c.range, copy_clipboard.clipboard());
    const auto handed = c.handed ? std::vector{*c.handed} : std::vector<std::string>{};
    EXPECT_EQ(copy_clipboard.handed, handed);

    FakeClipboard cut_clipboard;
    EXPECT_EQ(cut_selection(app, key(app, 0), c.range, cut_clipboard.clipboard()),
              c.handed.has_value());
    EXPECT_EQ(cut_clipboard.handed, handed);
    EXPECT_EQ(app.plots[0].text, c.after_cut);
    EXPECT_EQ(app.undo_stack.size(), c.handed ? 1u : 0u);
    EXPECT_EQ(app.is_modified, c.handed.has_value());
  }
}

struct PasteCase {
  const char* name;
  CharRange range;
  std::optional<std::string> clipboard;
  std::string after;
};

TEST(Paste, PutsTheClipboardTextInPlaceOfTheClampedRange) {
  // The range {8, 9} clamps to {5, 5}, so the paste appends. An empty clipboard over {1, 3} leaves
  // いう in place rather than deleting it, and ill-formed UTF-8 is refused.
  const PasteCase cases[] = {
      {"at the start", {0, 0}, "X", "Xあいうえお"},
      {"over two characters", {1, 3}, "カキク", "あカキクえお"},
      {"at the end", {5, 5}, "!", "あいうえお!"},
      {"stale range goes to the end", {8, 9}, "!", "あいうえお!"},
      {"CR LF kept", {1, 1}, "a\r\nb\r\n", "あa\r\nb\r\nいうえお"},
      {"unreadable clipboard", {0, 0}, std::nullopt, "あいうえお"},
      {"empty clipboard text", {1, 3}, "", "あいうえお"},
      {"ill-formed UTF-8", {0, 0}, "a\xff", "あいうえお"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorApp app = with_plots({"あいうえお"});
    FakeClipboard fake(c.clipboard);
    // Every case that changes the text ends differently from the original, so comparing against it
    // gives the expected result.
    const bool changed = c.after != "あいうえお";
    EXPECT_EQ(paste_clipboard(app, key(app, 0), c.range, fake.clipboard()), changed);
    // The clipboard is read exactly once, even when the paste ends up changing nothing.
    EXPECT_EQ(fake.reads, 1);
    EXPECT_TRUE(fake.handed.empty());
    EXPECT_EQ(app.plots[0].text, c.after);
    EXPECT_EQ(app.undo_stack.size(), changed ? 1u : 0u);
    EXPECT_EQ(app.is_modified, changed);
  }
}

// A cut of {0, 1} turns "cd" into "d" and hands over "c". A paste of "X" over {1, 2} turns "gh"
// into "gX". A copy of {1, 2} from "ef" hands over "f". Paste hands nothing, so only "c" and "f"
// are recorded.
TEST(EditCommands, ActOnTheGivenFieldOnly) {
  FakeClipboard fake("X");
  EditorApp app = with_plots({"ab", "cd", "ef"});
  app.composed_text = "gh";
  EXPECT_TRUE(cut_selection(app, key(app, 1), {0, 1}, fake.clipboard()));
  EXPECT_TRUE(paste_clipboard(app, OUTPUT, {1, 2}, fake.clipboard()));
  copy_selection(app, key(app, 2), {1, 2}, fake.clipboard());
  EXPECT_EQ(app.plots[0].text, "ab");
  EXPECT_EQ(app.plots[1].text, "d");
  EXPECT_EQ(app.plots[2].text, "ef");
  EXPECT_EQ(app.composed_text, "gX");
  EXPECT_EQ(fake.handed, (std::vector<std::string>{"c", "f"}));
}

TEST(EditCommands, DoNothingOnAFieldThatIsGoneOrWithoutTheClipboardPartTheyNeed) {
  FakeClipboard fake("X");
  EditorApp app = with_plots({"ab"});
  app.composed_text = "cd";
  const EditorApp before = app;
  // With a single plot, `key(app, 1)` names no text; none of the three commands may even read the
  // clipboard.
  EXPECT_FALSE(cut_selection(app, key(app, 1), {0, 1}, fake.clipboard()));
  EXPECT_FALSE(paste_clipboard(app, key(app, 1), {0, 1}, fake.clipboard()));
  copy_selection(app, key(app, 1), {0, 1}, fake.clipboard());
  EXPECT_TRUE(fake.handed.empty());
  EXPECT_EQ(fake.reads, 0);

  // Each command needs only its own half of the clipboard: cut and copy need `set_text`, paste
  // needs `get_text`. Without that half, each does nothing.
  Clipboard no_output = fake.clipboard();
  no_output.set_text = nullptr;
  Clipboard no_input = fake.clipboard();
  no_input.get_text = nullptr;
  EXPECT_FALSE(cut_selection(app, key(app, 0), {0, 1}, no_output));
  copy_selection(app, key(app, 0), {0, 1}, no_output);
  EXPECT_FALSE(paste_clipboard(app, OUTPUT, {0, 1}, no_input));
  EXPECT_TRUE(fake.handed.empty());
  EXPECT_EQ(fake.reads, 0);

  EXPECT_EQ(app.plots, before.plots);
  EXPECT_EQ(app.composed_text, before.composed_text);
  EXPECT_TRUE(app.undo_stack.empty());
}

TEST(EditCommands, OneUndoRestoresTheDocumentAfterCutOrPaste) {
  FakeClipboard fake("X");
  EditorApp app = with_plots({"ab", "cd"});
  app.composed_text = "ef";
  // Pushing a snapshot and undoing it leaves an entry to redo, which the cut below must drop.
  push_snapshot(app);
  undo(app);
  const EditorApp before = app;

  ASSERT_TRUE(cut_selection(app, OUTPUT, {0, 1}, fake.clipboard()));
  EXPECT_TRUE(app.redo_stack.empty());
  ASSERT_TRUE(paste_clipboard(app, key(app, 0), {0, 2}, fake.clipboard()));
  EXPECT_EQ(app.undo_stack.size(), 2u);

  // The first undo takes back only the paste ("X" back to "ab") and keeps the cut output "f". The
  // second undo returns to `before`.
  undo(app);
  EXPECT_EQ(app.plots[0].text, "ab");
  EXPECT_EQ(app.composed_text, "f");
  undo(app);
  EXPECT_EQ(app.plots, before.plots);
  EXPECT_EQ(app.composed_text, before.composed_text);
}

TEST(EditCommands, LeaveTheRecordedSelectionAlone) {
  FakeClipboard fake("X");
  EditorApp app = with_plots({"abc"});
  // The reversed {2, 1} is stored as {1, 2}. The cut takes "b" from "abc". The paste puts "X" over
  // the clamped {1, 2} of "ac". The copy then takes that "X".
  record_context_selection(app, {2, 1});
  cut_selection(app, key(app, 0), context_range(app, key(app, 0)), fake.clipboard());
  paste_clipboard(app, key(app, 0), context_range(app, key(app, 0)), fake.clipboard());
  copy_selection(app, key(app, 0), context_range(app, key(app, 0)), fake.clipboard());
  EXPECT_EQ(app.context_selection, (CharRange{1, 2}));
  EXPECT_EQ(app.plots[0].text, "aX");
  EXPECT_EQ(fake.handed, (std::vector<std::string>{"b", "X"}));
}

TEST(ContextRange, IsTheRecordedSelectionClampedToTheFieldsCurrentText) {
  EditorApp app = with_plots({"あいうえお", "あ"});
  EXPECT_EQ(context_range(app, key(app, 0)), (CharRange{0, 0}));

  // The stored range is put in order, then clamped per field when it is asked for. Against "あ",
  // whose length is 1, it becomes {1, 1}.
  record_context_selection(app, {3, 1});
  EXPECT_EQ(app.context_selection, (CharRange{1, 3}));
  EXPECT_EQ(context_range(app, key(app, 0)), (CharRange{1, 3}));
  EXPECT_EQ(context_range(app, key(app, 1)), (CharRange{1, 1}));
  EXPECT_EQ(context_range(app, OUTPUT), (CharRange{0, 0}));
  // Past the plot list, `key()` names no text, which gives the empty range at 0.
  EXPECT_EQ(context_range(app, key(app, 2)), (CharRange{0, 0}));

  // Shortening the text to two characters clamps {1, 3} to {1, 2}.
  app.plots[0].text = "あい";
  EXPECT_EQ(context_range(app, key(app, 0)), (CharRange{1, 2}));
}

TEST(FindText, FindsAPlotByItsKeyWhereverItMovedAndNothingForAKeyThatIsGone) {
  EditorApp app = with_plots({"a", "b"});
  app.composed_text = "c";
  const TextKey b = key(app, 1);
  // Lookup goes by key, not position, so the swapped plot is found in row 0.
  std::swap(app.plots[0], app.plots[1]);
  EXPECT_EQ(text_of(app, b), &app.plots[0].text);
  EXPECT_EQ(text_of(app, OUTPUT), &app.composed_text);
  EXPECT_EQ(text_of(app, NO_SUCH_TEXT), nullptr);
  EXPECT_EQ(text_of(app, NO_TEXT_KEY), nullptr);
  ASSERT_TRUE(find_text(app, b));
  EXPECT_EQ(&find_text(app, b)->version, &app.plots[0].version);
  app.plots.erase(app.plots.begin());
  EXPECT_FALSE(find_text(app, b));
}

// The search and replace strings are texts the Edit menu reaches, but not the document's.
TEST(EditCommands, OnTheSearchStringsCutAndPasteAreNoDocumentChangeAndPasteOneLine) {
  // The paste below turns both CR LF and a lone LF into one space each and keeps the tab, giving
  // "1 2 3\t4".
  FakeClipboard fake("1\r\n2\n3\t4");
  EditorApp app = with_plots({"abc"});
  app.search_text = "検索";
  app.replace_text = "置換";
  EXPECT_EQ(text_of(app, SEARCH_TEXT_KEY), &app.search_text);
  EXPECT_EQ(text_of(app, REPLACE_TEXT_KEY), &app.replace_text);

  EXPECT_TRUE(cut_selection(app, SEARCH_TEXT_KEY, {0, 1}, fake.clipboard()));
  EXPECT_EQ(app.search_text, "索");
  EXPECT_EQ(fake.handed, std::vector<std::string>{"検"});
  const Revision cut = app.search_version.revision;
  // A cut on the search string still gives it a new revision, though it is no document change.
  EXPECT_NE(cut, 0u);
  EXPECT_TRUE(paste_clipboard(app, REPLACE_TEXT_KEY, {2, 2}, fake.clipboard()));
  EXPECT_EQ(app.replace_text, "置換1 2 3\t4");
  fake.contents = "\r\r";  // nothing left of it on one line
  // A paste that leaves nothing after flattening reports no change and keeps the revision.
  EXPECT_FALSE(paste_clipboard(app, SEARCH_TEXT_KEY, {0, 1}, fake.clipboard()));
  EXPECT_EQ(app.search_text, "索");
  EXPECT_EQ(app.search_version.revision, cut);

  EXPECT_FALSE(app.is_modified);
  EXPECT_TRUE(app.undo_stack.empty());
}

TEST(EditCommands, CutAndPasteGiveTheTextANewRevisionAndCopyDoesNot) {
  FakeClipboard fake("X");
  EditorApp app = with_plots({"abc", "def"});
  // Marking both texts changed gives them revisions of their own to compare against.
  mark_changed(app, app.plots[0].version);
  mark_changed(app, app.plots[1].version);
  const Revision first = app.plots[0].version.revision;
  const Revision second = app.plots[1].version.revision;

  copy_selection(app, key(app, 0), {0, 1}, fake.clipboard());
  EXPECT_EQ(app.plots[0].version.revision, first);
  ASSERT_TRUE(cut_selection(app, key(app, 0), {0, 1}, fake.clipboard()));
  const Revision after_cut = app.plots[0].version.revision;
  EXPECT_NE(after_cut, first);
  ASSERT_TRUE(paste_clipboard(app, key(app, 0), {0, 0}, fake.clipboard()));
  EXPECT_NE(app.plots[0].version.revision, after_cut);
  EXPECT_NE(app.plots[0].version.revision, first);
  EXPECT_EQ(app.plots[1].version.revision, second);  // the other text was not touched
}

// The Edit menu's target stands only while its text is there and unchanged: a selection taken
// in other bytes would cut other characters than those the user selected.
TEST(StandingEditTarget, FallsWhenItsTextIsGoneOrChanged) {
  EditorApp app = with_plots({"abc", "def"});
  EXPECT_FALSE(standing_edit_target(app));

  // The helper sets the target's key and revision, then reports whether it still stands.
  const auto target_on = [&](TextKey text, Revision revision) {
    app.edit_target = FieldSelection{text, {0, 1}, revision};
    return standing_edit_target(app).has_value();
  };
  EXPECT_TRUE(target_on(key(app, 1), app.plots[1].version.revision));
  EXPECT_TRUE(target_on(OUTPUT, app.composed_version.revision));

  std::swap(app.plots[0], app.plots[1]);  // moving a plot does not change its text
  EXPECT_TRUE(target_on(key(app, 0), app.plots[0].version.revision));

  const Revision before = app.plots[0].version.revision;
  // Setting the same bytes keeps the target standing, so a revision taken before remains valid.
  set_text(app, app.plots[0].text, app.plots[0].version, "def");  // the same bytes
  EXPECT_TRUE(target_on(key(app, 0), before));
  set_text(app, app.plots[0].text, app.plots[0].version, "xyz");
  // New bytes make the revision taken before stale, so the target falls.
  EXPECT_FALSE(target_on(key(app, 0), before));

  const TextKey gone = key(app, 1);
  const Revision gone_revision = app.plots[1].version.revision;
  // This removes the plot whose key was taken just before, leaving a key that names nothing.
  app.plots.pop_back();
  EXPECT_FALSE(target_on(gone, gone_revision));
  EXPECT_FALSE(target_on(NO_TEXT_KEY, 0));
}

}  // namespace
}  // namespace qm
