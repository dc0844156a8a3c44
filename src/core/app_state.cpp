#include "core/app_state.hpp"

namespace qm {

EditorApp make_editor_app(const AppSettings& settings) {
  EditorApp app;
  app.font_size = settings.font_size;
  app.font_choice = settings.font_choice;
  return app;
}

}  // namespace qm
