// The program's command line, and the document it names loaded as the start-up document. Kept
// apart from the entry point so that both can be tested without a window.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/app_state.hpp"

namespace qm {

// The program's version, from the build's project version.
std::string_view program_version();

// What the command line asks for.
struct CommandLine {
  enum class Action {
    Run,          // open the window, with `file` loaded when there is one
    ShowHelp,     // print usage_text() to standard output and exit with status 0
    ShowVersion,  // print version_text() to standard output and exit with status 0
    Fail,         // print `error` and the hint to standard error and exit with status 2
  };
  Action action = Action::Run;
  // The document to open at start-up, exactly as given.
  std::optional<std::filesystem::path> file;
  // What was wrong with the command line, for Fail: one line without its line feed.
  std::string error;

  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// Reads the arguments after the program's name, left to right. "--help" (or "-h") and
// "--version" act at once, whatever follows; any other argument beginning with "-" (other than
// "-" itself) is an unknown option; "--" makes every later argument a file name; more than one
// file name is an error.
CommandLine parse_command_line(std::span<const std::string_view> arguments);

// The usage text, ending in a line feed.
std::string usage_text();
// "quillmere <version>" and a line feed.
std::string version_text();
// What the program prints to standard error for a failed command line: the error and a hint at
// --help, each on a line of its own.
std::string command_line_error_text(const CommandLine& command_line);

// The exit status for a command line that is not run.
inline constexpr int COMMAND_LINE_ERROR_STATUS = 2;

// `file` made absolute against the working folder, without its "." components; as given when
// the working folder is unknown. On Windows, whose own path handling takes ".." by the name,
// without those either.
std::filesystem::path absolute_document_path(const std::filesystem::path& file);

// Replaces the document of a freshly made `app` with the file's, as a start rather than an edit:
// the loaded plots and output text, next_id by the file format's rule, current_path the absolute
// path, unmodified and with empty histories. On failure returns read_document's error and leaves
// `app` as it was.
std::expected<void, std::string> load_start_document(EditorApp& app,
                                                     const std::filesystem::path& file);

}  // namespace qm
