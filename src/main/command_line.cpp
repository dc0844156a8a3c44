/*
 * Turns the program's arguments into a CommandLine, builds the texts printed for help, version and
 * a failed command line, and loads the named document into a new editor at start-up.
 * parse_command_line decides the action; for Run its file goes to load_start_document, which
 * records the path through absolute_document_path.
 */
#include "main/command_line.hpp"

#include <system_error>
#include <utility>

#include "core/history.hpp"
#include "document/document_file.hpp"
#include "document/file_commands.hpp"
#include "files/files.hpp"

#ifndef QM_VERSION
#error "QM_VERSION must be defined by the build"
#endif

namespace qm {

std::string_view program_version() { return QM_VERSION; }

CommandLine parse_command_line(std::span<const std::string_view> arguments) {
  CommandLine result;
  bool options_ended = false;
  for (const std::string_view argument : arguments) {
    // A lone "-" has size 1 and so counts as a file name. Once "--" has been seen nothing is an
    // option, so ["--", "--help"] gives Run with the file "--help".
    const bool is_option = !options_ended && argument.size() > 1 && argument.front() == '-';
    if (is_option) {
      if (argument == "--") {
        options_ended = true;
      } else if (argument == "--help" || argument == "-h") {
        return {.action = CommandLine::Action::ShowHelp, .file = {}, .error = {}};
      } else if (argument == "--version") {
        return {.action = CommandLine::Action::ShowVersion, .file = {}, .error = {}};
      } else {
        return {.action = CommandLine::Action::Fail,
                .file = {},
                .error = "unknown option '" + std::string(argument) + "'"};
      }
      // Only "--" reaches here, because every other option branch has already returned.
      continue;
    }
    // The second file name fails at once, so in ["a", "b", "--help"] the help is never reached and
    // the result is Fail.
    if (result.file) {
      return {.action = CommandLine::Action::Fail,
              .file = {},
              .error = "more than one file given ('" + std::string(argument) + "')"};
    }
    // On POSIX systems the bytes are the system's own file name, which no conversion could make
    // more exact; on Windows the arguments arrive as UTF-8.
    result.file = path_from_utf8(argument);
  }
  return result;
}

std::string usage_text() {
  return "Usage: quillmere [OPTION]... [FILE]\n"
         "Drafts a story from short plot fragments. Opens FILE, a .qmdf document, when given;\n"
         "otherwise starts with a new document.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "      --         treat every later argument as a file name\n"
         "\n"
         "Exit status is 0 on success and 2 for a wrong command line.\n";
}

std::string version_text() { return "quillmere " + std::string(program_version()) + "\n"; }

std::string command_line_error_text(const CommandLine& command_line) {
  return "quillmere: " + command_line.error + "\nTry 'quillmere --help' for more information.\n";
}

std::filesystem::path absolute_document_path(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error) return file;
  // Only "." is dropped: removing ".." lexically could name another file behind a symbolic link.
  std::filesystem::path cleaned;
  // Iterating yields the root and then each component. With the working folder /work,
  // "./notes/./a.qmdf" is first made /work/./notes/./a.qmdf and then becomes /work/notes/a.qmdf.
  for (const auto& part : absolute) {
    if (part == ".") continue;
    cleaned /= part;
  }
  return cleaned;
}

std::expected<void, std::string> load_start_document(EditorApp& app,
                                                     const std::filesystem::path& file) {
  // Nothing in app changes until the load has succeeded, which is how a failed load leaves app as
  // it was. The history is cleared after the install, so it ends empty whatever the install
  // recorded.
  auto loaded = load_document(file);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  install_document(app, std::move(loaded->data));
  app.current_path = absolute_document_path(file);
  app.current_file = loaded->file;
  app.is_modified = false;
  clear_history(app);
  return {};
}

}  // namespace qm
