#include "views/output_view.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "imgui.h"
#include "views/edit_menus.hpp"
#include "views/layout.hpp"
#include "views/widgets.hpp"

namespace qm {
namespace {

constexpr std::size_t MIN_OUTPUT_ROWS = 60;
constexpr float FIELD_MARGIN = 40.0f;  // the field is this much narrower than the column

}  // namespace

void draw_output_column(EditorApp& app, float width, float font_size) {
  heading("出力テキスト");
  vertical_gap(10.0f);
  ImGui::BeginChild("right_scroll", ImVec2(0.0f, 0.0f));
  const std::size_t rows = std::max(count_lines(app.composed_text), MIN_OUTPUT_ROWS);
  const FieldReport report = multiline_field("##output_field", app.composed_text,
                                             std::max(width - FIELD_MARGIN, 1.0f), rows, font_size);
  take_field_report(app, OutputText{}, report);
  field_context_menu(app, OutputText{});
  ImGui::EndChild();
}

}  // namespace qm
