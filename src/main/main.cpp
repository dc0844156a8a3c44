// Quillmere's entry: reads the settings, opens the one window and runs frames until it closes.
#include <cstdio>

#include "core/app_state.hpp"
#include "core/settings.hpp"
#include "platform/app_paths.hpp"
#include "platform/font_book.hpp"
#include "platform/icon.hpp"
#include "platform/native_dialogs.hpp"
#include "platform/side_files.hpp"
#include "platform/window.hpp"
#include "views/frame_cycle.hpp"
#include "views/style.hpp"

int main() {
  const qm::Services services{
      .settings_file = qm::settings_path(),
      .file_dialog =
          [](const qm::FileDialogRequest& request) {
            auto chosen = qm::show_native_file_dialog(request);
            qm::recover_from_modal_dialog();
            return chosen;
          },
      .documents_folder = qm::user_documents_folder,
      .error_line =
          [](std::string_view line) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
          },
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

  qm::EditorApp app;
  qm::FontBook fonts;
  const auto result =
      qm::run_main_window(options, {
                                       .on_created =
                                           [&] {
                                             qm::configure_toolkit(ImGui::GetIO());
                                             fonts.install(settings.font_choice);
                                             app = qm::make_editor_app(settings);
                                           },
                                       .on_frame =
                                           [&](qm::FrameInput& input, qm::FrameOutput& output) {
                                             qm::FrameHost host{input, output, fonts, services};
                                             qm::run_frame(app, host);
                                           },
                                   });
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
