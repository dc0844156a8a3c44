#include "views/output_view.hpp"

#include <algorithm>

#include "imgui.h"
#include "views/edit_menus.hpp"
#include "views/layout.hpp"
#include "views/style.hpp"
#include "views/text_field.hpp"

namespace qm {
namespace {

// The field is as tall as its rows, at least one a line; counting the lines of a long output in
// every frame would cost more than the rest of the frame.
constexpr std::size_t MIN_OUTPUT_ROWS = 60;
constexpr float FIELD_MARGIN = 40.0f;  // the field is this much narrower than the column

}  // namespace

void draw_output_column(EditorApp& app, float width, float font_size) {
  heading("出力テキスト");
  vertical_gap(10.0f);
  ImGui::BeginChild("right_scroll", ImVec2(0.0f, 0.0f));
  push_text_id(app.composed_version.key);
  const FieldReport report =
      multiline_field("##output_field", output_field_text(app),
                      std::max(width - scaled(FIELD_MARGIN), 1.0f), MIN_OUTPUT_ROWS, font_size);
  take_field_report(app, app.composed_version, report);
  field_context_menu(app, app.composed_version.key, report.selection);
  ImGui::PopID();
  ImGui::EndChild();
}

}  // namespace qm
