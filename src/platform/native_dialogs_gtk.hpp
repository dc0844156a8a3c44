// The GTK side of the file dialogs, for the test that reads the choosers' labels in-process.
#pragma once

#include "platform/native_dialogs.hpp"

// GTK's type, named here so that only the dialogs' source and their test include GTK.
struct _GtkFileChooserNative;
using GtkFileChooserNative = _GtkFileChooserNative;

namespace qm {

// The file chooser that show_native_file_dialog runs for `request`, made but not shown, or nothing
// when GTK cannot start. The caller owns it (g_object_unref). GTK makes its window, whose buttons
// carry GTK's own labels in the user's language, when it is shown.
GtkFileChooserNative* new_file_chooser(const FileDialogRequest& request);

}  // namespace qm
