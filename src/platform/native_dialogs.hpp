// The system's own file dialogs and Documents folder. On Linux (native_dialogs_gtk.cpp): GTK 3's
// native file chooser (the desktop's portal dialog where one runs, GTK's own dialog elsewhere) and
// the XDG documents directory. On Windows (native_dialogs_windows.cpp): the common item dialogs
// and the known folder for documents.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/system_services.hpp"

namespace qm {

// Shows the dialog of `request` and waits until it is gone. The dialog has no owner window and
// nothing set beyond the request's one filter, folder and offered name, so its title and labels
// are the system's own, in the user's language. A save dialog asks before replacing an existing
// file. The chosen path, or nothing when the dialog was cancelled or could not be shown.
// - Linux: GTK is loaded and set up on the first call, keeping the "C" number format; where it
//   cannot be, no dialog shows.
// - Windows: COM is set up for the call on this thread, apartment-threaded, and released after.
std::optional<std::filesystem::path> show_native_file_dialog(const FileDialogRequest& request);

// The question whether to replace the existing file `file_name`: 「NAME」は既に存在します。
// 置き換えますか？ with 置き換える and キャンセル, キャンセル the default. True for 置き換える.
// Everything but 置き換える (Escape, closing the box, a box that cannot be shown) keeps the file.
bool ask_to_replace(std::string_view file_name);

// The user's Documents folder, looked up afresh at each call; nothing when it is not a folder.
// - Linux: as the desktop names it; the home folder when none is set or it does not exist (many
//   systems name none). Nothing where GTK cannot be loaded, since no dialog could open there.
// - Windows: the known folder for documents, wherever the user has moved it; no other folder
//   stands in.
std::optional<std::filesystem::path> user_documents_folder();

}  // namespace qm
