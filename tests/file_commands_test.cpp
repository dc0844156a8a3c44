// New, Save As, Save, Open and the text export, run from the real menu entries and button with a
// scripted file dialog.
#include "document/file_commands.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <vector>
#ifdef _WIN32
#include <winerror.h>
#endif

#include "core/history.hpp"
#include "document/document_file.hpp"
#include "files/files.hpp"
#include "support/frame_driver.hpp"
#include "support/temp_dir.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using testing::FrameDriver;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Per these cases, any extension is replaced by lowercase ".qmdf", only the last one is replaced,
// and a trailing "." counts as an extension. A name made only of a leading-dot part, like ".qmdf",
// has no extension under std::filesystem, so ".qmdf" is appended. Dots in the folder part are
// ignored.
TEST(FileCommands, DocumentExtensionIsExactlyQmdf) {
  const struct {
    const char* chosen;
    const char* written;
  } cases[] = {
      {"/d/story.txt", "/d/story.qmdf"}, {"/d/story.QMDF", "/d/story.qmdf"},
      {"/d/story", "/d/story.qmdf"},     {"/d/story.qmdf", "/d/story.qmdf"},
      {"/d/.qmdf", "/d/.qmdf.qmdf"},     {"/d/my.story.md", "/d/my.story.qmdf"},
      {"/d.x/story", "/d.x/story.qmdf"}, {"/d/物語.txt", "/d/物語.qmdf"},
      {"/d/story.", "/d/story.qmdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_document_extension(c.chosen), fs::path(c.written));
}

// An extension of any kind or case is kept as it is. ".notes" counts as a name without extension,
// so it gets ".txt".
TEST(FileCommands, ExportAddsTxtOnlyToANameWithoutExtension) {
  const struct {
    const char* chosen;
    const char* written;
  } cases[] = {
      {"/d/notes", "/d/notes.txt"},       {"/d/.notes", "/d/.notes.txt"},
      {"/d/notes.md", "/d/notes.md"},     {"/d/export.TXT", "/d/export.TXT"},
      {"/d/story.qmdf", "/d/story.qmdf"}, {"/d.x/notes", "/d.x/notes.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_export_extension(c.chosen), fs::path(c.written));
}

// Every "\n" becomes "\r\n", even when a "\r" already stands before it, so "\r\n" turns into
// "\r\r\n". A lone "\r" is left as it is.
TEST(FileCommands, ExportWritesEveryLineFeedAsCrLfAndChangesNothingElse) {
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"a\n\n---\n\nb", "a\r\n\r\n---\r\n\r\nb"},
      {"end\n", "end\r\n"},
      {"already\r\n", "already\r\r\n"},
      {"起承\n転結", "起承\r\n転結"},
      {"\r", "\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_bytes(c.text), c.bytes);
  // 9 bytes plus 4 added "\r" bytes makes 13.
  EXPECT_EQ(export_bytes("a\n\n---\n\nb").size(), 13u);
}

// The dialog answers from a script and remembers what it was asked; error lines are kept.
class FileMenu : public ::testing::Test {
 protected:
  // The services are replaced before the first frame, so every command the tests run sees the
  // scripted versions.
  FileMenu() {
    Services& services = driver_.services();
    // The folder is read from documents_ at each call, so a test can reset documents_ to act as if
    // there were no Documents folder.
    services.documents_folder = [this]() -> std::optional<fs::path> { return documents_; };
    // Every request is recorded. When no answer is queued, the dialog returns nothing, which the
    // commands treat as a cancelled dialog.
    services.file_dialog = [this](const FileDialogRequest& request) {
      requests_.push_back(request);
      if (answers_.empty()) return std::optional<fs::path>();
      auto answer = answers_.front();
      answers_.pop_front();
      return answer;
    };
    services.error_line = [this](std::string_view line) { errors_.emplace_back(line); };
    // One frame lays out the widgets so the first click can find them.
    driver_.frame();
  }

  // Opens the File drop-down, waits one frame and clicks the entry. A failed ASSERT here only
  // leaves this helper, and the calling test goes on.
  void choose(const char* entry) {
    ASSERT_TRUE(driver_.click("ファイル"));
    driver_.frame();  // a drop-down lays out all its entries from its second frame on
    ASSERT_TRUE(driver_.click(entry));
  }

  // app_ is declared before driver_, which is built from it. dir_ is declared before documents_,
  // which copies its path.
  EditorApp app_;
  FrameDriver driver_{app_};
  TempDir dir_{"qm-file-commands"};
  std::optional<fs::path> documents_ = dir_.path();
  std::deque<std::optional<fs::path>> answers_;
  std::vector<FileDialogRequest> requests_;
  std::vector<std::string> errors_;
};

TEST_F(FileMenu, SaveAsWritesUnderTheFixedNameAndTakesItAsThePath) {
  app_.plots = {{0, "起"}, {7, "結"}};
  set_text(app_, app_.composed_text, app_.composed_version, "起\n結");
  app_.is_modified = true;
  // The user types a ".txt" name, and the extension rule turns it into "story.qmdf".
  answers_.push_back(dir_ / "story.txt");
  choose("名前を付けて保存");
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].kind, FileDialogRequest::Kind::Save);
  EXPECT_EQ(requests_[0].filter_name, "QMDF");
  EXPECT_EQ(requests_[0].filter_extension, "qmdf");
  EXPECT_EQ(requests_[0].folder, dir_.path());
  EXPECT_EQ(requests_[0].offered_name, "untitled.qmdf");
  // The file holds exactly what write_document makes of the plots and the composed text.
  EXPECT_EQ(read_bytes(dir_ / "story.qmdf"), write_document({app_.plots, app_.composed_text}));
  EXPECT_FALSE(fs::exists(dir_ / "story.txt"));
  EXPECT_EQ(app_.current_path, dir_ / "story.qmdf");
  EXPECT_FALSE(app_.is_modified);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FileMenu, CancelledDialogsAndAMissingDocumentsFolderChangeNothing) {
  app_.is_modified = true;
  // No answers are queued, so each of the three dialogs and the export dialog below come back
  // cancelled. Save without a current path asks like Save As.
  for (const char* entry : {"名前を付けて保存", "上書き保存", "ファイルを開く"}) choose(entry);
  ASSERT_TRUE(driver_.click("テキストにエクスポート"));
  EXPECT_EQ(requests_.size(), 4u);
  documents_.reset();
  for (const char* entry : {"名前を付けて保存", "上書き保存", "ファイルを開く"}) choose(entry);
  ASSERT_TRUE(driver_.click("テキストにエクスポート"));
  // Without a Documents folder, no command opens a dialog at all.
  EXPECT_EQ(requests_.size(), 4u) << "no dialog without a Documents folder";
  EXPECT_TRUE(app_.is_modified);
  EXPECT_FALSE(app_.current_path);
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FileMenu, SaveWritesToTheCurrentPathAsItIsOrAsksLikeSaveAs) {
  // The path keeps its ".json" extension. Save writes there without a dialog and without applying
  // the extension rule.
  app_.current_path = dir_ / "opened.json";
  app_.is_modified = true;
  choose("上書き保存");
  EXPECT_TRUE(requests_.empty());
  EXPECT_TRUE(fs::exists(dir_ / "opened.json"));
  EXPECT_FALSE(app_.is_modified);

  app_.current_path.reset();
  // The typed "first" goes through the extension rule, as in Save As.
  answers_.push_back(dir_ / "first");
  choose("上書き保存");
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].offered_name, "untitled.qmdf");
  EXPECT_EQ(app_.current_path, dir_ / "first.qmdf");
}

