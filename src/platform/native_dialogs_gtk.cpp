#include "platform/native_dialogs_gtk.hpp"

#include <gtk/gtk.h>

#include <clocale>
#include <string>
#include <system_error>

namespace qm {
namespace {

// GTK is initialised once, when a dialog is first needed; a program that never opens one never
// pays for it. The program took the user's locale at start, all but its numbers; gtk_init would
// take the numbers' too, which turns the decimal point of every C number format into a comma in
// some languages.
bool gtk_ready() {
  static const bool ready = [] {
    gtk_disable_setlocale();
    const bool ok = gtk_init_check(nullptr, nullptr) != FALSE;
    std::setlocale(LC_NUMERIC, "C");
    return ok;
  }();
  return ready;
}

// The dialog is gone only once GTK has handled the events its closing queued.
void settle_gtk() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

bool is_folder(const char* path) {
  std::error_code error;
  return path != nullptr && std::filesystem::is_directory(path, error);
}

}  // namespace

GtkFileChooserNative* new_file_chooser(const FileDialogRequest& request) {
  if (!gtk_ready()) return nullptr;
  const bool save = request.kind == FileDialogRequest::Kind::Save;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  if (dialog == nullptr) return nullptr;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);

  GtkFileFilter* filter = gtk_file_filter_new();  // the chooser takes it over
  gtk_file_filter_set_name(filter, request.filter_name.c_str());
  gtk_file_filter_add_pattern(filter, ("*." + request.filter_extension).c_str());
  gtk_file_chooser_add_filter(chooser, filter);
  gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.offered_name.empty())
      gtk_file_chooser_set_current_name(chooser, request.offered_name.c_str());
  }
  return dialog;
}

std::optional<std::filesystem::path> show_native_file_dialog(const FileDialogRequest& request) {
  GtkFileChooserNative* dialog = new_file_chooser(request);
  if (dialog == nullptr) return std::nullopt;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  std::optional<std::filesystem::path> chosen;
  // Everything but an accept counts as cancelled: Escape, closing, a dialog that failed.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
      chosen = std::filesystem::path(file);
      g_free(file);
    }
  }
  g_object_unref(dialog);
  settle_gtk();
  return chosen;
}

bool ask_to_replace(std::string_view file_name) {
  if (!gtk_ready()) return false;
  const std::string question =
      "「" + std::string(file_name) + "」は既に存在します。置き換えますか？";
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "キャンセル", GTK_RESPONSE_CANCEL, "置き換える",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_window_set_title(GTK_WINDOW(dialog), "Quillmere");
  // Everything but 置き換える keeps the file: Escape, closing the box.
  const bool replace = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(dialog);
  settle_gtk();
  return replace;
}

std::optional<std::filesystem::path> user_documents_folder() {
  // The user may have moved the folder since the last dialog.
  g_reload_user_special_dirs_cache();
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (is_folder(documents)) return std::filesystem::path(documents);
  const char* home = g_get_home_dir();
  if (is_folder(home)) return std::filesystem::path(home);
  return std::nullopt;
}

}  // namespace qm
