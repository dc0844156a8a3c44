// The file dialogs as the program makes them, looked at in-process on a real display (ctest runs
// this on a private Xvfb): the labels GTK gives their buttons in the user's language, and the
// numbers of a session whose language writes a decimal comma. The locale is taken as main takes
// it; the locales are the ones scripts/install-deps.sh generates.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <locale.h>
#include <xcb/xcb.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "document/document_file.hpp"
#include "platform/native_dialogs_gtk.hpp"
#include "platform/user_locale.hpp"

extern char** environ;

namespace qm {
namespace {

// Whether a test of this process has made a dialog, and so started GTK.
bool gtk_started = false;

class FileDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GTK's own dialog, in this process: a portal's would be another program's window. Without
    // the rest GTK looks for an accessibility bus, a settings daemon and a session bus, none of
    // which a test machine has.
    ::unsetenv("GTK_USE_PORTAL");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  }

  ~FileDialogs() override { std::setlocale(LC_ALL, "C"); }

  // Starts a session as a desktop does for a user of `lang`: LANG alone names the language, no
  // LANGUAGE or LC_ variable overrides it; then takes the locale as main does. Skips the test
  // (see IsSkipped) when the system lacks the locale or no X display answers.
  void start_session(const char* lang) {
    if (locale_t probe = ::newlocale(LC_ALL_MASK, lang, nullptr)) {
      ::freelocale(probe);
    } else {
      GTEST_SKIP() << lang << " is not installed: run scripts/install-deps.sh";
    }
    xcb_connection_t* display = xcb_connect(nullptr, nullptr);
    const bool no_display = xcb_connection_has_error(display) != 0;
    xcb_disconnect(display);
    if (no_display) GTEST_SKIP() << "no X display: ctest runs this test on Xvfb";

    std::vector<std::string> overrides{"LANGUAGE"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, "LC_", 3) == 0)
        overrides.emplace_back(*entry, std::strcspn(*entry, "="));
    }
    for (const std::string& name : overrides) ::unsetenv(name.c_str());
    ::setenv("LANG", lang, 1);
    take_user_locale();
  }
};

FileDialogRequest save_request() {
  return {.kind = FileDialogRequest::Kind::Save,
          .filter_name = "QMDF",
          .filter_extension = "qmdf",
          .folder = "/tmp",
          .offered_name = "untitled.qmdf"};
}

FileDialogRequest open_request() {
  return {.kind = FileDialogRequest::Kind::Open,
          .filter_name = "QMDF",
          .filter_extension = "qmdf",
          .folder = "/tmp",
          .offered_name = {}};
}

struct ButtonLabels {
  std::string accept;
  std::string cancel;
};

void settle_gtk() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

std::string button_label(GtkDialog* dialog, GtkResponseType response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
  if (button == nullptr || !GTK_IS_BUTTON(button)) return "(no button)";
  const char* label = gtk_button_get_label(GTK_BUTTON(button));
  return label != nullptr ? label : "(no label)";
}

// Shows the chooser the program would show for `request` and reads its buttons off the window
// GTK made for it; nothing when no such window showed.
std::optional<ButtonLabels> shown_buttons(const FileDialogRequest& request) {
  GtkFileChooserNative* chooser = new_file_chooser(request);
  gtk_started = true;
  if (chooser == nullptr) {
    ADD_FAILURE() << "GTK did not start on the display " << std::getenv("DISPLAY");
    return std::nullopt;
  }
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  std::optional<ButtonLabels> labels;
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window != nullptr; window = window->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(window->data) &&
        gtk_widget_get_visible(GTK_WIDGET(window->data))) {
      GtkDialog* dialog = GTK_DIALOG(window->data);
      labels = ButtonLabels{button_label(dialog, GTK_RESPONSE_ACCEPT),
                            button_label(dialog, GTK_RESPONSE_CANCEL)};
    }
  }
  g_list_free(windows);
  gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
  g_object_unref(chooser);
  settle_gtk();
  if (!labels) ADD_FAILURE() << "GTK showed no file chooser window of its own";
  return labels;
}

// First in the file: GTK starts once per process, and only the start could take the locale's
// numbers. ctest runs the tests of this file in one process, in this order.
TEST_F(FileDialogs, AGermanSessionKeepsNumbersWithAPointAfterTheDialogsStart) {
  start_session("de_DE.UTF-8");
  if (IsSkipped()) return;
  if (gtk_started) GTEST_SKIP() << "GTK was started by an earlier test: run this one first";
  ASSERT_TRUE(shown_buttons(save_request()));

  EXPECT_STREQ(std::localeconv()->decimal_point, ".");
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 20.5);
  EXPECT_STREQ(text, "20.5");
  EXPECT_EQ(std::strtod("20,5", nullptr), 20.0);

  // The files' numbers do not depend on the numbers' locale at all: the same bytes, and the same
  // values read back, when a library did set a comma-decimal one.
  const AppSettings settings{20.5f, FontChoice::Meiryo};
  const SaveData document{{{1234567, "a"}, {0, "b"}}, "a"};
  const std::string settings_text = write_settings(settings);
  const std::string document_text = write_document(document);
  EXPECT_NE(settings_text.find("\"font_size\": 20.5,"), std::string::npos) << settings_text;
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), "de_DE.UTF-8");
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(write_settings(settings), settings_text);
  EXPECT_EQ(parse_settings(settings_text), settings);
  EXPECT_EQ(write_document(document), document_text);
  EXPECT_EQ(parse_document(document_text), document);
}

// GTK's labels come from its catalogue in the locale's language, so a program that never took
// the user's locale shows "_Cancel" and "_Save" to a Japanese user.
TEST_F(FileDialogs, AJapaneseSessionShowsGtksJapaneseButtons) {
  start_session("ja_JP.UTF-8");
  if (IsSkipped()) return;
  const struct {
    const char* kind;
    FileDialogRequest request;
    const char* accept;
  } cases[] = {
      {"save", save_request(), "保存(_S)"},
      {"open", open_request(), "開く(_O)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto labels = shown_buttons(c.request);
    ASSERT_TRUE(labels);
    EXPECT_EQ(labels->accept, c.accept);
    EXPECT_EQ(labels->cancel, "キャンセル(_C)");
  }
}

}  // namespace
}  // namespace qm