TEST_F(FileMenu, AFailedSaveWritesOneLineAndKeepsPathAndModifiedState) {
  // A folder already takes the name the rule produces, so the write fails.
  fs::create_directory(dir_ / "taken.qmdf");  // a folder where the file would go
  app_.current_path = dir_ / "kept.qmdf";
  app_.is_modified = true;
  answers_.push_back(dir_ / "taken");
  choose("名前を付けて保存");
  ASSERT_EQ(errors_.size(), 1u);
  // The line is "Save error: " followed by the system's message.
  EXPECT_EQ(errors_[0], "Save error: Is a directory");
  EXPECT_EQ(app_.current_path, dir_ / "kept.qmdf");
  EXPECT_TRUE(app_.is_modified);
}

TEST_F(FileMenu, OpenReplacesTheDocumentAsOneUndoStepAndLeavesItModified) {
  // The ids are out of order and have gaps: 5, 2, 9.
  write_bytes(dir_ / "loaded.json", write_document({{{5, "五"}, {2, "二"}, {9, "九"}}, "out"}));
  app_.plots = {{0, "before"}};
  set_text(app_, app_.composed_text, app_.composed_version, "old");
  push_snapshot(app_);  // an older step stays below the one Open takes
  answers_.push_back(dir_ / "loaded.json");
  choose("ファイルを開く");
  EXPECT_EQ(requests_.at(0).kind, FileDialogRequest::Kind::Open);
  EXPECT_EQ(requests_.at(0).offered_name, "");
  EXPECT_EQ(app_.plots, (std::vector<PlotFragment>{{5, "五"}, {2, "二"}, {9, "九"}}));
  EXPECT_EQ(app_.composed_text, "out");
  // next_id is the largest loaded id plus one (9 + 1), not the number of plots.
  EXPECT_EQ(app_.next_id, 10u);
  EXPECT_EQ(app_.current_path, dir_ / "loaded.json");  // the extension is not touched
  EXPECT_TRUE(app_.is_modified);
  // The older snapshot plus the one Open pushed.
  EXPECT_EQ(app_.undo_stack.size(), 2u);

  // Closing now asks, since Open left the document modified.
  driver_.request_close();
  EXPECT_FALSE(driver_.frame().close_window);
  EXPECT_TRUE(app_.show_unsaved_confirm);

  // Undo restores the plots and text from before Open. current_path is not part of the snapshot,
  // so it stays on the loaded file.
  driver_.tap(SDLK_z, KMOD_LCTRL);
  driver_.frame();
  EXPECT_EQ(app_.plots, (std::vector<PlotFragment>{{0, "before"}}));
  EXPECT_EQ(app_.composed_text, "old");
  EXPECT_EQ(app_.current_path, dir_ / "loaded.json");
}

