#include "views/plot_list.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "imgui_internal.h"
#include "views/edit_menus.hpp"
#include "views/layout.hpp"
#include "views/style.hpp"
#include "views/text_field.hpp"
#include "views/widgets.hpp"

namespace qm {
namespace {

// A field shows every row of its text, wrapped or not, so at least one a line; it is told only
// how few rows it may have. Counting the lines of every plot in every frame would cost more.
constexpr std::size_t MIN_PLOT_ROWS = 10;
constexpr float FIELD_MARGIN = 120.0f;  // the field is this much narrower than the column
constexpr float ROW_GAP = 10.0f;
constexpr int ROW_BUTTONS = 4;

float button_column_height() {
  return ROW_BUTTONS * scaled(SQUARE_BUTTON_SIZE) +
         (ROW_BUTTONS - 1) * ImGui::GetStyle().ItemSpacing.y;
}

// Places the next item of a row whose items are centred across `row_height`.
void centre_in_row(float row_top, float row_height, float item_height) {
  ImGui::SetCursorPosY(row_top + IM_TRUNC((row_height - item_height) * 0.5f));
}

// The four buttons, top to bottom from `top`; a click parks its request when its condition
// holds.
void draw_row_buttons(EditorApp& app, std::size_t i, ImVec2 top) {
  const std::size_t n = app.plots.size();
  struct Button {
    const char* caption;
    const char* name;
    bool allowed;
    PlotAction action;
  };
  const Button buttons[ROW_BUTTONS] = {
      {"+", "insert", n < MAX_PLOTS, plot_action::InsertAfter{i}},
      {"-", "delete", n > 1, plot_action::Delete{app.plots[i].id}},
      {"↑", "up", i > 0, plot_action::MoveUp{i}},
      {"↓", "down", i + 1 < n, plot_action::MoveDown{i}},
  };
  const float step = scaled(SQUARE_BUTTON_SIZE) + ImGui::GetStyle().ItemSpacing.y;
  for (int k = 0; k < ROW_BUTTONS; ++k) {
    const Button& button = buttons[k];
    std::array<char, 32> label{};
    std::snprintf(label.data(), label.size(), "%s##%s_%zu", button.caption, button.name, i);
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + static_cast<float>(k) * step));
    if (square_button(label.data()) && button.allowed) app.pending_plot_action = button.action;
  }
}

void draw_row(EditorApp& app, std::size_t i, const char* field_label, float field_width,
              float row_height, float field_height, float font_size) {
  const float row_top = ImGui::GetCursorPosY();
  const std::string label = position_label(i + 1);
  centre_in_row(row_top, row_height, ImGui::GetTextLineHeight());
  plain_label(label.c_str());

  ImGui::SameLine();
  centre_in_row(row_top, row_height, field_height);
  PlotFragment& plot = app.plots[i];
  const FieldReport report = multiline_field(field_label, plot_field_text(app, plot), field_width,
                                             MIN_PLOT_ROWS, font_size);
  take_field_report(app, plot.version, report);
  field_context_menu(app, plot.version.key, report.selection);

  ImGui::SameLine();
  centre_in_row(row_top, row_height, button_column_height());
  draw_row_buttons(app, i, ImGui::GetCursorScreenPos());
  ImGui::SetCursorPosY(row_top + row_height);
  ImGui::Dummy(ImVec2(0.0f, 0.0f));  // the row's bottom edge, so the spacing below is normal
}

struct RowMeasure {
  ImGuiID field_id = 0;
  float field_height = 0.0f;
};

// Reused from frame to frame.
std::vector<RowMeasure>& row_measures() {
  static std::vector<RowMeasure> rows;
  return rows;
}

}  // namespace

std::string position_label(std::size_t position) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "#%3zu", position);
  return text.data();
}

void draw_plot_column(EditorApp& app, float width, float font_size) {
  heading("プロット");
  vertical_gap(10.0f);
  ImGui::BeginChild("left_scroll", ImVec2(0.0f, 0.0f));
  const float field_width = std::max(width - scaled(FIELD_MARGIN), 1.0f);
  const float buttons_height = button_column_height();
  const ImGuiID active = ImGui::GetActiveID();
  const float visible_top = ImGui::GetScrollY();
  const float visible_bottom = visible_top + ImGui::GetWindowHeight();

  // Every row's height places the rows below it, but only the rows in sight are drawn: drawing
  // a thousand fields that nobody sees costs more than a frame may take. The field's id is the
  // plot's key; the position in its name is for the item hooks only.
  constexpr const char* FIELD_ID = "###plot_field";
  std::vector<RowMeasure>& rows = row_measures();
  rows.resize(app.plots.size());
  {
    FieldHeights heights(font_size);
    for (std::size_t i = 0; i < app.plots.size(); ++i) {
      PlotFragment& plot = app.plots[i];
      push_text_id(plot.version.key);
      rows[i].field_id = ImGui::GetID(FIELD_ID);
      rows[i].field_height =
          heights(rows[i].field_id, plot_field_text(app, plot), field_width, MIN_PLOT_ROWS);
      ImGui::PopID();
    }
  }
  for (std::size_t i = 0; i < app.plots.size(); ++i) {
    const float field_height = rows[i].field_height;
    const float row_height = std::max(field_height, buttons_height);
    const float top = ImGui::GetCursorPosY();
    const bool visible = top < visible_bottom && top + row_height > visible_top;
    if (visible || rows[i].field_id == active) {
      push_text_id(app.plots[i].version.key);
      std::array<char, 48> field_label{};
      std::snprintf(field_label.data(), field_label.size(), "##plot_field_%zu%s", i, FIELD_ID);
      draw_row(app, i, field_label.data(), field_width, row_height, field_height, font_size);
      ImGui::PopID();
    } else {
      ImGui::Dummy(ImVec2(width, row_height));
    }
    vertical_gap(ROW_GAP);
  }

  vertical_gap(20.0f);
  std::array<char, 64> count{};
  std::snprintf(count.data(), count.size(), "プロット数: %zu / %zu", app.plots.size(), MAX_PLOTS);
  plain_label(count.data());
  ImGui::EndChild();
}

}  // namespace qm
