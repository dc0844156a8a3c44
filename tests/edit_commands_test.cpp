#include "commands/edit_commands.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/history.hpp"

namespace qm {
namespace {

constexpr OutputText OUTPUT{};

// A clipboard that records what it is handed and gives back a fixed text.
struct FakeClipboard {
  explicit FakeClipboard(std::optional<std::string> text = std::nullopt)
      : contents(std::move(text)) {}

  std::vector<std::string> handed;
  std::optional<std::string> contents;
  int reads = 0;

  Clipboard clipboard() {
    return {[this](std::string_view text) { handed.emplace_back(text); },
            [this] {
              ++reads;
              return contents;
            }};
  }
};

// A document whose plots hold `texts` in order, with the ids 0, 1, ...
EditorApp with_plots(std::initializer_list<const char*> texts) {
  EditorApp app;
  app.plots.clear();
  for (const char* text : texts) app.plots.push_back({app.plots.size(), text});
  return app;
}

struct CutCopyCase {
  const char* name;
  CharRange range;
  std::optional<std::string> handed;  // nothing: the command does nothing
  std::string after_cut;
};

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
    FakeClipboard copy_clipboard;
    EditorApp app = with_plots({"あいうえお"});
    copy_selection(app, 0u, c.range, copy_clipboard.clipboard());
    EXPECT_EQ(copy_clipboard.handed,
              (c.handed ? std::vector{*c.handed} : std::vector<std::string>{}));
    EXPECT_TRUE(app.undo_stack.empty());
    EXPECT_FALSE(app.is_modified);

    FakeClipboard cut_clipboard;
    EXPECT_EQ(cut_selection(app, 0u, c.range, cut_clipboard.clipboard()), c.handed.has_value());
    EXPECT_EQ(cut_clipboard.handed, copy_clipboard.handed);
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
    const bool changed = c.after != "あいうえお";
    EXPECT_EQ(paste_clipboard(app, 0u, c.range, fake.clipboard()), changed);
    EXPECT_EQ(fake.reads, 1);
    EXPECT_TRUE(fake.handed.empty());
    EXPECT_EQ(app.plots[0].text, c.after);
    EXPECT_EQ(app.undo_stack.size(), changed ? 1u : 0u);
    EXPECT_EQ(app.is_modified, changed);
  }
}

TEST(EditCommands, ActOnTheGivenFieldOnly) {
  FakeClipboard fake("X");
  EditorApp app = with_plots({"ab", "cd", "ef"});
  app.composed_text = "gh";
  EXPECT_TRUE(cut_selection(app, 1u, {0, 1}, fake.clipboard()));
  EXPECT_TRUE(paste_clipboard(app, OUTPUT, {1, 2}, fake.clipboard()));
  copy_selection(app, 2u, {1, 2}, fake.clipboard());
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
  EXPECT_FALSE(cut_selection(app, 1u, {0, 1}, fake.clipboard()));
  EXPECT_FALSE(paste_clipboard(app, 1u, {0, 1}, fake.clipboard()));
  copy_selection(app, 1u, {0, 1}, fake.clipboard());
  EXPECT_TRUE(fake.handed.empty());
  EXPECT_EQ(fake.reads, 0);

  Clipboard no_output = fake.clipboard();
  no_output.set_text = nullptr;
  Clipboard no_input = fake.clipboard();
  no_input.get_text = nullptr;
  EXPECT_FALSE(cut_selection(app, 0u, {0, 1}, no_output));
  copy_selection(app, 0u, {0, 1}, no_output);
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
  push_snapshot(app);
  undo(app);
  const EditorApp before = app;

  ASSERT_TRUE(cut_selection(app, OUTPUT, {0, 1}, fake.clipboard()));
  EXPECT_TRUE(app.redo_stack.empty());
  ASSERT_TRUE(paste_clipboard(app, 0u, {0, 2}, fake.clipboard()));
  EXPECT_EQ(app.undo_stack.size(), 2u);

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
  record_context_selection(app, {2, 1});
  cut_selection(app, 0u, context_range(app, 0u), fake.clipboard());
  paste_clipboard(app, 0u, context_range(app, 0u), fake.clipboard());
  copy_selection(app, 0u, context_range(app, 0u), fake.clipboard());
  EXPECT_EQ(app.context_selection, (CharRange{1, 2}));
  EXPECT_EQ(app.plots[0].text, "aX");
  EXPECT_EQ(fake.handed, (std::vector<std::string>{"b", "X"}));
}

TEST(ContextRange, IsTheRecordedSelectionClampedToTheFieldsCurrentText) {
  EditorApp app = with_plots({"あいうえお", "あ"});
  EXPECT_EQ(context_range(app, 0u), (CharRange{0, 0}));

  record_context_selection(app, {3, 1});
  EXPECT_EQ(app.context_selection, (CharRange{1, 3}));
  EXPECT_EQ(context_range(app, 0u), (CharRange{1, 3}));
  EXPECT_EQ(context_range(app, 1u), (CharRange{1, 1}));
  EXPECT_EQ(context_range(app, OUTPUT), (CharRange{0, 0}));
  EXPECT_EQ(context_range(app, 2u), (CharRange{0, 0}));

  app.plots[0].text = "あい";
  EXPECT_EQ(context_range(app, 0u), (CharRange{1, 2}));
}

TEST(FieldText, FindsAPlotByPositionOrTheOutputAndNothingPastTheList) {
  EditorApp app = with_plots({"a", "b"});
  app.composed_text = "c";
  EXPECT_EQ(field_text(app, 1u), &app.plots[1].text);
  EXPECT_EQ(field_text(app, OUTPUT), &app.composed_text);
  EXPECT_EQ(field_text(app, 2u), nullptr);
  EXPECT_EQ(field_text(std::as_const(app), 0u), &app.plots[0].text);
}

}  // namespace
}  // namespace qm
