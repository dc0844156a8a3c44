// The system's own file dialogs and Documents folder. On Linux: GTK 3's native file chooser
// (the desktop's portal dialog where one runs, GTK's own dialog elsewhere) and the XDG
// documents directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/services.hpp"

// GTK's type, named here so that only the dialogs' source and their test include GTK.
struct _GtkFileChooserNative;
using GtkFileChooserNative = _GtkFileChooserNative;

namespace qm {

// Shows the dialog of `request` and waits until it is gone. GTK is set up on the first call,
// keeping the "C" number format. A save dialog asks before replacing an existing file. The
// chosen path, or nothing when the dialog was cancelled or could not be shown.
std::optional<std::filesystem::path> show_native_file_dialog(const FileDialogRequest& request);

// The file chooser that show_native_file_dialog runs for `request`, made but not shown, or nothing
// when GTK cannot start. The caller owns it (g_object_unref). GTK makes its window, whose buttons
// carry GTK's own labels in the user's language, when it is shown.
GtkFileChooserNative* new_file_chooser(const FileDialogRequest& request);

// The question whether to replace the existing file `file_name`: 「NAME」は既に存在します。
// 置き換えますか？ with 置き換える and キャンセル, キャンセル the default. True for 置き換える.
bool ask_to_replace(std::string_view file_name);

// The user's Documents folder as the desktop names it; the home folder when none is set or it
// does not exist (many systems name none); nothing when neither is a folder.
std::optional<std::filesystem::path> user_documents_folder();

}  // namespace qm