TEST_F(FileMenu, AFailedOpenWritesOneLineAndLeavesEverythingAsItWas) {
  // Valid JSON followed by extra text, so parsing fails.
  write_bytes(dir_ / "broken.qmdf", R"({"plots": [], "composed_text": ""} trailing)");
  app_.plots = {{0, "mine"}};
  app_.current_path = dir_ / "mine.qmdf";
  answers_.push_back(dir_ / "broken.qmdf");
  // The second Open takes the next answer, a file that does not exist.
  answers_.push_back(dir_ / "missing.qmdf");
  choose("ファイルを開く");
  choose("ファイルを開く");
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_TRUE(errors_[0].starts_with("Load error: trailing characters")) << errors_[0];
#ifdef _WIN32
  EXPECT_EQ(errors_[1], "Load error: " + windows_error_text(ERROR_FILE_NOT_FOUND));
#else
  EXPECT_EQ(errors_[1], "Load error: No such file or directory");
#endif
  EXPECT_EQ(app_.plots, (std::vector<PlotFragment>{{0, "mine"}}));
  EXPECT_EQ(app_.current_path, dir_ / "mine.qmdf");
  // Neither failure pushed a snapshot or changed the modified flag.
  EXPECT_TRUE(app_.undo_stack.empty());
  EXPECT_FALSE(app_.is_modified);
}

TEST_F(FileMenu, NewGivesTheStartUpDocumentWithoutAnUndoStep) {
  app_.plots = {{3, "a"}, {4, "b"}};
  set_text(app_, app_.composed_text, app_.composed_version, "text");
  app_.next_id = 5;
  app_.current_path = dir_ / "a.qmdf";
  app_.search_text = "kept";
  push_snapshot(app_);
  choose("新規作成");
  // New gives one empty plot with id 0 and next_id 1, and clears the path, the modified flag and
  // both history stacks.
  EXPECT_EQ(app_.plots, (std::vector<PlotFragment>{{0, ""}}));
  EXPECT_EQ(app_.composed_text, "");
  EXPECT_EQ(app_.next_id, 1u);
  EXPECT_FALSE(app_.current_path);
  EXPECT_FALSE(app_.is_modified);
  EXPECT_TRUE(app_.undo_stack.empty());
  EXPECT_TRUE(app_.redo_stack.empty());
  // The search text is not part of the document, so New keeps it.
  EXPECT_EQ(app_.search_text, "kept");
  driver_.request_close();
  // With nothing unsaved, a close request closes in the same frame.
  EXPECT_TRUE(driver_.frame().close_window);  // nothing unsaved: no question
}

