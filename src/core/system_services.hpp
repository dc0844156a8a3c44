// What the commands need from the system besides files: where settings live, the native file
// dialogs, the user's Documents folder, the standard error stream, the opener of side files and
// the clipboard. The window fills them with the real ones; tests fill them with scripted fakes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// A save or open dialog for one file with one named filter.
struct FileDialogRequest {
  enum class Kind { Save, Open };
  Kind kind = Kind::Save;
  std::string filter_name;       // "QMDF"
  std::string filter_extension;  // "qmdf", without the dot
  std::filesystem::path folder;  // where the dialog opens
  std::string offered_name;      // empty: none
};

struct Services {
  // Where the settings file lives; nothing: settings are not kept.
  std::optional<std::filesystem::path> settings_file;
  // Shows a dialog and waits for it: the chosen path, or nothing when it was cancelled or could
  // not be shown. A save dialog asks before replacing an existing file.
  std::function<std::optional<std::filesystem::path>(const FileDialogRequest&)> file_dialog;
  // Asks whether to replace the existing file `file_name` (a name, no folder), which the user did
  // not name in full: true for replace. Missing, nothing is replaced.
  std::function<bool(std::string_view file_name)> confirm_replace;
  // The user's Documents folder, looked up at each call; nothing when it cannot be determined.
  std::function<std::optional<std::filesystem::path>()> documents_folder;
  // Writes one line (a line feed is added) to the standard error stream.
  std::function<void(std::string_view)> error_line;
  // Opens a side file ("ReadME.txt", "LICENSE") with the desktop's application; never waits.
  std::function<void(std::string_view)> open_side_file;
};

// The system clipboard as the views reach it through the toolkit. Either part may be left empty,
// which makes the commands that need it do nothing.
struct Clipboard {
  // Hands text to the clipboard (the toolkit's per-frame output).
  std::function<void(std::string_view)> set_text;
  // The clipboard's Unicode text as UTF-8, read now; nothing when it cannot be read.
  std::function<std::optional<std::string>()> get_text;
};

}  // namespace qm
