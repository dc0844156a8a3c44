// Commands that run out of memory refuse. Each command is run with its first allocation failing,
// then its second, and so on until it runs through; every failure must leave the record as it was
// and write one line.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/edit_commands.hpp"
#include "commands/generate.hpp"
#include "commands/plot_actions.hpp"
#include "commands/search.hpp"
#include "core/history.hpp"
#include "document/document_file.hpp"
#include "document/file_commands.hpp"
#include "support/failing_allocation.hpp"
#include "support/temp_dir.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using testing::FailingAllocation;
using testing::TempDir;

// One text as the record holds it: its id (0 for the output text), its content, key, revision and
// the address of its frozen buffer. The address takes part in the defaulted equality, so a refused
// command that rebuilt equal bytes in a new buffer still counts as a change.
struct TextState {
  std::uint64_t id = 0;
  std::string text;
  TextKey key = NO_TEXT_KEY;
  Revision revision = 0;
  const std::string* frozen = nullptr;

  friend bool operator==(const TextState&, const TextState&) = default;
};

// One text of a history entry, compared by key, revision and buffer address, so a failure that
// broke the sharing between an entry and the live texts shows up as a difference.
struct EntryText {
  std::uint64_t id = 0;
  TextKey key = NO_TEXT_KEY;
  Revision revision = 0;
  const std::string* bytes = nullptr;

  friend bool operator==(const EntryText&, const EntryText&) = default;
};

// What a refused command leaves as it was: the document down to its texts' revisions and
// history buffers, both histories entry by entry, the counters and the file state.
struct Observed {
  std::vector<TextState> plots;
  TextState output;
  std::vector<std::vector<EntryText>> undo;
  std::vector<std::vector<EntryText>> redo;
  bool is_modified = false;
  std::uint64_t next_id = 0;
  TextKey next_key = 0;
  Revision next_revision = 0;
  std::optional<fs::path> current_path;
  // Only the count of matches is kept, so a command that clears or refills them is seen even when
  // the matches' contents are not compared.
  std::size_t search_matches = 0;

  friend bool operator==(const Observed&, const Observed&) = default;
};

// Flattens each snapshot in order: its plots' texts first, then the composed text with id 0. An
// empty history gives an empty vector.
std::vector<std::vector<EntryText>> entries(const std::deque<HistorySnapshot>& history) {
  std::vector<std::vector<EntryText>> observed;
  for (const HistorySnapshot& entry : history) {
    auto& texts = observed.emplace_back();
    for (const FrozenPlot& plot : entry.plots)
      texts.push_back({plot.id, plot.text.key, plot.text.revision, plot.text.bytes.get()});
    const FrozenText& output = entry.composed_text;
    texts.push_back({0, output.key, output.revision, output.bytes.get()});
  }
  return observed;
}

// Reads addresses through get() rather than copying buffers, so observing allocates only the small
// vectors and leaves every buffer's ownership with the app.
Observed observe(const EditorApp& app) {
  Observed observed;
  for (const PlotFragment& plot : app.plots)
    observed.plots.push_back(
        {plot.id, plot.text, plot.version.key, plot.version.revision, plot.version.frozen.get()});
  observed.output = {0, app.composed_text, app.composed_version.key, app.composed_version.revision,
                     app.composed_version.frozen.get()};
  observed.undo = entries(app.undo_stack);
  observed.redo = entries(app.redo_stack);
  observed.is_modified = app.is_modified;
  observed.next_id = app.next_id;
  observed.next_key = app.next_key;
  observed.next_revision = app.next_revision;
  observed.current_path = app.current_path;
  observed.search_matches = app.search_matches.size();
  return observed;
}

// A record in mid-session: both histories hold entries, most texts are shared with them and one
// was typed into since, so that a push both shares and copies.
EditorApp session() {
  // Built fresh for each attempt, so a half-done change from an earlier failed run never reaches
  // the next one.
  EditorApp app = make_editor_app(AppSettings{});
  app.plots = {{0, "春の雨"}, {1, "夏の海"}, {2, "秋の空"}};
  app.next_id = 3;
  name_texts(app);
  set_text(app, app.composed_text, app.composed_version, "春の雨\n\n---\n\n夏の海");
  push_snapshot(app);
  set_text(app, app.plots[1].text, app.plots[1].version, "夏の山");
  push_snapshot(app);
  set_text(app, app.plots[2].text, app.plots[2].version, "冬の空");
  push_snapshot(app);
  // The undo moves the last push onto the redo history, so both histories hold entries.
  undo(app);
  // Typed after the undo, so the first plot no longer shares its buffer with the history while the
  // other two still do.
  set_text(app, app.plots[0].text, app.plots[0].version, "春の風");
  // Cleared so that a command which marks the record modified shows as a change.
  app.is_modified = false;  // as after a save
  app.current_path = "/nowhere/session.qmdf";
  app.search_text = "の";
  // Two matches, so a command that drops or recounts them changes the observed count.
  app.search_matches.assign(2, SearchMatch{});
  return app;
}

// Splits on newlines. A last line without a newline still counts, and an empty text gives no
// lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct RefusalCase {
  const char* title;
  // The command's name in its line.
  const char* name;
  std::function<void(EditorApp&, const Services&)> run;
  // Makes the record ready for the command, beforehand.
  std::function<void(EditorApp&)> prepare = nullptr;
  // The line the command writes when the allocation fails inside its file operation, which
  // reports that as an error of its own: a load that failed.
  const char* own_line = nullptr;
};

