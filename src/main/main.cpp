// Quillmere's entry: reads the command line and the settings, opens the one window and runs frames
// until it closes.
// On Windows SDL's own entry point runs first and hands main the command line as UTF-8 from the
// system's UTF-16 one, where the C runtime would give it in the ANSI code page; elsewhere this
// changes nothing.
#include <SDL.h>

#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "core/error_line.hpp"
#include "core/settings.hpp"
#include "files/app_paths.hpp"
#include "imgui.h"
#include "main/command_line.hpp"
#include "platform/font_book.hpp"
#include "platform/icon.hpp"
#include "platform/native_dialogs.hpp"
#include "platform/side_files.hpp"
#include "platform/user_locale.hpp"
#include "platform/window.hpp"
#include "recovery/recovery_keeper.hpp"
#include "views/frame_cycle.hpp"
#include "views/style.hpp"

int main(int argc, char** argv) {
  qm::take_user_locale();
  // Read before anything touches the display, so --help and --version work without one.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const qm::CommandLine command_line = qm::parse_command_line(arguments);
  switch (command_line.action) {
    case qm::CommandLine::Action::Run: break;
    case qm::CommandLine::Action::ShowHelp: std::fputs(qm::usage_text().c_str(), stdout); return 0;
    case qm::CommandLine::Action::ShowVersion:
      std::fputs(qm::version_text().c_str(), stdout);
      return 0;
    case qm::CommandLine::Action::Fail:
      std::fputs(qm::command_line_error_text(command_line).c_str(), stderr);
      return qm::COMMAND_LINE_ERROR_STATUS;
  }

  qm::EditorApp app;
  qm::RecoveryKeeper recovery(qm::recovery_folder(), qm::wake_main_window, qm::write_error_line);
  // A modal dialog blocks the frames: the document as it stands goes to the recovery copy first.
  const auto in_modal_dialog = [&](auto&& show) {
    recovery.before_dialog(app, qm::frame_time_ms());
    qm::before_modal_dialog();
    auto result = show();
    qm::recover_from_modal_dialog();
    recovery.after_dialog();
    return result;
  };
  const qm::Services services{
      .settings_file = qm::settings_path(),
      .file_dialog =
          [&](const qm::FileDialogRequest& request) {
            return in_modal_dialog([&] { return qm::show_native_file_dialog(request); });
          },
      .confirm_replace =
          [&](std::string_view file_name) {
            return in_modal_dialog([&] { return qm::ask_to_replace(file_name); });
          },
      .documents_folder = qm::user_documents_folder,
      .error_line = qm::write_error_line,
      .open_side_file = [](std::string_view name) { qm::open_side_file(name); },
  };
  const qm::AppSettings settings = qm::load_settings(services.settings_file);

  qm::WindowOptions options{
      .title = "Quillmere",
      .screen_fraction = 0.7f,
      .min_width = 800,
      .min_height = 600,
      .icon = qm::decode_image(qm::embedded_icon()),
      .background = qm::colors::PANEL_FILL,
  };

  qm::FontBook fonts;
  const auto result = qm::run_main_window(
      options, {
                   .on_created =
                       [&] {
                         qm::configure_toolkit(ImGui::GetIO());
                         fonts.install(settings.font_choice);
                         app = qm::make_editor_app(settings);
                         if (command_line.file) {
                           const auto loaded = qm::load_start_document(app, *command_line.file);
                           if (!loaded) {
                             services.error_line("Load error: " + loaded.error());
                           }
                         }
                         recovery.start(app);
                       },
                   .on_frame =
                       [&](qm::FrameInput& input, qm::FrameOutput& output) {
                         // The commands refuse on their own; this catches what drawing ran into.
                         try {
                           qm::FrameHost host{input, output, fonts, services, &recovery};
                           qm::run_frame(app, host);
                         } catch (const std::bad_alloc&) {
                           services.error_line("Memory error: frame");
                           qm::end_failed_frame();
                         }
                       },
                   .on_session_end =
                       [&] { recovery.session_ends(app, qm::frame_time_ms()); },
               });
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    return 1;
  }
  // The window closed as the user asked, with nothing unsaved or after choosing to drop it.
  recovery.finish();
  return 0;
}
