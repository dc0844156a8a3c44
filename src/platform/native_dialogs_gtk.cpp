#include "platform/native_dialogs_gtk.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <clocale>
#include <optional>
#include <string>
#include <system_error>

namespace qm {
namespace {

// Every function of GTK, GLib and GObject that the dialogs call. The program does not link
// GTK: its 30-odd libraries would be loaded and linked at every start (some 20 ms and 5 MB) for
// dialogs that many sessions never open. It is loaded when the first dialog, or the Documents
// folder before it, is needed.
//
// Only functions: GTK's cast macros (GTK_DIALOG() and the like) check types through functions
// of GObject's, so the code below casts itself, between types it knows to be right.
#define QM_GTK_FUNCTIONS(X)                         \
  X(g_free)                                         \
  X(g_get_home_dir)                                 \
  X(g_get_user_special_dir)                         \
  X(g_object_unref)                                 \
  X(g_reload_user_special_dirs_cache)               \
  X(gdk_display_get_default)                        \
  X(gdk_display_get_default_seat)                   \
  X(gdk_display_sync)                               \
  X(gdk_seat_ungrab)                                \
  X(gtk_dialog_add_button)                          \
  X(gtk_dialog_run)                                 \
  X(gtk_dialog_set_default_response)                \
  X(gtk_disable_setlocale)                          \
  X(gtk_events_pending)                             \
  X(gtk_file_chooser_add_filter)                    \
  X(gtk_file_chooser_get_filename)                  \
  X(gtk_file_chooser_native_new)                    \
  X(gtk_file_chooser_set_current_folder)            \
  X(gtk_file_chooser_set_current_name)              \
  X(gtk_file_chooser_set_do_overwrite_confirmation) \
  X(gtk_file_filter_add_pattern)                    \
  X(gtk_file_filter_new)                            \
  X(gtk_file_filter_set_name)                       \
  X(gtk_init_check)                                 \
  X(gtk_main_iteration_do)                          \
  X(gtk_message_dialog_new)                         \
  X(gtk_native_dialog_run)                          \
  X(gtk_widget_destroy)                             \
  X(gtk_window_set_title)

// The functions, each with the type its header declares and the name it has there.
struct Gtk {
#define QM_GTK_MEMBER(name) decltype(&::name) name = nullptr;
  QM_GTK_FUNCTIONS(QM_GTK_MEMBER)
#undef QM_GTK_MEMBER
};

// GTK 3 with its functions, found in it and in the libraries it brought in; nothing when it is
// not installed or lacks one of them.
std::optional<Gtk> load_gtk() {
  // Local: GTK's symbols stay out of the program's own lookups, and the libraries it brings in
  // still find each other as they were linked to. GTK cannot be unloaded, so it never is.
  void* library = ::dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  Gtk gtk;
  bool complete = true;
#define QM_GTK_RESOLVE(name)                                                \
  gtk.name = reinterpret_cast<decltype(gtk.name)>(::dlsym(library, #name)); \
  complete = complete && gtk.name != nullptr;
  QM_GTK_FUNCTIONS(QM_GTK_RESOLVE)
#undef QM_GTK_RESOLVE
  if (!complete) return std::nullopt;
  return gtk;
}

// GTK is loaded once, when the first dialog is needed; when it cannot be, no dialog shows, as
// when GTK cannot start.
const Gtk* loaded_gtk() {
  static const std::optional<Gtk> gtk = load_gtk();
  return gtk ? &*gtk : nullptr;
}

// GTK is initialised once, when a dialog is first needed. The program took the user's locale at
// start, all but its numbers; gtk_init would take the numbers' too, which turns the decimal point
// of every C number format into a comma in some languages.
const Gtk* started_gtk() {
  static const Gtk* const gtk = []() -> const Gtk* {
    const Gtk* loaded = loaded_gtk();
    if (loaded == nullptr) return nullptr;
    loaded->gtk_disable_setlocale();
    const bool ok = loaded->gtk_init_check(nullptr, nullptr) != FALSE;
    std::setlocale(LC_NUMERIC, "C");
    return ok ? loaded : nullptr;
  }();
  return gtk;
}

// The dialog is gone only once GTK has handled the events its closing queued. A grab of the
// pointer that GTK still holds then is a leftover (the name entry's completion list can pop up
// just as the dialog closes, and grabs the pointer); it is let go, and the X server has let go of
// it before the program goes on, or the window would get no clicks.
void settle_gtk(const Gtk& gtk) {
  while (gtk.gtk_events_pending()) gtk.gtk_main_iteration_do(FALSE);
  if (GdkDisplay* display = gtk.gdk_display_get_default()) {
    if (GdkSeat* seat = gtk.gdk_display_get_default_seat(display)) gtk.gdk_seat_ungrab(seat);
    gtk.gdk_display_sync(display);
  }
}

bool is_folder(const char* path) {
  std::error_code error;
  return path != nullptr && std::filesystem::is_directory(path, error);
}

GtkFileChooserNative* new_file_chooser(const Gtk& gtk, const FileDialogRequest& request) {
  const bool save = request.kind == FileDialogRequest::Kind::Save;
  GtkFileChooserNative* dialog = gtk.gtk_file_chooser_native_new(
      nullptr, nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  if (dialog == nullptr) return nullptr;
  auto* chooser = reinterpret_cast<GtkFileChooser*>(dialog);

  GtkFileFilter* filter = gtk.gtk_file_filter_new();  // the chooser takes it over
  gtk.gtk_file_filter_set_name(filter, request.filter_name.c_str());
  gtk.gtk_file_filter_add_pattern(filter, ("*." + request.filter_extension).c_str());
  gtk.gtk_file_chooser_add_filter(chooser, filter);
  gtk.gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
  if (save) {
    gtk.gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.offered_name.empty())
      gtk.gtk_file_chooser_set_current_name(chooser, request.offered_name.c_str());
  }
  return dialog;
}

}  // namespace

GtkFileChooserNative* new_file_chooser(const FileDialogRequest& request) {
  const Gtk* gtk = started_gtk();
  return gtk != nullptr ? new_file_chooser(*gtk, request) : nullptr;
}

std::optional<std::filesystem::path> show_native_file_dialog(const FileDialogRequest& request) {
  const Gtk* gtk = started_gtk();
  if (gtk == nullptr) return std::nullopt;
  GtkFileChooserNative* dialog = new_file_chooser(*gtk, request);
  if (dialog == nullptr) return std::nullopt;
  std::optional<std::filesystem::path> chosen;
  // Everything but an accept counts as cancelled: Escape, closing, a dialog that failed.
  if (gtk->gtk_native_dialog_run(reinterpret_cast<GtkNativeDialog*>(dialog)) ==
      GTK_RESPONSE_ACCEPT) {
    if (gchar* file =
            gtk->gtk_file_chooser_get_filename(reinterpret_cast<GtkFileChooser*>(dialog))) {
      chosen = std::filesystem::path(file);
      gtk->g_free(file);
    }
  }
  gtk->g_object_unref(dialog);
  settle_gtk(*gtk);
  return chosen;
}

bool ask_to_replace(std::string_view file_name) {
  const Gtk* gtk = started_gtk();
  if (gtk == nullptr) return false;
  const std::string question =
      "「" + std::string(file_name) + "」は既に存在します。置き換えますか？";
  GtkWidget* widget = gtk->gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                                  GTK_BUTTONS_NONE, "%s", question.c_str());
  auto* dialog = reinterpret_cast<GtkDialog*>(widget);
  gtk->gtk_dialog_add_button(dialog, "キャンセル", GTK_RESPONSE_CANCEL);
  gtk->gtk_dialog_add_button(dialog, "置き換える", GTK_RESPONSE_ACCEPT);
  gtk->gtk_dialog_set_default_response(dialog, GTK_RESPONSE_CANCEL);
  gtk->gtk_window_set_title(reinterpret_cast<GtkWindow*>(widget), "Quillmere");
  // Everything but 置き換える keeps the file: Escape, closing the box.
  const bool replace = gtk->gtk_dialog_run(dialog) == GTK_RESPONSE_ACCEPT;
  gtk->gtk_widget_destroy(widget);
  settle_gtk(*gtk);
  return replace;
}

std::optional<std::filesystem::path> user_documents_folder() {
  // GLib's lookups need no GTK start; without GTK no dialog could use the folder either.
  const Gtk* gtk = loaded_gtk();
  if (gtk == nullptr) return std::nullopt;
  // The user may have moved the folder since the last dialog.
  gtk->g_reload_user_special_dirs_cache();
  const char* documents = gtk->g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (is_folder(documents)) return std::filesystem::path(documents);
  const char* home = gtk->g_get_home_dir();
  if (is_folder(home)) return std::filesystem::path(home);
  return std::nullopt;
}

}  // namespace qm