// Each failure must produce exactly one line, counting both standard error and the error_line
// service, and must leave Observed equal to what it was before the run.
TEST(MemoryErrors, EveryCommandRefusesWithOneLineAndLeavesTheRecordAsItWas) {
  const TempDir dir{"qm-memory-errors"};
  testing::write_bytes(dir / "story.qmdf",
                       write_document({{{4, "起"}, {9, "結"}}, "起\n\n---\n\n結"}));
  // What the file dialog hands back. A case's prepare step sets it through choosing().
  std::optional<fs::path> answer;
  std::vector<std::string> error_lines;
  const Services services{
      .settings_file = {},
      .file_dialog = [&](const FileDialogRequest&) { return answer; },
      .confirm_replace = {},
      .documents_folder = [&]() -> std::optional<fs::path> { return dir.path(); },
      .error_line = [&](std::string_view line) { error_lines.emplace_back(line); },
      .open_side_file = {},
  };
  std::vector<std::string> handed;
  const Clipboard clipboard{[&](std::string_view text) { handed.emplace_back(text); },
                            [] { return std::optional<std::string>("貼る"); }};
  // Runs a plot action by setting it as pending and then applying it, the way the views hand it
  // over.
  const auto pending = [](PlotAction action) {
    return [action](EditorApp& app, const Services&) {
      app.pending_plot_action = action;
      apply_plot_action(app);
    };
  };
  const auto replacing = [](const char* replacement) {
    return [replacement](EditorApp& app, const Services&) {
      app.replace_text = replacement;
      replace_all(app);
    };
  };
  // Captures answer by reference, so the path set in prepare is the one the dialog later returns
  // to the command.
  const auto choosing = [&](const char* name) {
    return [&answer, &dir, name](EditorApp&) { answer = dir / name; };
  };

  const RefusalCase cases[] = {
      {"generate", "generate", [](EditorApp& app, const Services&) { generate_document(app); }},
      {"insert", "insert", pending(plot_action::InsertAfter{1})},
      {"insert at the largest id", "insert", pending(plot_action::InsertAfter{0}),
       [](EditorApp& app) { app.next_id = std::numeric_limits<std::uint64_t>::max(); }},
      {"move up", "move", pending(plot_action::MoveUp{2})},
      {"move down", "move", pending(plot_action::MoveDown{0})},
      {"delete", "delete",
       [](EditorApp& app, const Services&) {
         app.pending_delete_id = 1;
         confirm_pending_delete(app);
       }},
      {"replace all, shorter", "replace all", replacing("")},
      {"replace all, longer", "replace all", replacing("のの")},
      {"cut", "cut",
       [&](EditorApp& app, const Services&) {
         cut_selection(app, app.plots[1].version.key, {0, 2}, clipboard);
       }},
      {"paste", "paste",
       [&](EditorApp& app, const Services&) {
         paste_clipboard(app, OUTPUT_TEXT_KEY, {1, 2}, clipboard);
       }},
      {"undo", "undo", [](EditorApp& app, const Services&) { undo(app); }},
      {"redo", "redo", [](EditorApp& app, const Services&) { redo(app); }},
      {"new", "new", [](EditorApp& app, const Services&) { new_document(app); }},
      {"open", "open", open_document, choosing("story.qmdf"), "Load error: Cannot allocate memory"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.title);
    std::size_t n = 0;
    // n grows from 0 until a run gets through without any allocation failing. The bound stops a
    // command whose allocations never end.
    for (;; ++n) {
      ASSERT_LT(n, 100'000u) << "the command never ran through";
      EditorApp app = session();
      if (c.prepare) c.prepare(app);
      // Taken before stderr is captured and before the failing allocator is set up, so observing
      // is never one of the counted allocations.
      const Observed before = observe(app);
      error_lines.clear();
      ::testing::internal::CaptureStderr();
      bool failed = false;
      {
        // The scope closes before the captured output is read and compared, so that work runs with
        // allocation working again.
        const FailingAllocation failing(n);
        c.run(app, services);
        failed = failing.failed();
      }
      std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
      lines.insert(lines.end(), error_lines.begin(), error_lines.end());
      // The run that did not fail is the last one. It must write nothing and must change the
      // record, or every refusal above proved nothing.
      if (!failed) {
        EXPECT_TRUE(lines.empty()) << lines.front();
        EXPECT_FALSE(observe(app) == before) << "the command ran through and did nothing";
        break;
      }
      SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
      ASSERT_EQ(lines.size(), 1u);
      // open may report the failure as its own load error. For example, "Load error: Cannot
      // allocate memory" passes for open, while any other line must be "Memory error: " followed
      // by the command's name.
      if (c.own_line == nullptr || lines[0] != c.own_line) {
        EXPECT_EQ(lines[0], std::string("Memory error: ") + c.name);
      }
      EXPECT_TRUE(observe(app) == before) << "the record changed";
    }
    // n stays 0 only if the very first run got through, which means no failure was ever injected.
    EXPECT_GT(n, 0u) << "the command allocated nothing, so nothing was tried";
  }
}

}  // namespace
}  // namespace qm
