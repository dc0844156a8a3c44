/*
 * Covers the start-up path from arguments to document. parse_command_line turns the arguments into
 * a CommandLine holding an action, an optional file and an error text, and the error text helpers
 * build the message and exit status for a bad command line. absolute_document_path anchors a
 * relative name to the working folder, and load_start_document reads a file into an EditorApp. The
 * WorkingFolder guard changes the process's current path for one test. A load either replaces the
 * document with an empty history and no pending changes, or reports a one-line error and leaves
 * the app as it was.
 */
#include "main/command_line.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "core/history.hpp"
#include "files/files.hpp"
#include "support/temp_dir.hpp"

namespace qm {
namespace {

using Action = CommandLine::Action;
using testing::TempDir;
using testing::write_bytes;

// Copies the braced list into the vector of views that parse_command_line takes.
CommandLine parse(std::initializer_list<std::string_view> arguments) {
  const std::vector<std::string_view> list(arguments);
  return parse_command_line(list);
}

TEST(CommandLineParsing, NoArgumentsRunsWithTheNewDocument) {
  EXPECT_EQ(parse({}), (CommandLine{.action = Action::Run, .file = {}, .error = {}}));
}

TEST(CommandLineParsing, OneOperandIsTheDocumentExactlyAsGiven) {
  // Operands are taken verbatim, including "-", spaces, non-ASCII names and the empty string.
  for (const std::string_view name : {"story.qmdf", "/abs/物語.qmdf", "-", "a b/c.qmdf", ""}) {
    const CommandLine line = parse({name});
    EXPECT_EQ(line.action, Action::Run) << name;
    ASSERT_TRUE(line.file.has_value()) << name;
    EXPECT_EQ(path_to_utf8(*line.file), name);
  }
}

TEST(CommandLineParsing, HelpAndVersionActAtOnceWhateverFollows) {
  EXPECT_EQ(parse({"--help"}).action, Action::ShowHelp);
  EXPECT_EQ(parse({"-h"}).action, Action::ShowHelp);
  EXPECT_EQ(parse({"--version"}).action, Action::ShowVersion);
  // A help or version option decides the action even with a file before it and an unknown option
  // after it; help given before version wins.
  EXPECT_EQ(parse({"doc.qmdf", "--version", "--bogus"}).action, Action::ShowVersion);
  EXPECT_EQ(parse({"--help", "--version"}).action, Action::ShowHelp);
  // Options are not abbreviated and take no values: a near miss is an error, not a guess.
  EXPECT_EQ(parse({"--vers"}).action, Action::Fail);
  // A value attached with "=" makes the whole argument unknown.
  EXPECT_EQ(parse({"--help=all"}).action, Action::Fail);
}

TEST(CommandLineParsing, UnknownOptionsAndExtraOperandsFailNamingTheArgument) {
  const CommandLine unknown = parse({"--frobnicate", "doc.qmdf"});
  EXPECT_EQ(unknown.action, Action::Fail);
  // On failure no file is kept, even when a valid operand follows, and the message quotes the
  // offending argument.
  EXPECT_FALSE(unknown.file.has_value());
  EXPECT_NE(unknown.error.find("'--frobnicate'"), std::string::npos) << unknown.error;
  EXPECT_EQ(parse({"-x"}).action, Action::Fail);

  const CommandLine two = parse({"a.qmdf", "b.qmdf"});
  EXPECT_EQ(two.action, Action::Fail);
  EXPECT_NE(two.error.find("'b.qmdf'"), std::string::npos) << two.error;

  // A bad command line exits with status 2. The error text puts the program name before the error
  // and adds a hint line, each line ending in a newline.
  EXPECT_EQ(COMMAND_LINE_ERROR_STATUS, 2);
  const std::string text = command_line_error_text(unknown);
  EXPECT_EQ(text,
            "quillmere: " + unknown.error + "\nTry 'quillmere --help' for more information.\n");
}

TEST(CommandLineParsing, DoubleDashMakesLaterArgumentsFileNames) {
  // After "--" even an option's spelling is a file name. A lone "--" runs with the new document,
  // and two operands after it still fail.
  const CommandLine dashed = parse({"--", "--help"});
  EXPECT_EQ(dashed.action, Action::Run);
  ASSERT_TRUE(dashed.file.has_value());
  EXPECT_EQ(path_to_utf8(*dashed.file), "--help");

  EXPECT_EQ(path_to_utf8(*parse({"--", "--"}).file), "--");
  EXPECT_EQ(parse({"--"}), (CommandLine{.action = Action::Run, .file = {}, .error = {}}));
  EXPECT_EQ(parse({"--", "a", "b"}).action, Action::Fail);
}

TEST(CommandLineTexts, VersionAndUsage) {
  // The version is spelled out here, so changing the program's version means changing these
  // expectations too.
  EXPECT_EQ(program_version(), "0.1.0");
  EXPECT_EQ(version_text(), "quillmere 0.1.0\n");
  const std::string usage = usage_text();
  EXPECT_TRUE(usage.starts_with("Usage: quillmere "));
  EXPECT_TRUE(usage.ends_with("\n"));
  for (const std::string_view word : {"--help", "--version", "FILE", "--"})
    EXPECT_NE(usage.find(word), std::string::npos) << word;
}

// Changes the working folder for one test and puts it back.
class WorkingFolder {
 public:
  // Keeps the previous working folder before switching, so the destructor restores it even when an
  // assertion ends the test early.
  explicit WorkingFolder(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  // Copying is deleted so that no two guards restore the same folder.
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  ~WorkingFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

TEST(AbsoluteDocumentPath, ResolvesAgainstTheWorkingFolderKeepingDotDot) {
  const TempDir dir{"qm-command-line"};
  const WorkingFolder here{dir.path()};
  // The folder is read back instead of using dir.path(), because current_path may spell the same
  // folder differently.
  const std::filesystem::path cwd = std::filesystem::current_path();
  EXPECT_EQ(absolute_document_path("a.qmdf"), cwd / "a.qmdf");
  // "." segments are dropped, while ".." is handled differently on each platform below.
  EXPECT_EQ(absolute_document_path("./sub/./a.qmdf"), cwd / "sub" / "a.qmdf");
#ifdef _WIN32
  // Windows itself takes ".." by the name, before it follows any link.
  EXPECT_EQ(absolute_document_path("sub/../a.qmdf"), cwd / "a.qmdf");
#else
  // ".." stays: through a symbolic link it need not lead back to the folder it came from.
  EXPECT_EQ(absolute_document_path("sub/../a.qmdf"), cwd / "sub" / ".." / "a.qmdf");
#endif
#ifdef _WIN32
  const std::filesystem::path absolute = L"C:\\x\\y.qmdf";
#else
  const std::filesystem::path absolute = "/x/y.qmdf";
#endif
  EXPECT_EQ(absolute_document_path(absolute), absolute);
}

// Ids 7 and 3 are out of order, so next_id must come from the largest id: 7 + 1 = 8, not the last
// id or the count.
constexpr std::string_view DOCUMENT =
    R"({"plots": [{"id": 7, "text": "起"}, {"id": 3, "text": "承"}], "composed_text": "起承"})";

// A record as the start-up makes it, with some history, so that the load visibly clears it.
EditorApp started_app() {
  // A snapshot, a redo entry and is_modified give each later check something to see cleared.
  EditorApp app = make_editor_app(AppSettings{});
  app.plots = {PlotFragment{1, "before"}};
  push_snapshot(app);
  app.redo_stack.push_back({{PlotFragment{1, "redo"}}, "r", {}});
  app.is_modified = true;
  return app;
}

TEST(LoadStartDocument, ReplacesTheDocumentAsAFreshStart) {
  const TempDir dir{"qm-command-line"};
  write_bytes(dir / "story.qmdf", std::string(DOCUMENT));
  const WorkingFolder here{dir.path()};

  EditorApp app = started_app();
  // The font size is set before the load to show that the load leaves it alone.
  app.font_size = 31.0f;
  ASSERT_TRUE(load_start_document(app, "story.qmdf").has_value());
  EXPECT_EQ(app.plots, (std::vector<PlotFragment>{{7, "起"}, {3, "承"}}));
  EXPECT_EQ(app.composed_text, "起承");
  EXPECT_EQ(app.next_id, 8u);
  // The relative name is stored made absolute against the working folder.
  EXPECT_EQ(app.current_path, std::filesystem::current_path() / "story.qmdf");
  EXPECT_TRUE(app.current_path->is_absolute());
  EXPECT_FALSE(app.is_modified);
  EXPECT_TRUE(app.undo_stack.empty());
  EXPECT_TRUE(app.redo_stack.empty());
  // Settings are not part of the document.
  EXPECT_EQ(app.font_size, 31.0f);
}

TEST(LoadStartDocument, AnEmptyPlotListStaysEmpty) {
  const TempDir dir{"qm-command-line"};
  write_bytes(dir / "empty.qmdf", R"({"plots": [], "composed_text": ""})");
  EditorApp app = make_editor_app(AppSettings{});
  ASSERT_TRUE(load_start_document(app, dir / "empty.qmdf").has_value());
  EXPECT_TRUE(app.plots.empty());
  // With no plots, next_id stays at 1, the first id to hand out.
  EXPECT_EQ(app.next_id, 1u);
  EXPECT_EQ(app.current_path, dir / "empty.qmdf");
}

TEST(LoadStartDocument, AFailureReportsTheReadersErrorAndChangesNothing) {
  const TempDir dir{"qm-command-line"};
  write_bytes(dir / "broken.qmdf", "{\"plots\": [");
  for (const std::filesystem::path& path :
       {dir / "missing.qmdf", dir / "broken.qmdf", dir.path()}) {
    EditorApp app = started_app();
    const auto before_plots = app.plots;
    const auto result = load_start_document(app, path);
    ASSERT_FALSE(result.has_value()) << path;
    EXPECT_FALSE(result.error().empty());
    // The error holds no line break.
    EXPECT_EQ(result.error().find('\n'), std::string::npos) << result.error();
    EXPECT_EQ(app.plots, before_plots);
    // started_app never sets current_path, so it staying empty shows that the failed path was not
    // recorded.
    EXPECT_FALSE(app.current_path.has_value());
    EXPECT_TRUE(app.is_modified);
    EXPECT_EQ(app.undo_stack.size(), 1u);
    EXPECT_EQ(app.redo_stack.size(), 1u);
  }
}

}  // namespace
}  // namespace qm