TEST_F(FileMenu, ExportWritesCrLfBytesAndChangesNothingInTheDocument) {
  set_text(app_, app_.composed_text, app_.composed_version, "a\n\n---\n\nb");
  app_.is_modified = true;
  answers_.push_back(dir_ / "notes");
  ASSERT_TRUE(driver_.click("テキストにエクスポート"));
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].filter_name, "テキストファイル");
  EXPECT_EQ(requests_[0].filter_extension, "txt");
  EXPECT_EQ(requests_[0].offered_name, "export.txt");
  // "notes" has no extension and so gets ".txt". Each line feed is written as CR LF.
  EXPECT_EQ(read_bytes(dir_ / "notes.txt"), "a\r\n\r\n---\r\n\r\nb");
  EXPECT_TRUE(app_.is_modified);
  EXPECT_FALSE(app_.current_path);
  // Export leaves the document state alone: it stays modified, gets no path and pushes no
  // snapshot.
  EXPECT_TRUE(app_.undo_stack.empty());

  fs::create_directory(dir_ / "taken.txt");
  // "taken.txt" already has an extension, so it is used as typed and hits the folder.
  answers_.push_back(dir_ / "taken.txt");
  ASSERT_TRUE(driver_.click("テキストにエクスポート"));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Export error: Is a directory");
}

// The dialog asked about the name the user gave; the name the extension rule makes of it is a
// file the user never saw, so replacing one that exists is asked about first.
TEST_F(FileMenu, ANameTheExtensionRuleMadeIsNotReplacedUnlessTheUserSaysSo) {
  std::vector<std::string> asked;
  bool replace = false;
  // The question gets only the file name, not the full path. The answer is read from replace at
  // call time.
  driver_.services().confirm_replace = [&](std::string_view name) {
    asked.emplace_back(name);
    return replace;
  };
  app_.plots = {{0, "新しい"}};
  write_bytes(dir_ / "story.qmdf", "old story");
  write_bytes(dir_ / "notes.txt", "old notes");

  struct Step {
    const char* command;  // a File-menu entry, or the export button
    const char* typed;
    bool replace;
    std::vector<std::string> asked;
    const char* file;
    bool written;
  };
  const Step steps[] = {
      {"名前を付けて保存", "story", false, {"story.qmdf"}, "story.qmdf", false},
      {"テキストにエクスポート", "notes", false, {"notes.txt"}, "notes.txt", false},
      // Typed in full: the dialog asked already, and nobody asks twice.
      {"テキストにエクスポート", "notes.txt", false, {}, "notes.txt", true},
      {"名前を付けて保存", "story", true, {"story.qmdf"}, "story.qmdf", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.command) + " " + step.typed);
    asked.clear();
    replace = step.replace;
    // The target file is reset to "old" before each step, so a changed content shows that it was
    // written.
    write_bytes(dir_ / step.file, "old");
    answers_.push_back(dir_ / step.typed);
    // Export runs from its button, and the other commands run from the File menu.
    if (std::string_view(step.command) == "テキストにエクスポート")
      ASSERT_TRUE(driver_.click(step.command));
    else
      choose(step.command);
    EXPECT_EQ(asked, step.asked);
    EXPECT_EQ(read_bytes(dir_ / step.file) != "old", step.written);
  }
  EXPECT_TRUE(errors_.empty());
  // The first step was declined and set no path. Only the last step's accepted save set
  // current_path.
  EXPECT_EQ(app_.current_path, dir_ / "story.qmdf");  // only the save that went through
}

}  // namespace
}  // namespace qm
